// The dialog statements: showing and hiding wizard dialogs and the Wizard Loop block.
#pragma once

#include "interpreter/dispatch.h"

namespace zev {

CommandFamily DialogCommands();

}  // namespace zev
