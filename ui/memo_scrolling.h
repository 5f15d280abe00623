// Scrolling of the read-only text controls that show a readme or licence: detecting that
// the reader has reached the end, and giving a memo the scroll bars its content needs.
//
// Reaching the end is published through the control's maximum length: once the text has
// been scrolled to its end (or needs no scrolling at all) the maximum length becomes
// kReadToEndMaxLength, which a rule can test to enable an Accept control.
#pragma once

#include <cstdint>

namespace zev {

inline constexpr int32_t kReadToEndMaxLength = 2147483647;

enum class ScrollMessage { KeyDown, VerticalScroll, MouseWheel, Other };

// Whether a message, after the control has handled it, is one after which the scroll
// position is checked: key-down, vertical scroll and mouse wheel, while the end has not
// been reached yet.
bool ReadToEndChecksAfter(ScrollMessage message, int32_t max_length);

// Whether a vertical scroll state shows the end: the remaining range (maximum minus
// position) is negative or not larger than the page.
bool ScrolledToEnd(int32_t scroll_maximum, int32_t scroll_position, uint32_t page);

struct ScrollBars {
    bool horizontal = false;
    bool vertical = false;
    bool operator==(const ScrollBars&) const = default;
};

// What a memo's content needs, in pixels and characters, measured after loading.
struct MemoMeasure {
    int32_t sample_width = 0;     // width of kAverageWidthSample in the memo's font
    int32_t line_height = 0;
    uint32_t longest_line = 0;    // characters
    uint32_t line_count = 0;
    bool word_wrap = false;
    int32_t client_width = 0;     // measured with both scroll bars shown
    int32_t client_height = 0;
    ScrollBars design;            // the scroll bars the description sets
};

inline constexpr char16_t kAverageWidthSample[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The scroll bars a memo gets: those of the design, never fewer, plus a horizontal bar
// (only without word wrap) when the longest line times the average character width, plus
// one, reaches the client width, and a vertical bar when the lines times the line height
// reach the client height.
ScrollBars FittedScrollBars(const MemoMeasure& measure);

}  // namespace zev
