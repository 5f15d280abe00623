// Edit INI File and its inverse Remove INI Entry; the previous value kept for a rollback.
//
// INI files are edited as text: "[section]" lines and "key=value" lines, names compared
// without regard to letter case, blanks around names and values ignored. The file is
// read and written as UTF-8 (a byte-order mark is kept), with CR LF line ends.
#include "engines/entry_kinds.h"
#include "engines/native_thread.h"
#include "engines/permission_override.h"

namespace zev {

namespace {

class IniText {
public:
    explicit IniText(std::string_view bytes) {
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            bom_ = true;
            bytes.remove_prefix(3);
        }
        while (!bytes.empty()) {
            const size_t end = bytes.find('\n');
            std::string_view line = bytes.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(FromUtf8(line));
            if (end == std::string_view::npos) break;
            bytes.remove_prefix(end + 1);
        }
    }

    std::string Bytes() const {
        std::string out = bom_ ? "\xEF\xBB\xBF" : "";
        for (const Text& line : lines_) out += ToUtf8(line) + "\r\n";
        return out;
    }

    std::optional<Text> Get(TextView section, TextView key) const {
        const size_t line = FindKey(section, key);
        if (line == npos) return std::nullopt;
        return Trim(TextView(lines_[line]).substr(lines_[line].find(u'=') + 1));
    }

    void Set(TextView section, TextView key, TextView value) {
        const Text line = Text(key) + u"=" + Text(value);
        if (const size_t at = FindKey(section, key); at != npos) {
            lines_[at] = line;
            return;
        }
        const size_t header = FindSection(section);
        if (header == npos) {
            if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
            lines_.push_back(u"[" + Text(section) + u"]");
            lines_.push_back(line);
            return;
        }
        size_t insert = header + 1;
        for (size_t i = header + 1; i < lines_.size() && !IsHeader(lines_[i]); ++i)
            if (!Trim(lines_[i]).empty()) insert = i + 1;
        lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(insert), line);
    }

    void Delete(TextView section, TextView key) {
        if (const size_t at = FindKey(section, key); at != npos) lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(at));
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    static bool IsHeader(TextView line) {
        const Text trimmed = Trim(line);
        return trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.find(u']') != Text::npos;
    }
    size_t FindSection(TextView section) const {
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (!IsHeader(lines_[i])) continue;
            const Text trimmed = Trim(lines_[i]);
            if (EqualsNoCase(Trim(TextView(trimmed).substr(1, trimmed.find(u']') - 1)), Trim(section))) return i;
        }
        return npos;
    }
    size_t FindKey(TextView section, TextView key) const {
        const size_t header = FindSection(section);
        if (header == npos) return npos;
        for (size_t i = header + 1; i < lines_.size() && !IsHeader(lines_[i]); ++i) {
            const size_t equals = lines_[i].find(u'=');
            if (equals != Text::npos && EqualsNoCase(Trim(TextView(lines_[i]).substr(0, equals)), Trim(key))) return i;
        }
        return npos;
    }

    bool bom_ = false;
    std::vector<Text> lines_;
};

bool AtItemStart(TextView text, size_t at) {
    return at == 0 || text[at - 1] == u',' || text[at - 1] == u' ';
}
bool AtItemEnd(TextView text, size_t end) {
    return end == text.size() || text[end] == u',' || text[end] == u' ';
}

// The comma list without one item: the item followed by ", " or ",", or preceded by ", "
// or ",", taken as a whole item. Empty when the whole trimmed value is the item; nothing
// when the item is not in the list.
std::optional<Text> WithoutListItem(TextView value, TextView item) {
    if (Trim(value) == Trim(item)) return Text();
    for (TextView pattern : {u", ", u","}) {
        const Text after = Text(item) + Text(pattern);
        for (size_t at = value.find(after); at != TextView::npos; at = value.find(after, at + 1))
            if (AtItemStart(value, at)) return Text(value.substr(0, at)) + Text(value.substr(at + after.size()));
        const Text before = Text(pattern) + Text(item);
        for (size_t at = value.find(before); at != TextView::npos; at = value.find(before, at + 1))
            if (AtItemEnd(value, at + before.size()))
                return Text(value.substr(0, at)) + Text(value.substr(at + before.size()));
    }
    return std::nullopt;
}

Text IniObject(TextView file, TextView section, TextView key, TextView value) {
    return Text(file) + u": [" + Text(section) + u"] " + Text(key) + u"=" + Text(value);
}

// Reads, changes and writes the file in one retry loop.
StepResult EditIni(TNativeThread& thread, TextView file, TextView object, const std::function<void(IniText&)>& edit) {
    FileSystem& files = thread.platform().files;
    return thread.Retrying(
        [&]() -> Status {
            std::string bytes;
            if (files.FileExists(file)) {
                Result<std::string> read = files.ReadWholeFile(file);
                if (!read.ok()) return read.error();
                bytes = std::move(*read);
            }
            IniText ini(bytes);
            edit(ini);
            return files.WriteWholeFile(file, ini.Bytes());
        },
        object);
}

std::optional<Text> ReadIni(FileSystem& files, TextView file, TextView section, TextView key) {
    Result<std::string> bytes = files.ReadWholeFile(file);
    if (!bytes.ok()) return std::nullopt;
    return IniText(*bytes).Get(section, key);
}

}  // namespace

namespace {

// attempts: how often a file found free may yet turn out taken before it is written.
bool EditIniFile(TNativeThread& thread, const std::vector<Text>& fields, int attempts) {
    FileSystem& files = thread.platform().files;
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : Text(); };
    const Text file = field(0);
    const Text section = field(1);
    const Text key = field(2);
    const Text value = field(3);
    const int64_t operation = ParseInt(field(4)).value_or(0);
    const std::optional<Text> existing = ReadIni(files, file, section, key);
    const Text object = IniObject(file, section, key, value);
    const Text kept_object = u"ini:" + ToLower(file) + u"\\" + ToLower(section) + u"\\" + ToLower(key);

    std::optional<Text> written;  // the new value; nothing: delete the key
    bool change = true;
    switch (operation) {
        case 1:
            // A key that has a value keeps it; nothing is recorded, so that an uninstall
            // leaves it alone.
            change = !existing || existing->empty();
            written = value;
            break;
        case 2: change = existing.has_value(); break;
        case 3: written = existing && !existing->empty() ? value + u", " + *existing : value; break;
        case 4: {
            if (!existing) {
                change = false;
                break;
            }
            std::optional<Text> rest = WithoutListItem(*existing, value);
            change = rest.has_value();
            if (rest && !rest->empty()) written = *rest;
            break;
        }
        default: written = value; break;
    }
    if (!change) {
        return thread.ReportProgress(object, 10240);
    }
    if (existing && operation != 3) thread.Keep(u"Keep INI Value", kept_object, {file, section, key, *existing});
    if (!existing) thread.NoteNew(kept_object);
    // A file the edit creates goes again with the product (its inverse runs after the
    // entry's own): an uninstall leaves no empty INI file behind.
    const bool creates_file = written && !files.FileExists(file);
    const bool recorded = operation != 2 && operation != 4;
    if (creates_file && attempts > 0) {
        // A name free at the look is taken only while it is still free; a file that came
        // meanwhile is edited as any existing one.
        bool name_taken = false;
        const StepResult placed = thread.PlaceNewFile(
            file, true,
            [&](TextView at) -> Status {
                Result<std::unique_ptr<FileSystem::AppendingFile>> made = files.CreateNewFile(at);
                if (!made.ok()) return made.error();
                IniText ini{std::string()};
                ini.Set(section, key, *written);
                return (*made)->Append(ini.Bytes());
            },
            object, name_taken);
        if (placed == StepResult::Aborted) return false;
        if (placed == StepResult::Skipped) return true;
        if (name_taken) return EditIniFile(thread, fields, attempts - 1);
        if (recorded) thread.Record(u"Edit INI File", {file, section, key, operation == 3 ? value : Text()});
        if (!thread.ReportProgress(object, 10240)) return false;
        thread.Detail(object);
        return true;
    }
    if (creates_file) thread.Record(u"Create File", {file});
    if (recorded) thread.Record(u"Edit INI File", {file, section, key, operation == 3 ? value : Text()});
    if (!thread.ReportProgress(object, 10240)) return false;
    std::optional<PermissionOverride> taken;
    if (!creates_file) taken.emplace(thread, SecuredObject::File(file));
    const StepResult done = EditIni(thread, file, object, [&](IniText& ini) {
        if (written) ini.Set(section, key, *written);
        else ini.Delete(section, key);
    });
    taken.reset();
    if (done == StepResult::Aborted) return false;
    if (done == StepResult::Skipped) {
        if (recorded) thread.DropLast();
        if (creates_file) thread.DropLast();
        return true;
    }
    if (creates_file) thread.NoteNewFile(file);
    thread.Detail(object);
    return true;
}

}  // namespace

// Fields: file, section, key, value, operation.
bool ExecuteEditIniFile(TNativeThread& thread, const std::vector<Text>& fields) {
    return EditIniFile(thread, fields, 3);
}

// Fields: file, section, key, list item (empty: the whole key).
bool UndoEditIniFile(TNativeThread& thread, const std::vector<Text>& fields) {
    if (fields.size() < 3) return true;
    FileSystem& files = thread.platform().files;
    const Text item = fields.size() > 3 ? fields[3] : Text();
    const Text object = IniObject(fields[0], fields[1], fields[2], item);
    thread.ReportProgress(object, 0);
    if (!files.FileExists(fields[0])) return true;
    std::optional<Text> rest;
    if (!item.empty()) {
        const std::optional<Text> existing = ReadIni(files, fields[0], fields[1], fields[2]);
        if (!existing) return true;
        rest = WithoutListItem(*existing, item);
        if (!rest) return true;
    }
    const StepResult done = EditIni(thread, fields[0], object, [&](IniText& ini) {
        if (rest && !rest->empty()) ini.Set(fields[1], fields[2], *rest);
        else ini.Delete(fields[1], fields[2]);
    });
    if (done == StepResult::Done) thread.Detail(object);
    return done != StepResult::Aborted;
}

// Fields: file, section, key, previous value.
bool RestoreIniValue(TNativeThread& thread, const std::vector<Text>& fields) {
    if (fields.size() < 3) return true;
    const Text value = fields.size() > 3 ? fields[3] : Text();
    const Text object = IniObject(fields[0], fields[1], fields[2], value);
    const StepResult done =
        EditIni(thread, fields[0], object, [&](IniText& ini) { ini.Set(fields[1], fields[2], value); });
    if (done == StepResult::Done) thread.Detail(object);
    return done != StepResult::Aborted;
}

// For tests of the list rule.
std::optional<Text> IniListWithout(TextView value, TextView item) {
    return WithoutListItem(value, item);
}

}  // namespace zev
