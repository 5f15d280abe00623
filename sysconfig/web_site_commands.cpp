#include "sysconfig/sysconfig_commands.h"

namespace zev {

namespace {

// The IIS handlers are still to come: until then these statements do nothing, and the
// script check and zevc know their facts from these rows.
constexpr CommandRow kWebSiteCommands[] = {
    {u"Create IIS Site", nullptr, 15},
    {u"Create Virtual Folder", nullptr, 18},
    {u"Delete IIS Site", nullptr, 1},
    {u"Delete Virtual Folder", nullptr, 2},
    {u"Control IIS Site", nullptr, 2},
    {u"Get IIS Site List", nullptr, 1, {Creates(1)}},
    {u"Get IIS Site Index", nullptr, 2, {Creates(2)}},
    // Parameter 1 is a flag and 2 is not read; the result goes to parameter 6.
    {u"Get IIS Property", nullptr, 6, {Creates(6)}},
    {u"Set IIS Property", nullptr, 6},
    {u"IIS Anonymous User", nullptr, 1, {Creates(1)}},
};

}  // namespace

CommandFamily WebSiteCommands() {
    return kWebSiteCommands;
}

}  // namespace zev
