// What the engine would pass over without a word: a statement whose command it does not
// know (it does nothing), and parameters after the last one a command reads (they are
// ignored). zevc warns about both; the engine runs such a script all the same.
#pragma once

#include <string>
#include <vector>

#include "interpreter/dispatch.h"
#include "tools/zevc/source_model.h"

namespace zev::zevc {

struct SourceWarning {
    SourceLocation at;
    std::string message;  // without the leading "warning: "
};

// The warnings of a parsed source, in source order. Commented-out statements (the
// disabled attribute, or the flag "C") never run and are not looked at. A command named
// by a @plugin directive (letter case ignored) runs as a plug-in and reads parameters 1
// and 2.
std::vector<SourceWarning> FindCommandWarnings(const SourceScript& source, const CommandTable& commands);

// The known name closest to an unknown one, letter case ignored (so a name written in
// the wrong case finds its row), or the empty text when none is close enough to be the
// name that was meant. Ties go to the first in the list.
Text ClosestName(TextView unknown, const std::vector<TextView>& known);

}  // namespace zev::zevc
