// Byte counts as the wizard's information labels show them.
#pragma once

#include <cstdint>

#include "script/text.h"

namespace zev {

// The unit words of a size text; a language may replace them.
struct SizeUnits {
    Text bytes = u"bytes";
    Text kilobytes = u"KB";
    Text megabytes = u"MB";
};

// Below 1,048,576 (and when negative) in bytes, below 1,073,741,824 in whole KB, else in
// whole MB; the digits grouped in threes with ",". -12288 gives "-12,288 bytes".
Text SizeText(int64_t bytes, const SizeUnits& units = {});

}  // namespace zev
