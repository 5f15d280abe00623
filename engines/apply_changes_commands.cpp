#include "engines/engine_commands.h"

namespace zev {

namespace {

// Apply Changes and the registration are still to come: until then these statements
// do nothing, and the script check and zevc know their facts from these rows.
constexpr CommandRow kApplyChangesCommands[] = {
    {u"Apply Changes", nullptr, 4, {CreatesWhenGiven(2)}},
    // Parameter 2 is not read.
    {u"Apply Patch", nullptr, 3, {CreatesWhenGiven(1)}},
};

}  // namespace

CommandFamily ApplyChangesCommands() {
    return kApplyChangesCommands;
}

}  // namespace zev
