// The system query commands: settings, versions, folders, registry, processes, services
// and computers. Their handlers are still to come; until then the statements do nothing,
// and the script check and zevc know their facts from these rows.
#include "interpreter/dispatch.h"

namespace zev {

namespace {

constexpr CommandRow kSystemQueryCommands[] = {
    {u"Get System Settings", nullptr, 2, {Creates(1)}},
    {u"Get OS or SP Level", nullptr, 2, {Creates(1)}},
    {u"Get Folder Location", nullptr, 3, {Creates(1)}},
    {u"Read Registry", nullptr, 4, {Creates(1, NameRequired::Always, NamePart::BeforeBar)}},
    {u"Check Registry", nullptr, 4, {Creates(1, NameRequired::Always, NamePart::BeforeBar)}},
    {u"Find All Registry", nullptr, 4, {Creates(1, NameRequired::Always, NamePart::BeforeBar)}},
    {u"Find All Computers", nullptr, 6, {Creates(1)}},
    {u"Check Process", nullptr, 2, {Creates(2)}},
    {u"Check Computer", nullptr, 2, {Creates(2)}},
    {u"Check Service", nullptr, 3, {Creates(3)}},
};

}  // namespace

CommandFamily SystemQueryCommands() {
    return kSystemQueryCommands;
}

}  // namespace zev
