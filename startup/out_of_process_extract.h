// Out-of-process extraction: another engine process hands over one archive job through a
// control file (archive, password, target folder, path flag, overwrite flag) and an items
// file beside it. Both are deleted as soon as they are read; the result text is then
// written under the control file's name.
#pragma once

#include "interpreter/run_context.h"

namespace zev {

int RunOutOfProcessExtract(RunContext& context);

// Reads a flag line of the control file: "TRUE"/"FALSE" in any case, or a number
// (true when not zero).
bool ReadControlFlag(TextView line);

}  // namespace zev
