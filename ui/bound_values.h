// The values that bound controls write into their variables and read back at Prepare,
// as texts: selections of lists, check marks, progress positions, drives and tree paths.
// A value that holds several lines keeps each as a line followed by "$NEWLINE$", so that
// it fits on one line of the maintenance state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "script/text.h"

namespace zev {

// Each item followed by "$NEWLINE$", in list order, nothing between them:
// {"x", "y"} gives "x$NEWLINE$y$NEWLINE$".
Text ItemListValue(const std::vector<Text>& items);

// The lines of a stored value: split at "$NEWLINE$" (any case) and at line breaks,
// empty lines left out.
std::vector<Text> ValueLines(TextView value);

// The items of a list box that a stored value selects: the item equal to the value when
// there is one (the first such item); otherwise every item equal to one of the value's
// lines, in list order, so that a selection written by the list box itself ("x$NEWLINE$")
// comes back as it was left. A single-selection list takes the first index only.
std::vector<size_t> ItemsSelectedByValue(const std::vector<Text>& items, TextView value);

// The items of a check list that a stored value checks: those equal to one of its lines.
std::vector<size_t> ItemsCheckedByValue(const std::vector<Text>& items, TextView value);

// The item of a drop-down list that a value selects: the first equal to it, letter case
// ignored.
std::optional<size_t> DropDownItemForValue(const std::vector<Text>& items, TextView value);

// The position a progress bar with the progress role shows for PROGRESS: its integer
// value held to 0..100; a value that is not an integer fills the bar (100).
int ProgressBarPosition(TextView progress);

// A drive combo's value: the drive letter followed by ":\".
Text DriveRootValue(char16_t drive_letter);

// A component tree's selected component: the node texts from the root down, joined by
// "\".
Text ComponentPath(const std::vector<Text>& node_texts_from_root);

}  // namespace zev
