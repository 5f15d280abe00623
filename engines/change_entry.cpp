#include "engines/change_entry.h"

#include "script/comma_text.h"

namespace zev {

std::vector<Text> ChangeEntry::Lines() const {
    return {command, FromInt(static_cast<int64_t>(statement_number)), WriteCommaText(fields), BitnessModeText(bitness)};
}

ChangeEntry ChangeEntry::FromLines(TextView command, TextView number, TextView fields, TextView bitness) {
    ChangeEntry entry;
    entry.command = Text(command);
    const std::optional<int64_t> parsed = ParseInt(number);
    // A zero, negative or unreadable number becomes 0.
    entry.statement_number = parsed && *parsed > 0 ? static_cast<size_t>(*parsed) : 0;
    entry.fields = ReadCommaText(fields);
    entry.bitness = ParseBitnessMode(bitness).value_or(BitnessMode::Win32);
    return entry;
}

void ChangeList::Record(const ChangeEntry& entry, uint64_t weight) {
    for (Text& line : entry.Lines()) lines_.push_back(std::move(line));
    weight_total_ += weight;
}

ChangeEntry ChangeList::Entry(size_t index) const {
    const size_t at = index * 4;
    return ChangeEntry::FromLines(lines_[at], lines_[at + 1], lines_[at + 2], lines_[at + 3]);
}

uint64_t RecordingWeight(TextView command) {
    struct Weight {
        std::u16string_view command;
        uint64_t weight;
    };
    // Commands absent here get 0; ChangeStatement replaces the weight of Copy/Move Local Files and
    // Install Files with byte counts.
    static constexpr Weight kWeights[] = {
        {u"Write Registry", 512},    {u"Control Service", 0x200000}, {u"Create Shortcut", 10240},
        {u"Advertised Shortcut", 10240}, {u"Create File Type", 5120}, {u"Create Folder", 1024},
        {u"Delete Files", 102400},   {u"Set Environment", 1024},     {u"Edit INI File", 10240},
        {u"Create ODBC DSN", 5120},
    };
    for (const Weight& row : kWeights)
        if (row.command == command) return row.weight;
    return 0;
}

}  // namespace zev
