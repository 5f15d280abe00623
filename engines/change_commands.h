// The entry fields of the change commands, for the statement the interpreter runs now.
#pragma once

#include <vector>

#include "script/text.h"

namespace zev {

class Interpreter;

// The fields of the current statement's change entry; none for a command that is no
// change command.
std::vector<Text> ChangeEntryFields(Interpreter& interpreter);

}  // namespace zev
