// The engine's whole dispatch table: the interpreter's families and those of the layers
// above it.
#pragma once

#include "interpreter/dispatch.h"

namespace zev {

// Built once, on first use; a duplicate row ends the process with the table's error.
const CommandTable& EngineCommands();

}  // namespace zev
