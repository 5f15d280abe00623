// The setups of the native engine tests: built with zevc from a product header and a
// body, run silently with their engine cache and setup log in the test's own folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/wine_harness.h"

namespace zev::e2e {

struct NativeProduct {
    // "@product-code", "@revision-code" and "@title" lines.
    std::string header;

    // Builds a setup from the body (after the header) into folder/name; its setup.exe.
    std::filesystem::path Build(const std::filesystem::path& folder, const std::string& name,
                                const std::string& body) const;
};

// What a setup wrote with Write to Text File: the file without its byte-order mark and
// its line ends.
std::string ResultLine(const std::filesystem::path& file);

// The command line of a silent run: the engine cache in folder\cache, the setup log
// folder\log_name.
std::vector<std::string> SilentArguments(const std::filesystem::path& folder, const std::string& log_name = "setup.log");
WineRunResult RunSilent(const std::filesystem::path& setup, const std::filesystem::path& folder,
                        const WineRunOptions& options = {}, const std::string& log_name = "setup.log");

}  // namespace zev::e2e
