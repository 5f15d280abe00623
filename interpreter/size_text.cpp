#include "interpreter/size_text.h"

namespace zev {

namespace {

Text Grouped(uint64_t value) {
    Text digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    Text out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return out;
}

}  // namespace

Text SizeText(int64_t bytes, const SizeUnits& units) {
    constexpr int64_t kMiB = 1048576;
    constexpr int64_t kGiB = 1073741824;
    const bool negative = bytes < 0;
    const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
    uint64_t shown = magnitude;
    const Text* unit = &units.bytes;
    if (!negative && bytes >= kMiB) {
        if (bytes < kGiB) {
            shown = magnitude / 1024;
            unit = &units.kilobytes;
        } else {
            shown = magnitude / static_cast<uint64_t>(kMiB);
            unit = &units.megabytes;
        }
    }
    Text text = negative ? Text(u"-") : Text();
    text += Grouped(shown);
    text += u' ';
    text += *unit;
    return text;
}

}  // namespace zev
