/*
 * Converts between the states of bound controls and the texts stored in their variables: item
 * lists joined with the newline token, and the reverse lookups that turn a stored text into
 * selected indices, a drop-down item, a progress position, a drive root or a tree path.
 */
#include "ui/bound_values.h"

#include <algorithm>

#include "interpreter/text_file.h"
#include "script/substitution.h"

namespace zev {

Text ItemListValue(const std::vector<Text>& items) {
    Text value;
    for (const Text& item : items) {
        value += item;
        value += kNewLineToken;
    }
    return value;
}

std::vector<Text> ValueLines(TextView value) {
    std::vector<Text> lines;
    for (Text& line : SplitLines(ReplaceAllNoCase(value, kNewLineToken, u"\n")))
        if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// A whole-value match, case-sensitive, wins over line matching. With items {"a", "b"}, "a" gives
// {0}, while "a$NEWLINE$b$NEWLINE$" matches no item whole and gives {0, 1} from its lines.
std::vector<size_t> ItemsSelectedByValue(const std::vector<Text>& items, TextView value) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == value) return {i};
    return ItemsCheckedByValue(items, value);
}

// Lines are compared case-sensitively, and an item that appears twice in the list is chosen at
// each of its indices.
std::vector<size_t> ItemsCheckedByValue(const std::vector<Text>& items, TextView value) {
    const std::vector<Text> lines = ValueLines(value);
    std::vector<size_t> chosen;
    for (size_t i = 0; i < items.size(); ++i)
        if (std::find(lines.begin(), lines.end(), items[i]) != lines.end()) chosen.push_back(i);
    return chosen;
}

std::optional<size_t> DropDownItemForValue(const std::vector<Text>& items, TextView value) {
    for (size_t i = 0; i < items.size(); ++i)
        if (EqualsNoCase(items[i], value)) return i;
    return std::nullopt;
}

// A value of 150 shows as 100, -5 as 0, and an empty text as 100.
int ProgressBarPosition(TextView progress) {
    const std::optional<int64_t> value = ParseInt(progress);
    if (!value) return 100;
    return static_cast<int>(std::clamp<int64_t>(*value, 0, 100));
}

Text DriveRootValue(char16_t drive_letter) { return Text{drive_letter, u':', u'\\'}; }

Text ComponentPath(const std::vector<Text>& node_texts_from_root) {
    Text path;
    for (size_t i = 0; i < node_texts_from_root.size(); ++i) {
        if (i > 0) path.push_back(u'\\');
        path += node_texts_from_root[i];
    }
    return path;
}

}  // namespace zev
