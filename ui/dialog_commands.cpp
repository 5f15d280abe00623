#include "ui/dialog_commands.h"

namespace zev {

namespace {

// The dialog engine is still to come: until then these statements do nothing, and the
// script check and zevc know their facts from these rows.
constexpr CommandRow kDialogCommands[] = {
    // Parameter 5 is not read; 6 is the skip value.
    {u"Display Dialog", nullptr, 6, {CreatesWhenGiven(2), Reads(4, NameRequired::Never)}},
    {u"Hide Dialog"},
    {u"Wizard Loop"},
};

}  // namespace

CommandFamily DialogCommands() {
    return kDialogCommands;
}

}  // namespace zev
