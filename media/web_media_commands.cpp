#include "media/web_media_commands.h"

namespace zev {

namespace {

// The download of web media is still to come: until then the statement does nothing,
// and the script check and zevc know its facts from this row.
constexpr CommandRow kWebMediaCommands[] = {
    {u"Web Media Block", nullptr, 2},
};

}  // namespace

CommandFamily WebMediaCommands() {
    return kWebMediaCommands;
}

}  // namespace zev
