// The engine's command line as start-up parsed it (startup/command_line.h reads it).
#pragma once

#include <vector>

#include "script/text.h"

namespace zev {

struct CommandLine {
    // The raw command line without the executable part.
    Text tail;
    bool silent = false;
    // "update" or "updatesetup": no splash and no preparation window.
    bool suppress_windows = false;
    Text group_policy_path;    // "/g="
    Text self_extractor_path;  // "/m="
    Text log_path;             // "/l=" or "-l="
    Text cache_override;       // "/p=" or "-p=", without the trailing backslash added on use
    // Alternating upper-cased names and values of the NAME=VALUE arguments, in order.
    std::vector<Text> pairs;
    bool out_of_process_extract = false;
    Text control_file;
    // Every argument, argument 0 (the executable) included.
    std::vector<Text> arguments;
};

}  // namespace zev
