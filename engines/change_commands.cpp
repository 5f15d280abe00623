// The change commands: in Windows Installer mode they publish installer properties named
// after their command header; in native mode they build a change entry and record it
// (DELAYUNTIL_APPLYCHANGES) or apply it at once on the native worker. Set 64 Bit Mode
// chooses the bitness mode recorded with each entry.
#include <functional>

#include "engines/change_commands.h"
#include "engines/engine_commands.h"
#include "engines/native_engine.h"
#include "interpreter/cache_location.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "interpreter/taskbar_progress.h"

namespace zev {

namespace {

constexpr char16_t kNoCommandHeaders[] = u"Unable to obtain command headers. Please rebuild your project.";

// The parameter forms of the entry fields.
struct Fields {
    // Holds only a reference to the interpreter, so each accessor reads parameter n of the
    // statement running now. Raw keeps the text as written, Subst expands variables and Path also
    // cleans the result as a path; the Of forms do the same to text already taken apart, such as
    // the part before a bar.
    Interpreter& in;
    Text Raw(size_t n) const { return Text(in.Parameter(n)); }
    Text Subst(size_t n) const { return in.Expanded(n); }
    Text Path(size_t n) const { return CleanedPathParameter(in, n); }
    Text PathOf(TextView text) const { return CleanedPath(in.variables(), text); }
    Text SubstOf(TextView text) const { return in.variables().Expand(text); }
    // Through the localization lookup (keyed by the statement identifier and the
    // parameter's ordinal), then substituted.
    Text Localized(size_t n) const {
        return SubstOf(Translated(in, in.Parameter(n), in.Parameter(0), n));
    }
    Text LocalizedPath(size_t n) const { return CleanPath(Localized(n)); }
    // "[" and "]" become "$" before substitution (ODBC attributes).
    Text Bracketed(size_t n) const { return SubstOf(ReplaceAll(ReplaceAll(in.Parameter(n), u"[", u"$"), u"]", u"$")); }
};

// Every builder whose first field is the header calls this, and so does
// PublishInstallerProperties, so an empty header raises ScriptError on those paths instead of
// yielding an unnamed entry or property.
Text Header(Interpreter& in) {
    const Text header = in.script().CommandHeaderOf(in.CurrentIndex());
    if (header.empty()) throw ScriptError(Text(kNoCommandHeaders));
    return header;
}

// The first fields of a prefilled command, taken into the engine's prefilled list.
std::vector<Text> Prefill(Interpreter& in, std::vector<Text> leading) {
    NativeEngine& engine = NativeEngineOf(in.context());
    // The caller gets a copy: fields it appends afterwards stay out of prefilled_fields, which
    // keeps only the leading ones until the next prefilled command replaces them.
    engine.prefilled_fields = std::move(leading);
    return engine.prefilled_fields;
}

// Gives six fields: a flag that is TRUE only when parameter 1 is "10", then the root with the rest
// of parameter 2 after its bar, then three cleaned paths and a type. Root "4" is resolved here
// from ALLUSERS, so place "4|K" becomes "2|K" when ALLUSERS is true and "1|K" otherwise; a place
// without a bar keeps only the root.
std::vector<Text> WriteRegistryFields(Interpreter& in) {
    Fields f{in};
    const Text place = f.Subst(2);
    Text root = BeforeBar(place);
    if (root == u"4") root = IsTrue(in.variables().ValueOf(u"ALLUSERS")) ? u"2" : u"1";
    // If parameter 6 is true the type is STRING; otherwise, if parameter 7 is true it is INTEGER;
    // otherwise parameter 7's own text is the type.
    const Text type = IsTrue(f.Raw(6)) ? Text(u"STRING") : IsTrue(f.Raw(7)) ? Text(u"INTEGER") : f.Raw(7);
    return {f.Raw(1) == u"10" ? u"TRUE" : u"FALSE", place.find(u'|') == Text::npos ? root : root + u"|" + AfterBar(place),
            f.Path(3), f.Path(4), f.Path(5), type};
}

// Gives ten fields: the header, which InstallFilesBytes later uses to find the file-table record,
// then parameters 3 to 12 without 8.
std::vector<Text> InstallFilesFields(Interpreter& in) {
    Fields f{in};
    std::vector<Text> fields = Prefill(in, {Header(in)});
    for (Text value : {f.Path(3), f.Raw(4), f.Raw(5), f.Raw(6), f.Raw(7), f.Raw(9), f.Raw(10), f.Raw(11), f.Raw(12)})
        fields.push_back(std::move(value));
    return fields;
}

std::vector<Text> CreateFolderFields(Interpreter& in) {
    return {Fields{in}.Path(1)};
}

std::vector<Text> InstallAssemblyFields(Interpreter& in) {
    Fields f{in};
    std::vector<Text> fields = Prefill(in, {Header(in)});
    fields.push_back(f.Path(3));
    fields.push_back(f.Raw(2));
    return fields;
}

std::vector<Text> InstallServiceFields(Interpreter& in) {
    Fields f{in};
    // Fields run header, parameters 4, 5, 6, 9, 10, then 2, 7, 8 and 11 to 15; the "~" separators
    // of parameter 10 become "$NULL$", which InstallServiceConfig splits back into dependency
    // names.
    std::vector<Text> fields = Prefill(in, {Header(in), f.Localized(4), f.Localized(5), f.Localized(6), f.Localized(9),
                                            ReplaceAll(f.Localized(10), u"~", u"$NULL$")});
    for (Text value : {f.Path(2), f.Raw(7), f.Raw(8), f.Raw(11), f.Raw(12), f.Subst(13), f.Subst(14), f.Subst(15)})
        fields.push_back(std::move(value));
    return fields;
}

std::vector<Text> ControlServiceFields(Interpreter& in) {
    Fields f{in};
    std::vector<Text> fields = Prefill(in, {f.Localized(1)});
    for (Text value : {f.Path(2), f.Raw(3), f.Raw(5), f.Raw(4)}) fields.push_back(std::move(value));
    return fields;
}

std::vector<Text> DeleteFilesFields(Interpreter& in) {
    Fields f{in};
    return {f.Path(1), f.Subst(2)};
}

std::vector<Text> SetEnvironmentFields(Interpreter& in) {
    Fields f{in};
    return {f.Subst(1), f.Subst(2), f.Raw(3), f.Raw(4), f.Raw(5), f.Raw(6)};
}

std::vector<Text> EditIniFields(Interpreter& in) {
    Fields f{in};
    // Field 0 joins folder parameter 1 and name parameter 2 with one backslash, so "D" and "a.ini"
    // give "D\a.ini"; parameter 3 moves to the end.
    return {WithTrailingBackslash(f.Path(1)) + f.Subst(2), f.Subst(4), f.Subst(5), f.Subst(6), f.Subst(3)};
}

std::vector<Text> CreateOdbcDsnFields(Interpreter& in) {
    Fields f{in};
    return {f.Subst(1), f.Subst(2), f.Raw(3), f.Bracketed(4)};
}

std::vector<Text> CopyMoveFields(Interpreter& in) {
    Fields f{in};
    // Only the part after the bar of parameter 6 is the recurse flag; with no bar, or nothing
    // after it, the field is FALSE.
    const Text recurse = AfterBar(f.Raw(6));
    return {f.Path(1), f.Subst(2), f.Path(3), f.Raw(5), recurse.empty() ? Text(u"FALSE") : recurse, f.Path(4)};
}

std::vector<Text> CreateShortcutFields(Interpreter& in) {
    Fields f{in};
    // Parameters 1, 3 and 6 to 9 hold "value|flag" texts: only the value before the bar enters a
    // field, while NoteShortcutPins reads the flags after it. Fields 7 and 8 stay unexpanded.
    std::vector<Text> fields = Prefill(in, {f.Localized(2), f.Localized(4)});
    for (Text value : {f.PathOf(BeforeBar(f.Raw(3))), f.PathOf(BeforeBar(f.Raw(1))), f.Path(5), f.PathOf(BeforeBar(f.Raw(6))),
                       f.PathOf(BeforeBar(f.Raw(7))), BeforeBar(f.Raw(8)), BeforeBar(f.Raw(9))})
        fields.push_back(std::move(value));
    return fields;
}

std::vector<Text> CreateFileTypeFields(Interpreter& in) {
    Fields f{in};
    // Parameters 1 and 3 pass through the localization lookup before being cleaned as paths; the
    // rest are taken as paths or raw.
    std::vector<Text> fields = Prefill(in, {f.LocalizedPath(1)});
    fields.push_back(f.Path(2));
    fields.push_back(f.LocalizedPath(3));
    for (Text value : {f.Path(4), f.Path(5), f.Raw(6), f.Raw(7)}) fields.push_back(std::move(value));
    return fields;
}

std::vector<Text> InstallOdbcDriverFields(Interpreter& in) {
    Fields f{in};
    std::vector<Text> fields = Prefill(in, {Header(in)});
    for (Text value : {f.Subst(1), f.Path(4), f.Bracketed(6)}) fields.push_back(std::move(value));
    return fields;
}

// The bytes that a Copy/Move Local Files entry's mask matches now.
uint64_t MatchedBytes(FileSystem& files, const Text& folder, TextView mask, bool recurse) {
    uint64_t total = 0;
    if (Result<std::vector<FileSystem::FoundEntry>> entries = files.FindEntries(folder + Text(mask)); entries.ok())
        for (const auto& entry : *entries)
            if (!entry.is_folder) total += files.FileSize(folder + entry.name).value_or(0);
    if (recurse)
        if (Result<std::vector<FileSystem::FoundEntry>> folders = files.FindEntries(folder + u"*"); folders.ok())
            for (const auto& entry : *folders)
                if (entry.is_folder && !entry.is_link) total += MatchedBytes(files, folder + entry.name + u"\\", mask, true);
    return total;
}

// The bytes an Install Files entry will copy: the sizes of its file-table record's files
// in the statement's media folder as they are now (a file not there yet counts 0). With
// them in the weight total, the progress bar of a replayed list follows the copying
// instead of standing full from the first file on.
uint64_t InstallFilesBytes(RunContext& context, size_t statement, TextView header) {
    const Text media_folder =
        WithTrailingBackslash(context.folders.media_root) + Text(context.script.MediaName(statement));
    uint64_t total = 0;
    for (const auto& [relative_source, sub_folder] : context.script.FileTableRecord(header))
        total += context.platform.files.FileSize(media_folder + relative_source).value_or(0);
    return total;
}

// Ties a command name to its native field builder and to the parameters it publishes in Windows
// Installer mode.
struct ChangeCommandFacts {
    std::u16string_view name;
    std::vector<Text> (*fields)(Interpreter&);
    // Parameters published as installer properties "P" + header + "_" + ordinal.
    std::initializer_list<uint8_t> installer_parameters;
};

// ChangeStatement and ChangeEntryFields look names up here exactly, so each name must match its
// row in kChangeCommands. The published ordinal is the position in installer_parameters, not the
// parameter number: for Install Service, parameter 6 comes last and becomes "P" + header + "_9".
const ChangeCommandFacts kFacts[] = {
    {u"Write Registry", WriteRegistryFields, {3, 4, 5}},
    {u"Install Files", InstallFilesFields, {3}},
    {u"Create Folder", CreateFolderFields, {1}},
    {u"Install Assembly", InstallAssemblyFields, {3}},
    {u"Install Service", InstallServiceFields, {2, 4, 5, 9, 10, 13, 14, 15, 6}},
    {u"Control Service", ControlServiceFields, {1, 2}},
    {u"Delete Files", DeleteFilesFields, {1}},
    {u"Set Environment", SetEnvironmentFields, {2}},
    {u"Edit INI File", EditIniFields, {1, 4, 5, 6}},
    {u"Create ODBC DSN", CreateOdbcDsnFields, {}},
    {u"Copy/Move Local Files", CopyMoveFields, {1, 3}},
    {u"Create Shortcut", CreateShortcutFields, {}},
    {u"Advertised Shortcut", CreateShortcutFields, {}},
    {u"Create File Type", CreateFileTypeFields, {1, 2, 3, 4, 5}},
    {u"Install ODBC Driver", InstallOdbcDriverFields, {4}},
};

const ChangeCommandFacts* FactsOf(TextView command) {
    for (const ChangeCommandFacts& facts : kFacts)
        if (facts.name == command) return &facts;
    return nullptr;
}

bool IsWindows7OrLater(Interpreter& in) {
    const OsVersion version = in.platform().system.Version();
    // Windows 7 is NT version 6.1: major 7 or more passes, and major 6 needs minor 1 or more.
    return version.nt_family && (version.major > 6 || (version.major == 6 && version.minor >= 1));
}

// The pin lists and records of a shortcut, in both modes.
void NoteShortcutPins(Interpreter& in) {
    Fields f{in};
    ShortcutPins& pins = NativeEngineOf(in.context()).pins;
    // The .lnk path is raw parameter 3 before its bar, a backslash and the translated parameter 2
    // plus ".lnk", expanded and cleaned as a whole; every pin list below stores this same path.
    const Text path = CleanPath(f.SubstOf(BeforeBar(f.Raw(3)) + u"\\" + Translated(in, f.Raw(2), in.Parameter(0), 2) + u".lnk"));
    // Each flag is the part after a parameter's bar; the part before it went into the path or into
    // the entry fields.
    if (IsTrue(AfterBar(f.Raw(3)))) {
        {
            std::lock_guard hold(pins.taskbar_lock);
            pins.taskbar.push_back(path);
        }
        // The hidden main form's start-pin timer gives the shortcut its start-pin option.
        in.context().Subsystem<PendingStartPins>().Add(path);
    }
    if (IsTrue(AfterBar(f.Raw(1)))) pins.start_menu.push_back(path);
    if (IsTrue(AfterBar(f.Raw(6)))) pins.third.push_back(path);
    const bool windows7 = IsWindows7OrLater(in);
    // application_identities holds pairs, the path followed by its identity. Identities and the
    // fifth list are kept only on Windows 7 or later.
    if (!AfterBar(f.Raw(8)).empty() && windows7) {
        pins.application_identities.push_back(path);
        pins.application_identities.push_back(AfterBar(f.Raw(8)));
    }
    if (IsTrue(AfterBar(f.Raw(7))) && windows7) pins.fifth.push_back(path);
    if (!AfterBar(f.Raw(9)).empty())
        pins.records.push_back(path + u"|" + AfterBar(f.Raw(9)) + u"|" + f.PathOf(BeforeBar(f.Raw(1))));
}

void PublishInstallerProperties(Interpreter& in, const ChangeCommandFacts& facts) {
    NativeEngine& engine = NativeEngineOf(in.context());
    InstallerModeData& data = engine.installer;
    const TextView command = facts.name;
    const size_t index = in.CurrentIndex();
    const Text header = Header(in);
    // statement_marks grows to the statement count when the index does not fit; the second check
    // still guards an index at or past that count.
    if (data.statement_marks.size() <= index) data.statement_marks.resize(in.script().StatementCount());
    if (index < data.statement_marks.size()) data.statement_marks[index] = u"TRUE";
    // Each assignment goes to the maintenance parameter list as well, for the cached ".par".
    MaintenanceRecords& records = in.context().Subsystem<MaintenanceRecords>();
    auto assign = [&](const Text& name, const Text& value) {
        data.SetProperty(name, value);
        records.AppendParameter(name, value);
    };
    assign(u"A" + header, u"TRUE");
    Fields f{in};
    auto publish = [&](size_t ordinal, const Text& value) {
        assign(u"P" + header + u"_" + FromInt(static_cast<int64_t>(ordinal)), value);
    };
    if (command == u"Create Shortcut" || command == u"Advertised Shortcut") {
        const Text name = f.Localized(2);
        data.advertised_shortcuts.push_back(
            {u"P" + header + u"_1", Trim(TextView(name).substr(0, std::min<size_t>(6, name.size()))) + u"~1|" + name,
             f.Localized(4)});
        publish(1, f.PathOf(BeforeBar(f.Raw(3))));
        publish(2, f.PathOf(BeforeBar(f.Raw(1))));
        publish(3, f.Path(5));
        publish(4, f.PathOf(BeforeBar(f.Raw(6))));
        return;
    }
    size_t ordinal = 0;
    for (uint8_t parameter : facts.installer_parameters) {
        ++ordinal;
        // Write Registry publishes only parameters that hold a "$", but the ordinal still
        // advances: if only parameters 3 and 5 hold one, the properties end in "_1" and "_3".
        if (command == u"Write Registry" && in.Parameter(parameter).find(u'$') == TextView::npos) continue;
        Text value = f.Path(parameter);
        if (command == u"Install Service" && parameter == 10) value = ReplaceAll(value, u"~", u"$NULL$");
        publish(ordinal, value);
    }
}

// Every change command of the table above.
bool IsFileCommand(TextView command) {
    return command == u"Install Files" || command == u"Install Assembly" || command == u"Install Service" ||
           command == u"Install ODBC Driver";
}

// A file command of a product whose media come from the web fetches its statement's web
// media first. A failure is shown (not in a silent run); under ABORTONERROR the changes
// are rolled back and the script ends (false), otherwise the run goes on as aborted on
// error and the statement with it.
bool FetchWebMedia(Interpreter& in) {
    RunContext& context = in.context();
    TVariableManager& variables = context.variables;
    // No fetch is needed outside media mode 2 or without a make_media_available callback, and the
    // statement then runs as usual.
    if (context.script.Product().media_mode != 2 || !context.make_media_available) return true;
    // Once the run is marked aborted on error, later file commands skip fetching and carry on.
    if (IsTrue(variables.ValueOf(u"ABORTEDONERROR"))) return true;
    const Text media_name(context.script.MediaName(in.CurrentIndex()));
    if (media_name.empty()) return true;
    const Status made = context.make_media_available(media_name);
    if (made) return true;
    if (!IsTrue(variables.ValueOf(u"SILENT"))) context.ShowError(made.error().message);
    if (IsTrue(variables.ValueOf(u"ABORTONERROR"))) {
        RollbackIfEnabled(context);
        in.EndScript();
        return false;
    }
    variables.Assign(u"ABORTEDONERROR", u"TRUE", u"Weblock Abort");
    return true;
}

// Order matters: media are fetched before anything is recorded, and shortcut pins are noted in
// both modes before the mode is chosen. Any NATIVE_ENGINE value other than TRUE, in any letter
// case, means Windows Installer mode.
void ChangeStatement(Interpreter& in) {
    const ChangeCommandFacts* facts = FactsOf(in.CurrentCommand());
    if (!facts) return;
    RunContext& context = in.context();
    if (IsFileCommand(facts->name) && !FetchWebMedia(in)) return;
    if (facts->name == u"Create Shortcut" || facts->name == u"Advertised Shortcut") NoteShortcutPins(in);
    if (!EqualsNoCase(in.variables().ValueOf(u"NATIVE_ENGINE"), u"TRUE")) {
        PublishInstallerProperties(in, *facts);
        return;
    }
    ChangeEntry entry;
    entry.command = Text(facts->name);
    entry.statement_number = in.CurrentIndex() + 1;
    entry.fields = facts->fields(in);
    entry.bitness = context.bitness_mode;
    // The weight feeds the replay's progress total. It is a fixed weight per command, replaced for
    // Copy/Move by the bytes its mask matches now and for Install Files by the sizes of its media
    // files.
    uint64_t weight = RecordingWeight(entry.command);
    if (entry.command == u"Copy/Move Local Files")
        weight = MatchedBytes(context.platform.files, WithTrailingBackslash(entry.fields[0]), entry.fields[1],
                              IsTrue(entry.fields[4]));
    if (entry.command == u"Install Files" && !entry.fields.empty())
        weight = InstallFilesBytes(context, in.CurrentIndex(), entry.fields[0]);
    RecordOrApply(in, entry, weight);
}

// Appends to the installer-mode data whatever NATIVE_ENGINE says: raw parameter 1 next to its
// localized form, and localized parameter 3.
void AdvertisedFileType(Interpreter& in) {
    Fields f{in};
    NativeEngineOf(in.context()).installer.advertised_file_types.push_back({f.Raw(1), f.Localized(1), f.Localized(3)});
}

void Set64BitMode(Interpreter& in) {
    // Later parameters win, so TRUE in both 2 and 3 gives X64; if none is TRUE the mode stays as
    // it was. ChangeStatement copies the mode into each entry it records afterwards.
    BitnessMode& mode = in.context().bitness_mode;
    if (EqualsNoCase(in.Parameter(1), u"TRUE")) mode = BitnessMode::Win32;
    if (EqualsNoCase(in.Parameter(2), u"TRUE")) mode = BitnessMode::Ia64;
    if (EqualsNoCase(in.Parameter(3), u"TRUE")) mode = BitnessMode::X64;
}

constexpr CommandRow kChangeCommands[] = {
    // Parameter 8 is not carried into the change entry; 9 to 12 are.
    {u"Install Files", ChangeStatement, 12},
    {u"Create Folder", ChangeStatement, 1},
    {u"Create Shortcut", ChangeStatement, 9},
    {u"Advertised Shortcut", ChangeStatement, 9},
    {u"Copy/Move Local Files", ChangeStatement, 6},
    // The engine reads parameters 1 and 2; the script check reads 3 and 4.
    {u"Delete Files", ChangeStatement, 4},
    {u"Edit INI File", ChangeStatement, 6},
    {u"Set Environment", ChangeStatement, 6},
    {u"Write Registry", ChangeStatement, 7},
    {u"Create File Type", ChangeStatement, 7},
    {u"Advertised File Type", AdvertisedFileType, 3},
    {u"Set 64 Bit Mode", Set64BitMode, 3},
    {u"Install Service", ChangeStatement, 15},
    {u"Control Service", ChangeStatement, 5},
    {u"Create ODBC DSN", ChangeStatement, 4},
    {u"Install ODBC Driver", ChangeStatement, 6},
    {u"Install Assembly", ChangeStatement, 3},
};

}  // namespace

std::vector<Text> ChangeEntryFields(Interpreter& interpreter) {
    const ChangeCommandFacts* facts = FactsOf(interpreter.CurrentCommand());
    // Builds the fields anew, so for a prefilled command it also replaces the engine's
    // prefilled_fields.
    return facts ? facts->fields(interpreter) : std::vector<Text>();
}

CommandFamily ChangeCommands() {
    return kChangeCommands;
}

}  // namespace zev
