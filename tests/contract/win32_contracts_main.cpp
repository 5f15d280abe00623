// zevcontracts [NAME...]: runs the port contracts (all, or those named) on the Win32
// adapters and prints one line per contract: "PASS name" or "FAIL name", followed by its
// failures, one per line with two leading blanks. Ends with the number of failed
// contracts as exit code. Every contract works in a fresh folder below the temporary
// folder and a fresh key below HKCU and HKLM "Software\Quorvane Contracts", in both
// views; both are removed afterwards.
//
// zevcontracts --windows [NAME...]: the same for the window contracts, which need a
// display.
//
// zevcontracts --write-views HKLM|HKCU KEY: writes through the registry adapter, in the
// 32-bit view, the string "Written" = "32-bit view" and the DWORD "Number" = 32 to KEY,
// and in the 64-bit view "64-bit view" and 64; reads each view back through the adapter
// and prints "VIEW: TEXT NUMBER" per view; leaves the values for the caller to inspect.
// Ends with 0, or 1 when a write or read failed.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "media/seven_zip_api.h"
#include "platform/win32/win32_platform.h"
#include "tests/contract/contract.h"

namespace {

using namespace zev;

constexpr char16_t kKeyRoot[] = u"Software\\Quorvane Contracts";

Text ComputerName() {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &length)) return Text();
    return Text(reinterpret_cast<const char16_t*>(buffer), length);
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Text ServiceProgram(SystemInfo& system) {
    const Text self = system.ExecutablePath();
    return self.substr(0, self.find_last_of(u'\\') + 1) + u"zevtestservice.exe";
}

void RemoveKeys(Registry& registry) {
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine})
            IgnoreResult(registry.DeleteKeyTree(view, root, kKeyRoot), "absent before the first contract");
}

void RemoveFolder(FileSystem& files, const Text& folder) {
    IgnoreResult(files.DeleteFolderContents(folder), "the removal below reports what stays");
    IgnoreResult(files.RemoveEmptyFolder(folder), "a leftover in the temporary folder harms nothing");
}

int WriteInBothViews(Registry& registry, TextView root_name, TextView key) {
    const RegistryRoot root = EqualsNoCase(root_name, u"HKLM") ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
    struct Written {
        RegistryView view;
        const char* name;
        const char16_t* text;
        uint32_t number;
    };
    const Written written[] = {{RegistryView::Bits32, "32", u"32-bit view", 32},
                               {RegistryView::Bits64, "64", u"64-bit view", 64}};
    for (const Written& value : written) {
        for (const Status& status :
             {registry.WriteValue(value.view, root, key, u"Written", RegistryValue::String(value.text)),
              registry.WriteValue(value.view, root, key, u"Number", RegistryValue::Dword(value.number))}) {
            if (!status) {
                std::printf("write failed: %s\n", ToUtf8(status.error().message).c_str());
                return 1;
            }
        }
    }
    for (const Written& value : written) {
        const Result<Text> text = ReadRegistryText(registry, value.view, root, key, u"Written");
        const Result<RegistryValue> number = registry.ReadValue(value.view, root, key, u"Number");
        if (!text || !number) {
            std::printf("%s: read failed\n", value.name);
            return 1;
        }
        std::printf("%s: %s %u\n", value.name, ToUtf8(*text).c_str(), static_cast<unsigned>(number->AsDword()));
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    win32::Win32FileSystem files;
    win32::Win32Registry registry;
    win32::Win32SystemInfo system;
    win32::Win32UserInterface ui;
    win32::Win32Libraries libraries;
    win32::Win32Processes processes;
    TSevenZipLibrary archives;
    win32::Win32MachineQueries machine;
    win32::Win32ShellLinks shell_links;
    win32::Win32ServiceManager services;
    win32::Win32OdbcInstaller odbc;
    win32::Win32SettingBroadcast broadcasts;
    win32::Win32AccessControl security;
    win32::Win32AssemblyCache assemblies;
    Platform platform{files,   registry,    system,   ui,   libraries,  processes, archives,
                      machine, shell_links, services, odbc, broadcasts, security,  assemblies};

    if (argc == 4 && std::wstring_view(argv[1]) == L"--write-views")
        return WriteInBothViews(registry, reinterpret_cast<const char16_t*>(argv[2]),
                                reinterpret_cast<const char16_t*>(argv[3]));

    // --windows: the window contracts, which need a display, instead of the others.
    const bool windows = argc >= 2 && std::wstring_view(argv[1]) == L"--windows";
    std::vector<std::string> wanted;
    for (int i = windows ? 2 : 1; i < argc; ++i) wanted.push_back(ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));

    const Text base = system.TemporaryFolder() + u"quorvane-contracts-" + FromInt(GetCurrentProcessId()) + u"\\";
    RemoveKeys(registry);
    int failed = 0;
    for (const contract::Contract& contract : windows ? contract::FormWindowContracts() : contract::AllContracts()) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), contract.name) == wanted.end()) continue;
        const Text folder = base + FromUtf8(contract.name) + u"\\";
        contract::Checker check;
        if (Status made = files.CreateFolderTree(folder); !made) {
            check.Fail("cannot create the workspace folder: " + ToUtf8(made.error().message));
        } else {
            contract::Workspace workspace{platform, folder, Text(kKeyRoot) + u"\\" + FromUtf8(contract.name),
                                          ComputerName(), ServiceProgram(system), UnderWine()};
            try {
                contract.run(workspace, check);
            } catch (const std::exception& failure) {
                check.Fail(std::string("exception: ") + failure.what());
            }
        }
        RemoveFolder(files, folder);
        RemoveKeys(registry);
        std::printf("%s %s\n", check.Failures().empty() ? "PASS" : "FAIL", contract.name);
        for (const std::string& line : check.Failures()) std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
        if (!check.Failures().empty()) ++failed;
    }
    RemoveFolder(files, base);
    return failed;
}
