#include "engines/engine_commands.h"

namespace zev {

namespace {

// The deferred change lists and the native engine are still to come: until then these
// statements do nothing, and the script check and zevc know their facts from these rows.
constexpr CommandRow kChangeCommands[] = {
    // Parameter 8 is not carried into the change entry; 9 to 12 are.
    {u"Install Files", nullptr, 12},
    {u"Create Folder", nullptr, 1},
    {u"Create Shortcut", nullptr, 9},
    {u"Advertised Shortcut", nullptr, 9},
    {u"Copy/Move Local Files", nullptr, 6},
    // The engine reads parameters 1 and 2; the script check reads 3 and 4.
    {u"Delete Files", nullptr, 4},
    {u"Edit INI File", nullptr, 6},
    {u"Set Environment", nullptr, 6},
    {u"Write Registry", nullptr, 7},
    {u"Create File Type", nullptr, 7},
    {u"Advertised File Type", nullptr, 3},
    {u"Set 64 Bit Mode", nullptr, 3},
};

}  // namespace

CommandFamily ChangeCommands() {
    return kChangeCommands;
}

}  // namespace zev
