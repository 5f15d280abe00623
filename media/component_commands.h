// The component statements: defining components, their states, sizes and visibility,
// and saving and loading a feature selection.
#pragma once

#include "interpreter/dispatch.h"

namespace zev {

CommandFamily ComponentCommands();

}  // namespace zev
