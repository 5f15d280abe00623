#include "sysconfig/sysconfig_commands.h"

namespace zev {

namespace {

// The task and other configuration handlers are still to come: until then these
// statements do nothing, and the script check and zevc know their facts from these rows.
// Install Service, Control Service, Create ODBC DSN and Install ODBC Driver are change
// commands (engines/change_commands.cpp).
constexpr CommandRow kServiceCommands[] = {
    {u"Schedule Task", nullptr, 14},
    {u"Delete Scheduled Task", nullptr, 2},
    {u"Delete Registry", nullptr, 4},
    {u"Register Library", nullptr, 3, {CreatesWhenGiven(3)}},
    {u"Create Media Center", nullptr, 5},
    {u"Delete Media Center", nullptr, 1},
    {u"Create Games Explorer", nullptr, 2},
    {u"Delete Games Explorer", nullptr, 1},
    // Parameter 2 is not read. Beginning a restore point stores its sequence number, or
    // the failure, in parameter 3.
    {u"System Restore", nullptr, 7, {Creates(3, NameRequired::WhenFirstIsTrue)}},
};

}  // namespace

CommandFamily ServiceCommands() {
    return kServiceCommands;
}

}  // namespace zev
