// The 7-Zip statements: extract, test, compress, delete and list archives.
#pragma once

#include "interpreter/dispatch.h"

namespace zev {

CommandFamily ArchiveCommands();

}  // namespace zev
