// A product of the native engine on the fake machine: change statements in deferred
// native mode, their files in the media folder C:\Setup, the engine cache below
// C:\Cache (given on the command line, so that it is known before the first statement),
// and the machine's state outside that cache as text, for comparing before and after.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engines/native_engine.h"
#include "engines/native_log.h"
#include "tests/unit/command_script.h"

namespace zev::testing {

inline constexpr char16_t kNativeCache[] = u"C:\\Cache\\{00000000-0000-0000-0000-000000000001}\\";
inline const Text kNativeLogBase = Text(kNativeCache) + u"{00000000-0000-0000-0000-000000000000}";

// Folders, files with their bytes, and the registry keys and values (64-bit view) below
// the roots given, all outside C:\Cache; then the named services that exist.
inline std::map<Text, std::string> NativeMachineState(
    fake::FakePlatform& fake,
    const std::vector<std::pair<RegistryRoot, const char16_t*>>& roots = {{RegistryRoot::LocalMachine, u"HKLM"},
                                                                          {RegistryRoot::CurrentUser, u"HKCU"}},
    const std::vector<const char16_t*>& services = {}) {
    std::map<Text, std::string> state;
    std::function<void(const Text&)> folders = [&](const Text& folder) {
        if (StartsWithNoCase(folder, u"C:\\Cache")) return;
        state[u"folder " + ToLower(folder)];
        if (auto entries = fake.files.ListFolder(folder); entries.ok())
            for (const auto& entry : *entries) {
                const Text path = folder + u"\\" + entry.name;
                if (entry.is_folder) folders(path);
                else if (!StartsWithNoCase(path, u"C:\\Cache")) state[u"file " + ToLower(path)] = *fake.files.Contents(path);
            }
    };
    folders(u"C:");
    std::function<void(RegistryRoot, const Text&, const Text&)> walk = [&](RegistryRoot root, const Text& name,
                                                                            const Text& key) {
        const Text here = name + u"\\" + key;
        state[u"key " + here];
        if (auto values = fake.registry.ListValues(RegistryView::Bits64, root, key); values.ok())
            for (const Text& value : *values)
                state[u"value " + here + u"=" + value] =
                    fake.registry.ReadValue(RegistryView::Bits64, root, key, value).value_or(RegistryValue{}).data;
        if (auto subkeys = fake.registry.ListSubkeys(RegistryView::Bits64, root, key); subkeys.ok())
            for (const Text& subkey : *subkeys) walk(root, name, key.empty() ? subkey : key + u"\\" + subkey);
    };
    for (const auto& [root, name] : roots) walk(root, name, u"");
    for (const char16_t* service : services)
        if (fake.services.Exists(service)) state[u"service " + Text(service)];
    return state;
}

struct NativeProduct {
    NativeProduct() {
        ConnectNativeEngine(script.context);
        script.Set(u"NATIVE_ENGINE", u"TRUE");
        script.Set(u"DELAYUNTIL_APPLYCHANGES", u"TRUE");
        script.Set(u"ALLUSERS", u"FALSE");
        script.Set(u"NATIVE_HARDLINK", u"FALSE");
        fake().files.AddFolder(u"C:\\Windows");
        // Where Windows lists the installed programs.
        fake().registry.CreateKey(RegistryView::Bits64, RegistryRoot::CurrentUser,
                                  u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall").OrThrow();
        engine().sleep = [this](uint32_t milliseconds) { slept += milliseconds; };
    }
    NativeProduct(const NativeProduct&) = delete;
    NativeProduct& operator=(const NativeProduct&) = delete;

    fake::FakePlatform& fake() { return script.fake; }
    NativeEngine& engine() { return NativeEngineOf(script.context); }

    // A change statement with its command header; files (media path, second item) make
    // the header's file table record.
    size_t Add(TextView command, std::vector<Text> parameters, const std::vector<std::pair<Text, Text>>& files = {},
               TextView media = u"") {
        const size_t index = script.script.Add(command, parameters, u"", media);
        const Text header = u"H" + FromInt(static_cast<int64_t>(index));
        auto& headers = script.script.Sections().Section(10);
        headers.push_back(header);
        headers.push_back(FromInt(static_cast<int64_t>(index)));
        if (!files.empty()) {
            auto& table = script.script.Sections().Section(13);
            table.push_back(header);
            table.push_back(u"NEWHEADER");
            for (const auto& [source, second] : files) {
                table.push_back(source);
                table.push_back(second);
            }
        }
        return index;
    }
    // Install Files of media files into folder (pairs: media path, sub-folder), the flags
    // from read-only on (the rest "FALSE").
    size_t AddFiles(TextView folder, const std::vector<std::pair<Text, Text>>& files, std::vector<Text> flags = {},
                    TextView media = u"") {
        std::vector<Text> parameters{u"", u"", Text(folder)};
        for (Text& flag : flags) parameters.push_back(std::move(flag));
        parameters.resize(12, u"FALSE");
        return Add(u"Install Files", parameters, files, media);
    }
    void ApplyChanges() { script.Add(u"Apply Changes", {u"", u"RESULT", u"TRUE", u"FALSE"}); }
    void Uninstall() { script.Add(u"Apply Changes", {u"", u"RESULT", u"FALSE", u"TRUE"}); }
    // A second script on the same machine and engine.
    void Restart() {
        script.script = StatementTableBuilder();
        script.Set(u"NATIVE_ENGINE", u"TRUE");
        script.Set(u"ALLUSERS", u"FALSE");
    }
    void Run() { script.Run({u"/s", u"OVERRIDECACHE=C:\\Cache\\"}); }
    std::vector<NativeLogRecord> Logs() { return ReadNativeLogs(fake().files, kNativeLogBase); }

    CommandScript script;
    uint64_t slept = 0;  // what the silent retries waited, in milliseconds
};

}  // namespace zev::testing
