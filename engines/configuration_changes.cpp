/*
 * Turns the fields of recorded change entries into concrete plans: registry writes for environment
 * variables and file types, shell-link settings, ODBC data-source requests and service settings.
 * Fields are mostly read by position through Field, so a short list yields empty texts rather than
 * an out-of-range read. Create plans carry an inverse record, which the matching remove function
 * reads back by the same positions. Registry roots travel in these records as signed handle
 * numbers.
 */
#include "engines/configuration_changes.h"

#include "script/comma_text.h"

namespace zev {

namespace {

Text Field(const std::vector<Text>& fields, size_t index) {
    return index < fields.size() ? fields[index] : Text();
}

// "folder\name" with one backslash between them.
Text Joined(TextView folder, TextView name) {
    if (folder.empty()) return Text(name);
    return WithTrailingBackslash(folder) + Text(name);
}

// A %NAME% reference: the value only means something once expanded.
bool HoldsReference(TextView text) {
    const size_t open = text.find(u'%');
    // The second % must sit at least two places after the first, so "%%" is not a reference: in
    // "%A%" the search starts at 2 and finds one, while in "a%%b" it starts at 3 and finds none.
    return open != TextView::npos && text.find(u'%', open + 2) != TextView::npos;
}

}  // namespace

// Root values 0 to 4 map onto -2147483648 to -2147483644, so root 2 is written as "-2147483646".
Text RootHandleText(RegistryRoot root) {
    // HKEY_CLASSES_ROOT is 0x80000000; the others follow it.
    return FromInt(-2147483648LL + static_cast<int64_t>(root));
}

std::optional<RegistryRoot> RootOfHandleText(TextView text) {
    const std::optional<int64_t> number = ParseInt(Trim(text));
    // Only the five values from the base to the base plus 4 name a root; any other number, or
    // non-numeric text, names none.
    if (!number || *number < -2147483648LL || *number > -2147483648LL + 4) return std::nullopt;
    return static_cast<RegistryRoot>(*number + 2147483648LL);
}

// ---- Set Environment ----

EnvironmentPlace EnvironmentPlaceOf(bool system_wide) {
    if (system_wide)
        return {RegistryRoot::LocalMachine, u"System\\CurrentControlSet\\Control\\Session Manager\\Environment"};
    return {RegistryRoot::CurrentUser, u"Environment"};
}

EnvironmentPlan PlanSetEnvironment(const std::vector<Text>& fields, const std::optional<RegistryValue>& existing) {
    EnvironmentPlan plan;
    plan.name = Field(fields, 0);
    const Text added = Field(fields, 1);
    const Text mode = Trim(Field(fields, 2));
    const Text position = Trim(Field(fields, 3));
    const bool log = IsTrue(Field(fields, 4));
    plan.place = EnvironmentPlaceOf(IsTrue(Field(fields, 5)));
    // A value of another type (a number, say) is no text to combine with: it is replaced.
    const bool combinable = existing && existing->IsText();
    // Mode "1" writes only a missing variable; mode "2" deletes an existing one and otherwise does
    // nothing.
    if (mode == u"1" && existing) return plan;
    if (mode == u"2") {
        if (existing) plan.action = EnvironmentAction::Delete;
        return plan;
    }
    // A new variable is recorded as combined: its uninstall takes out only what was
    // added, and keeps what the user may have added to it since.
    const bool replace = position == u"2" || (existing && !combinable);
    Text value = added;
    // Position "0" puts the added text first, and any other position but "2" appends it: existing
    // "B" with added "A;" gives "A;B" at "0" and "BA;" otherwise.
    if (!replace && existing) value = position == u"0" ? added + existing->AsText() : existing->AsText() + added;
    // A combinable value keeps its old type; a new or replaced value is expandable only when it
    // holds a %NAME% reference.
    const bool expandable = combinable ? existing->type == RegistryType::ExpandString : HoldsReference(value);
    plan.action = EnvironmentAction::Write;
    plan.value = expandable ? RegistryValue::ExpandString(value) : RegistryValue::String(value);
    // The inverse record is the root handle text, key, name, added text, "2" or "1" for expandable
    // or not, and the replace flag, in the order PlanDeleteEnvironment reads them.
    if (log)
        plan.inverse = {RootHandleText(plan.place.root), plan.place.key, plan.name, added,
                        expandable ? u"2" : u"1", FromBool(replace)};
    return plan;
}

Result<EnvironmentUndo> PlanDeleteEnvironment(const std::vector<Text>& fields,
                                              const std::optional<RegistryValue>& current) {
    const std::optional<RegistryRoot> root = RootOfHandleText(Field(fields, 0));
    if (fields.size() < 6 || !root || Field(fields, 2).empty())
        return SystemError(system_error::kInvalidParameter,
                           u"Not an environment record: " + WriteCommaText(fields));
    EnvironmentUndo undo;
    undo.root = *root;
    undo.key = fields[1];
    undo.name = fields[2];
    const Text& added = fields[3];
    if (IsTrue(fields[5])) {
        if (current) undo.action = EnvironmentAction::Delete;
        return undo;
    }
    if (!current || !current->IsText()) return undo;
    const Text now = current->AsText();
    // Only the first occurrence of the added text is taken out, so whatever else the user added
    // stays: "X;Y" less ";Y" writes "X", and an empty rest deletes the variable. An empty added
    // text, or one no longer found, leaves the value untouched.
    const size_t at = added.empty() ? Text::npos : now.find(added);
    if (at == Text::npos) return undo;
    const Text rest = now.substr(0, at) + now.substr(at + added.size());
    if (rest.empty()) {
        undo.action = EnvironmentAction::Delete;
        return undo;
    }
    undo.action = EnvironmentAction::Write;
    undo.value = fields[4] == u"2" ? RegistryValue::ExpandString(rest) : RegistryValue::String(rest);
    return undo;
}

// ---- Create Shortcut ----

Text ShortcutFolder(const std::vector<Text>& fields) {
    return Field(fields, 2);
}

Text ShortcutPath(const std::vector<Text>& fields) {
    // Field 0 is the name and field 2 the folder, so name "App" in folder "D" gives "D\App.lnk".
    return Joined(ShortcutFolder(fields), Field(fields, 0) + u".lnk");
}

ShellLink ShortcutLink(const std::vector<Text>& fields, TextView application_id) {
    ShellLink link;
    link.description = Field(fields, 1);
    link.target = Field(fields, 3);
    link.arguments = Field(fields, 4);
    link.working_folder = Field(fields, 5);
    link.icon_file = Field(fields, 6);
    const std::optional<int64_t> index = ParseInt(Trim(Field(fields, 7)));
    link.icon_index = index && *index >= INT32_MIN && *index <= INT32_MAX ? static_cast<int32_t>(*index) : 0;
    const Text show = Trim(Field(fields, 8));
    link.show_state = show == u"1"   ? LinkShowState::Maximized
                      : show == u"2" ? LinkShowState::Minimized
                                     : LinkShowState::Normal;
    link.application_id = Text(application_id);
    return link;
}

// ---- Create File Type ----

std::vector<std::vector<Text>> FileTypeRegistryWrites(const std::vector<Text>& fields) {
    const Text type = Field(fields, 0);
    const Text program = Field(fields, 1);
    const Text icon_file = Field(fields, 3);
    const Text icon_index = Field(fields, 4);
    std::vector<std::vector<Text>> writes;
    // HKEY_CLASSES_ROOT is root "0" of Write Registry.
    auto write = [&](Text key, Text data) {
        // Each write is six Write Registry fields: flag FALSE, root "0", the key, an empty fourth
        // field, the data and type STRING.
        writes.push_back({u"FALSE", u"0", std::move(key), Text(), std::move(data), u"STRING"});
    };
    write(type, Field(fields, 2));
    if (!icon_file.empty()) write(type + u"\\DefaultIcon", icon_index.empty() ? icon_file : icon_file + u"," + icon_index);
    for (const Text& extension : ReadCommaText(Field(fields, 5)))
        if (!extension.empty()) write(extension, type);
    // Field 6 is a comma text of verbs, each itself a comma text of name, arguments, DDE command,
    // application and topic. Verbs without a name are skipped, and the three DDE keys are written
    // only when the DDE command is non-empty.
    for (const Text& verb_text : ReadCommaText(Field(fields, 6))) {
        const std::vector<Text> verb = ReadCommaText(verb_text);
        const Text name = Field(verb, 0);
        if (name.empty()) continue;
        const Text verb_key = type + u"\\Shell\\" + name;
        // The program is quoted and the arguments follow after a space, so program P with
        // arguments %1 gives P in quotes, a space, then %1.
        write(verb_key + u"\\Command", u"\"" + program + u"\" " + Field(verb, 1));
        if (!Field(verb, 2).empty()) {
            write(verb_key + u"\\ddeexec", Field(verb, 2));
            write(verb_key + u"\\ddeexec\\application", Field(verb, 3));
            write(verb_key + u"\\ddeexec\\topic", Field(verb, 4));
        }
    }
    return writes;
}

// ---- ODBC ----

std::vector<Text> AttributeLines(TextView text) {
    // Splits at every CR or LF and drops lines that are blank after trimming, while kept lines
    // stay untrimmed: "A=1", CR, LF, CR, LF, "B=2" gives "A=1" and "B=2".
    std::vector<Text> lines;
    Text line;
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n') {
            if (!Trim(line).empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!Trim(line).empty()) lines.push_back(line);
    return lines;
}

DataSourcePlan PlanCreateDataSource(const std::vector<Text>& fields) {
    DataSourcePlan plan;
    const bool system = IsTrue(Field(fields, 2));
    plan.request = system ? DataSourceRequest::AddSystem : DataSourceRequest::AddUser;
    plan.driver = Field(fields, 1);
    plan.attributes.push_back(u"DSN=" + Field(fields, 0));
    for (Text& line : AttributeLines(Field(fields, 3))) plan.attributes.push_back(std::move(line));
    // The inverse keeps name, driver and the system flag at positions 0 to 2, which is where
    // PlanRemoveDataSource reads them.
    plan.inverse = {Field(fields, 0), plan.driver, Field(fields, 2)};
    return plan;
}

DataSourcePlan PlanRemoveDataSource(const std::vector<Text>& fields) {
    DataSourcePlan plan;
    plan.request = IsTrue(Field(fields, 2)) ? DataSourceRequest::RemoveSystem : DataSourceRequest::RemoveUser;
    plan.driver = Field(fields, 1);
    plan.attributes = {u"DSN=" + Field(fields, 0)};
    return plan;
}

// ---- Services ----

ServiceConfig InstallServiceConfig(const std::vector<Text>& fields, TextView program_file_name) {
    ServiceConfig config;
    config.name = Field(fields, 1);
    config.display_name = Field(fields, 2);
    config.type = Trim(Field(fields, 7)) == u"0" ? service_type::kOwnProcess : service_type::kSharedProcess;
    if (IsTrue(Field(fields, 8))) config.type |= service_type::kInteractive;
    const Text start = Trim(Field(fields, 9));
    config.start_type = start == u"0"   ? ServiceStartType::Automatic
                        : start == u"1" ? ServiceStartType::Disabled
                                        : ServiceStartType::OnDemand;
    const Text error = Trim(Field(fields, 10));
    config.error_control = error == u"0"   ? ServiceErrorControl::Ignore
                           : error == u"1" ? ServiceErrorControl::Normal
                                           : ServiceErrorControl::Severe;
    // The binary path is the quoted program file inside folder field 6, followed by field 13 when
    // that is present.
    config.binary_path = u"\"" + Joined(Field(fields, 6), program_file_name) + u"\"";
    if (!Field(fields, 13).empty()) config.binary_path += u" " + Field(fields, 13);
    Text rest = Field(fields, 5);
    // Dependencies are split at each "$NULL$" and empty pieces are dropped: "A$NULL$B$NULL$" gives
    // "A" and "B", and a last piece with no separator after it is kept.
    for (size_t at; (at = rest.find(u"$NULL$")) != Text::npos; rest = rest.substr(at + 6))
        if (at > 0) config.dependencies.push_back(rest.substr(0, at));
    if (!rest.empty()) config.dependencies.push_back(rest);
    config.account = Field(fields, 11);
    return config;
}

ServiceControlPlan PlanControlService(const std::vector<Text>& fields) {
    ServiceControlPlan plan;
    plan.name = Field(fields, 0);
    if (!Field(fields, 1).empty()) plan.arguments = {Field(fields, 1)};
    // What is no number counts as 0, a start.
    const int64_t operation = ParseInt(Trim(Field(fields, 2))).value_or(0);
    static const ServiceOperation kOperations[] = {ServiceOperation::Start, ServiceOperation::Stop,
                                                   ServiceOperation::StopAndDelete};
    // A negative number means no operation; others pick by remainder of 3, so 4 gives Stop and 5
    // gives StopAndDelete.
    plan.operation = operation < 0 ? ServiceOperation::None : kOperations[operation % 3];
    plan.wait = IsTrue(Field(fields, 3));
    // Only "10", "20" and "30" set a start type; any other text leaves start_type untouched.
    const Text start_type = Trim(Field(fields, 4));
    if (start_type == u"10") plan.start_type = ServiceStartType::Automatic;
    if (start_type == u"20") plan.start_type = ServiceStartType::OnDemand;
    if (start_type == u"30") plan.start_type = ServiceStartType::Disabled;
    return plan;
}

}  // namespace zev
