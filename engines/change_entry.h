// Change entries and the deferred change list.
//
// A change entry is what a change statement leaves for the native engine: the command
// name as the statement table spells it, the 1-based statement number, the entry fields
// as one comma text and the bitness mode at recording time. The deferred change list
// holds them as four consecutive lines each, in recording order; it is never cleared
// during a run, so a second replay applies every entry again.
#pragma once

#include <cstdint>
#include <vector>

#include "interpreter/bitness_mode.h"
#include "script/text.h"

namespace zev {

struct ChangeEntry {
    Text command;
    size_t statement_number = 0;  // 1-based
    std::vector<Text> fields;
    BitnessMode bitness = BitnessMode::Win32;

    // The four lines of the list.
    std::vector<Text> Lines() const;
    // The entry that four lines describe; an unreadable number reads as 0 and an
    // unknown bitness text as Win32.
    static ChangeEntry FromLines(TextView command, TextView number, TextView fields, TextView bitness);
    bool operator==(const ChangeEntry&) const = default;
};

class ChangeList {
public:
    // Appends the entry's four lines and adds its weight to the weight total.
    void Record(const ChangeEntry& entry, uint64_t weight);
    size_t EntryCount() const { return lines_.size() / 4; }
    ChangeEntry Entry(size_t index) const;
    const std::vector<Text>& Lines() const { return lines_; }
    // The sum of the weights of every entry recorded; the progress maximum of a replay.
    uint64_t WeightTotal() const { return weight_total_; }

private:
    std::vector<Text> lines_;
    uint64_t weight_total_ = 0;
};

// The weight a command adds to the weight total when it is recorded; 0 for the commands
// whose files are weighed by their bytes as they are copied. Copy/Move Local Files is
// weighed by the bytes its mask matches at recording time (its callers measure them).
uint64_t RecordingWeight(TextView command);

}  // namespace zev
