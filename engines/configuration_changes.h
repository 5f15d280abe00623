// What the native engine's configuration kinds decide, apart from doing it: the
// environment variable a Set Environment entry leaves and the inverse it records, the
// link a Create Shortcut entry makes, the registry writes of a file type, the data
// source and driver records of ODBC, and the service a Install Service entry creates.
// The entry kinds run these plans through the platform ports; the plans themselves are
// plain data, so every decision can be tested without a system.
#pragma once

#include <optional>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

// The system's handles of the registry roots as the native logs write them: signed
// decimal numbers ("-2147483647" for HKEY_CURRENT_USER).
Text RootHandleText(RegistryRoot root);
// The root of such a number; nothing for another text.
std::optional<RegistryRoot> RootOfHandleText(TextView text);

// ---- Set Environment ----
// Fields: name, value, mode, position, log flag, system flag.

struct EnvironmentPlace {
    RegistryRoot root;
    Text key;
};
// HKEY_LOCAL_MACHINE "System\CurrentControlSet\Control\Session Manager\Environment"
// for a system-wide variable, HKEY_CURRENT_USER "Environment" for the user's.
EnvironmentPlace EnvironmentPlaceOf(bool system_wide);

enum class EnvironmentAction { Nothing, Write, Delete };

struct EnvironmentPlan {
    EnvironmentPlace place;
    Text name;
    EnvironmentAction action = EnvironmentAction::Nothing;
    RegistryValue value;  // what Write writes
    // The "Delete Environment" fields to record before the change; empty when the change
    // records nothing.
    std::vector<Text> inverse;
};

// existing: the variable's value now, when it has one.
EnvironmentPlan PlanSetEnvironment(const std::vector<Text>& fields, const std::optional<RegistryValue>& existing);

// Undoing a recorded "Delete Environment" (fields: root, key, name, added text, value
// type, replaced flag) given the variable's value now.
struct EnvironmentUndo {
    EnvironmentAction action = EnvironmentAction::Nothing;
    RegistryRoot root = RegistryRoot::CurrentUser;
    Text key;
    Text name;
    RegistryValue value;
};
// Fails (invalid parameter) for fields that are no such record.
Result<EnvironmentUndo> PlanDeleteEnvironment(const std::vector<Text>& fields,
                                              const std::optional<RegistryValue>& current);

// ---- Create Shortcut ----
// Fields: name, description, folder, target, arguments, working folder, icon file,
// icon index, show state.

// folder + "\" + name + ".lnk".
Text ShortcutPath(const std::vector<Text>& fields);
Text ShortcutFolder(const std::vector<Text>& fields);
// The link of the entry; application_id as the application-identity list pairs it with
// the shortcut's path (empty: none).
ShellLink ShortcutLink(const std::vector<Text>& fields, TextView application_id);

// ---- Create File Type ----
// Fields: type name, program, description, icon file, icon index, extensions (comma
// text), verbs (comma text of comma texts: verb, arguments, DDE message, DDE
// application, DDE topic).

// The nested Write Registry entries, in the order they are made: string values of
// HKEY_CLASSES_ROOT, each logged for uninstall. Fields of Write Registry: permanent,
// root, key, value name, data, type.
std::vector<std::vector<Text>> FileTypeRegistryWrites(const std::vector<Text>& fields);

// ---- ODBC ----
// Create ODBC DSN fields: name, driver, system flag, attributes.

struct DataSourcePlan {
    DataSourceRequest request;
    Text driver;
    std::vector<Text> attributes;  // "DSN=name" first, then one entry per attribute line
    std::vector<Text> inverse;     // the "Remove ODBC DSN" fields: name, driver, system flag
};
DataSourcePlan PlanCreateDataSource(const std::vector<Text>& fields);
// Undoing "Remove ODBC DSN" (name, driver, system flag).
DataSourcePlan PlanRemoveDataSource(const std::vector<Text>& fields);

// The key=value lines of an attribute text (any line break; blank lines left out).
std::vector<Text> AttributeLines(TextView text);

inline constexpr char16_t kOdbcDriversKey[] = u"SOFTWARE\\ODBC\\ODBCINST.INI";

// ---- Services ----
// Install Service fields: command header, name, display name, description, (unused),
// dependencies ("$NULL$" between names), folder, type, interactive, start type, error
// control, account, password, arguments.

// The service the entry creates for its program file (the last file copied).
ServiceConfig InstallServiceConfig(const std::vector<Text>& fields, TextView program_file_name);

// Control Service fields: name, arguments, operation, wait flag, start type.
enum class ServiceOperation { None, Start, Stop, StopAndDelete };
struct ServiceControlPlan {
    Text name;
    // The operation number modulo 3: 0 start, 1 stop, 2 stop and delete. A negative
    // number asks for none of them (only the start type may change).
    ServiceOperation operation = ServiceOperation::Start;
    std::vector<Text> arguments;
    bool wait = false;
    std::optional<ServiceStartType> start_type;
};
ServiceControlPlan PlanControlService(const std::vector<Text>& fields);

// How long a Control Service entry waits for a service to leave a pending state. The
// service decides how long it stays pending; a service that never leaves it must not
// keep the installation waiting for ever.
inline constexpr uint32_t kServicePollMilliseconds = 1000;
inline constexpr uint32_t kServiceWaitMilliseconds = 120000;

}  // namespace zev
