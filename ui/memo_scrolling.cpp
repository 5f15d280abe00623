/*
 * Decides when a read-only text control has been scrolled to its end and which scroll bars a
 * memo's measured content needs.
 */
#include "ui/memo_scrolling.h"

namespace zev {

namespace {

// The terminating null is not counted.
constexpr int64_t kAverageWidthSampleLength = sizeof kAverageWidthSample / sizeof kAverageWidthSample[0] - 1;
static_assert(kAverageWidthSampleLength == 62);

}  // namespace

bool ReadToEndChecksAfter(ScrollMessage message, int32_t max_length) {
    return message != ScrollMessage::Other && max_length != kReadToEndMaxLength;
}

bool ScrolledToEnd(int32_t scroll_maximum, int32_t scroll_position, uint32_t page) {
    const int64_t remaining = int64_t{scroll_maximum} - scroll_position;
    // Maximum 100, position 80, page 20 leaves 20, so the end shows; a position past the maximum
    // counts too.
    return remaining < 0 || remaining <= int64_t{page};
}

ScrollBars FittedScrollBars(const MemoMeasure& measure) {
    ScrollBars bars = measure.design;
    // Widths in 62nds of a pixel, so that the average width is not rounded down.
    const int64_t needed_width = int64_t{measure.longest_line} * measure.sample_width + kAverageWidthSampleLength;
    if (!measure.word_wrap && needed_width >= int64_t{measure.client_width} * kAverageWidthSampleLength)
        bars.horizontal = true;
    const int64_t needed_height = int64_t{measure.line_count} * measure.line_height;
    if (needed_height >= measure.client_height) bars.vertical = true;
    return bars;
}

}  // namespace zev
