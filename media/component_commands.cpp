#include "media/component_commands.h"

namespace zev {

namespace {

// The component model is still to come: until then these statements do nothing, and
// the script check and zevc know their facts from these rows.
constexpr CommandRow kComponentCommands[] = {
    {u"Define Component", nullptr, 3},
    {u"Delete Component", nullptr, 1},
    {u"Get Component State", nullptr, 2, {Creates(2)}},
    {u"Set Component State", nullptr, 2},
    {u"Get Component Space", nullptr, 2, {Creates(2)}},
    {u"Set Component Space", nullptr, 2},
    {u"Set Component Choice", nullptr, 2},
    {u"Set Component Visibility", nullptr, 2},
    {u"Save Feature Selections", nullptr, 1},
    {u"Load Feature Selections", nullptr, 1},
};

}  // namespace

CommandFamily ComponentCommands() {
    return kComponentCommands;
}

}  // namespace zev
