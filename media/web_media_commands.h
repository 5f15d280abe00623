// "Web Media Block": names the web media that the following statements fetch their
// files from.
#pragma once

#include "interpreter/dispatch.h"

namespace zev {

CommandFamily WebMediaCommands();

}  // namespace zev
