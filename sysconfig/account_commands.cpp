#include "sysconfig/sysconfig_commands.h"

namespace zev {

namespace {

// The account and share handlers are still to come: until then these statements do
// nothing, and the script check and zevc know their facts from these rows.
constexpr CommandRow kAccountCommands[] = {
    {u"Create Group", nullptr, 3},
    {u"Create User", nullptr, 9},
    {u"Delete User", nullptr, 2},
    {u"Delete Group", nullptr, 2},
    {u"Create Share", nullptr, 3},
    {u"Delete Share", nullptr, 1},
    {u"Set Access Control", nullptr, 16},
};

}  // namespace

CommandFamily AccountCommands() {
    return kAccountCommands;
}

}  // namespace zev
