// Launches never go through a command interpreter with text it would split: a batch
// program is run by the system's command interpreter, which reads "&", "|", "<", ">",
// "^", "%" and quotes in its parameters as its own syntax and could start another
// program from a parameter that came from a NAME=VALUE preset.
#pragma once

#include "script/text.h"

namespace zev {

// True when the program is a batch file (".bat" or ".cmd") and the parameters hold a
// character the command interpreter would treat as syntax.
bool CommandInterpreterWouldSplit(TextView program, TextView parameters);

}  // namespace zev
