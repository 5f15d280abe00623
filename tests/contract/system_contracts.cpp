// What the system information, process, library and archive ports do.
#include <algorithm>

#include "tests/contract/contract.h"

namespace zev::contract {

namespace {

// Raw numeric codes compared against what the ports report, each named after the failure its check
// expects.
constexpr uint32_t kModuleNotFound = 126;
constexpr uint32_t kNoResourceSection = 1812;
constexpr uint32_t kResourceNameNotFound = 1814;

// Checks the folder, path, environment and processor queries against properties a Windows session
// has, and that a missing executable resource is reported as not found.
void FoldersAndEnvironment(Workspace& workspace, Checker& check) {
    SystemInfo& system = workspace.platform.system;
    // The temporary folder must come back with its trailing separator.
    check.Check(system.TemporaryFolder().ends_with(u"\\"), "the temporary folder ends with a backslash");
    // More than three characters, so more than a bare root such as "C:\".
    check.Check(system.ExecutablePath().size() > 3, "the executable has a path");
    const Text root = system.ExpandEnvironmentText(u"%SystemRoot%");
    // Non-empty and with no percent sign left, so the variable was replaced and not returned as
    // written.
    check.Check(!root.empty() && root.find(u'%') == Text::npos, "a known variable is expanded");
    // An unknown name keeps both its percent signs and the text around it.
    check.Equal(system.ExpandEnvironmentText(u"a %QUORVANE_NO_SUCH_VARIABLE% b"),
                Text(u"a %QUORVANE_NO_SUCH_VARIABLE% b"), "an unknown variable stays as written");
    // A percent sign with no closing partner is left alone.
    check.Equal(system.ExpandEnvironmentText(u"100%"), Text(u"100%"), "a lone percent sign stays");
    const std::vector<Text> entries = system.EnvironmentEntries();
    // Entries are "name=value" strings. The prefix test ignores case, so an entry spelled with
    // other letter case still counts.
    check.Check(std::any_of(entries.begin(), entries.end(),
                            [](const Text& entry) { return StartsWithNoCase(entry, u"SystemRoot="); }),
                "the environment lists SystemRoot as name=value");
    check.Check(system.ProcessorCount() >= 1, "at least one processor");
    // Which code depends on whether the executable has resources at all.
    const Result<std::string> resource = system.ExecutableResource(u"QUORVANE_NO_SUCH_RESOURCE");
    check.Check(!resource && (resource.code() == kResourceNameNotFound || resource.code() == kNoResourceSection),
                "a resource the executable does not have is not found");
}

// Round-trips text through code page 1252, then checks the failures: characters a code page cannot
// hold, a code page number that does not exist, and empty input.
void CodePageConversions(Workspace& workspace, Checker& check) {
    SystemInfo& system = workspace.platform.system;
    const Result<std::string> western = system.EncodeCodePage(1252, u"caf\u00E9 \u20AC");
    // The encoded bytes must match the literal exactly, and decoding that same literal must give
    // back the original text, so both directions agree.
    if (check.Succeeded(western, "encode in 1252")) check.Equal(*western, std::string("caf\xE9 \x80"), "the bytes");
    const Result<Text> decoded = system.DecodeCodePage(1252, "caf\xE9 \x80");
    if (check.Succeeded(decoded, "decode from 1252")) check.Equal(*decoded, Text(u"caf\u00E9 \u20AC"), "the text");
    // Encoding must fail with kNoUnicodeTranslation instead of putting another character in its
    // place.
    check.FailsWith(system.EncodeCodePage(20127, u"caf\u00E9"), system_error::kNoUnicodeTranslation,
                    "a character ASCII lacks, with no look-alike");
    check.FailsWith(system.EncodeCodePage(28591, u"\u20AC"), system_error::kNoUnicodeTranslation,
                    "a character Latin-1 lacks");
    // A code page number that does not exist fails with kInvalidParameter, not with a translation
    // error.
    check.FailsWith(system.DecodeCodePage(99999, "x"), system_error::kInvalidParameter, "a code page that does not exist");
    const Result<std::string> empty = system.EncodeCodePage(1252, u"");
    // Empty input succeeds with empty output rather than failing.
    if (check.Succeeded(empty, "encode nothing")) check.Equal(*empty, std::string(), "no bytes");
}

// Runs a program that was never written to the workspace folder, which must fail with
// kFileNotFound instead of returning a number. It also checks that trimming the working set
// succeeds.
void ProgramsThatCannotStartFail(Workspace& workspace, Checker& check) {
    Result<uint32_t> run = workspace.platform.processes.RunAndWait(workspace.folder + u"missing.exe", u"");
    check.FailsWith(run, system_error::kFileNotFound, "start a missing program");
    check.Succeeded(workspace.platform.processes.TrimWorkingSet(), "trim the working set");
}

// Checks shell execution, direct creation and ending a process, each against a target that is not
// there, plus a process listing whose names must be bare.
void ProgramLaunchesThatCannotStartFail(Workspace& workspace, Checker& check) {
    Processes& processes = workspace.platform.processes;
    const Text missing = workspace.folder + u"missing.exe";
    check.FailsWith(processes.ShellExecute({u"open", missing, u"", workspace.folder, true}), system_error::kFileNotFound,
                    "shell-execute a missing program");
    // The command line quotes the missing path and carries extra arguments, and the failure must
    // still be kFileNotFound.
    check.FailsWith(processes.CreateProgram({missing, u"\"" + missing + u"\" a & b", u"", ShowMode::Hidden, {}}),
                    system_error::kFileNotFound, "create a missing program");
    // Ending an id that belongs to no process fails with kInvalidParameter.
    check.FailsWith(processes.EndProcess(0xFFFFFFF0u, 10), system_error::kInvalidParameter,
                    "end a process that does not exist");
    // Every listed executable must be a bare name with no backslash. An empty list runs no check
    // in this loop.
    const Result<std::vector<Processes::RunningProcess>> running = processes.ListProcesses();
    if (check.Succeeded(running, "list the running processes"))
        for (const Processes::RunningProcess& process : *running)
            check.Check(process.executable.find(u'\\') == Text::npos, "a process name carries no folder");
}

constexpr uint32_t kServiceDoesNotExist = 1060;

// Checks facts of the running machine against loose bounds: a version floor, non-empty folder and
// name strings, an architecture from a fixed set, memory above zero, and the name of language
// 1033.
void FactsOfThisMachine(Workspace& workspace, Checker& check) {
    MachineQueries& machine = workspace.platform.machine;
    const VersionRecord version = machine.Version();
    check.Check(version.nt_family && version.major >= 5, "an NT-family Windows of version 5 or later");
    check.Check(!machine.SystemFolder().empty(), "a system folder");
    check.Check(!machine.WindowsFolder().empty(), "a Windows folder");
    check.Check(!machine.ComputerName().empty(), "a computer name");
    check.Check(!machine.UserName().empty(), "a user name");
    const Text architecture = machine.NativeArchitecture();
    // The native architecture must be one of four upper-case tokens.
    check.Check(architecture == u"X86" || architecture == u"AMD64" || architecture == u"IA64" ||
                    architecture == u"UNKNOWN",
                "an architecture token");
    check.Check(machine.PhysicalMemoryLegacy() > 0, "memory from the older call");
    const Result<Text> english = machine.LanguageName(1033);
    // A prefix test, so a longer display name that starts with "English" also passes.
    if (check.Succeeded(english, "the name of language 1033"))
        check.Check(english->starts_with(u"English"), "language 1033 is English");
    // Only the failure is checked, not its code.
    check.Check(!machine.FileLanguage(workspace.folder + u"missing.exe").ok(), "a missing file has no language");
    check.FailsWith(machine.ServiceState(u"", u"QuorvaneNoSuchService"), kServiceDoesNotExist,
                    "the state of a service that does not exist");
    // The guest probes end normally on a machine that is no such guest, the processor's
    // exception caught.
    check.Check(!machine.VirtualPcGuest(), "not a Virtual PC guest");
}

// Loading a library that is not there must fail with the code kModuleNotFound.
void LibrariesThatCannotLoadFail(Workspace& workspace, Checker& check) {
    check.FailsWith(workspace.platform.libraries.LoadPlugin(workspace.folder + u"missing.dll"), kModuleNotFound,
                    "load a missing library");
}

// ---- archive library ----

constexpr uint32_t kCannotOpen = 1002;
// These codes come from the archive library, not the system. ArchiveFailuresCarryTheLibraryCode
// checks that through the error's source.
constexpr uint32_t kWrongPassword = 1003;

// Packs two freshly written files, lists and tests the archive, and extracts one entry into a new
// folder. It then deletes the other entry from the archive and lists again.
void ArchivesArePackedListedAndUnpacked(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    ArchiveLibrary& archives = workspace.platform.archives;
    const Text& folder = workspace.folder;
    check.Succeeded(files.WriteWholeFile(folder + u"one.txt", "first file"), "write");
    check.Succeeded(files.WriteWholeFile(folder + u"two.txt", "second"), "write");
    const Text archive = folder + u"packed.7z";
    // Files are passed with full paths, while the listing below expects bare names.
    check.Succeeded(archives.Create(archive, 5, {folder + u"one.txt", folder + u"two.txt"}, {}, 0, u"", u"", nullptr),
                    "pack");
    check.Check(files.FileExists(archive), "the archive exists");
    const Result<std::vector<Text>> names = archives.List(archive, u"");
    if (check.Succeeded(names, "list")) {
        std::vector<Text> sorted = *names;
        // Listing order is not part of the contract, so the names are sorted before the
        // comparison.
        std::sort(sorted.begin(), sorted.end());
        check.Equal(sorted, std::vector<Text>{u"one.txt", u"two.txt"}, "the entries");
    }
    check.Succeeded(archives.Test(archive, u"", nullptr), "test");
    check.Succeeded(files.CreateFolder(folder + u"out"), "create the output folder");
    // Only two.txt is named, so one.txt must not appear in the output folder.
    check.Succeeded(archives.Extract(archive, folder + u"out\\", {u"two.txt"}, true, u"", true, nullptr),
                    "extract one entry");
    check.Equal(files.ReadWholeFile(folder + u"out\\two.txt").value_or("?"), std::string("second"), "its bytes");
    check.Check(!files.FileExists(folder + u"out\\one.txt"), "the other entry stays packed");
    check.Succeeded(archives.Delete(archive, {u"one.txt"}, u"", nullptr), "delete an entry");
    const Result<std::vector<Text>> left = archives.List(archive, u"");
    // A single entry is left, so this listing is compared without sorting.
    if (check.Succeeded(left, "list again")) check.Equal(*left, std::vector<Text>{u"two.txt"}, "one entry left");
}

// A missing archive fails with kCannotOpen coming from the library. An archive with encrypted
// names cannot even be listed without the right password.
void ArchiveFailuresCarryTheLibraryCode(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    ArchiveLibrary& archives = workspace.platform.archives;
    const Text& folder = workspace.folder;
    const Result<std::vector<Text>> missing = archives.List(folder + u"missing.7z", u"");
    check.FailsWith(missing, kCannotOpen, "list a missing archive");
    // !missing comes first, so error() is only read on a failure.
    check.Check(!missing && missing.error().source == ErrorSource::Archive, "a library code, not a system code");
    check.FailsWith(archives.Test(folder + u"missing.7z", u"", nullptr), kCannotOpen, "test a missing archive");
    check.Succeeded(files.WriteWholeFile(folder + u"secret.txt", "hidden"), "write");
    const Text archive = folder + u"locked.7z";
    // The archive is packed with encrypted names, so listing it needs the password, and a wrong
    // one already fails at List.
    check.Succeeded(archives.Create(archive, 5, {folder + u"secret.txt"}, {}, 0, u"-mhe=on", u"right", nullptr),
                    "pack with a password and encrypted names");
    check.FailsWith(archives.List(archive, u"wrong"), kWrongPassword, "list with the wrong password");
    const Result<std::vector<Text>> listed = archives.List(archive, u"right");
    if (check.Succeeded(listed, "list with the password")) check.Equal(*listed, std::vector<Text>{u"secret.txt"}, "it");
}

}  // namespace

// A product code that no installer ever registered.
void UnknownProductsAreNotInstalled(Workspace& workspace, Checker& check) {
    MachineQueries& machine = workspace.platform.machine;
    const Text product = u"{5C0FFEE0-0000-4000-8000-0000000DEAD1}";
    // A state of -1 reports a product that is not installed, and asking for its package code must
    // fail.
    check.Equal(machine.InstalledProductState(product), int32_t{-1}, "the state of an unknown product");
    check.Check(!machine.InstalledPackageCode(product).ok(), "an unknown product has no package code");
}

// Pairs each name, prefixed with the port it checks, with its function.
// UnknownProductsAreNotInstalled is defined outside the anonymous namespace, while the others are
// inside it.
std::vector<Contract> SystemContracts() {
    return {
        {"SystemInfo.FoldersAndEnvironment", FoldersAndEnvironment},
        {"SystemInfo.CodePageConversions", CodePageConversions},
        {"Processes.ProgramsThatCannotStartFail", ProgramsThatCannotStartFail},
        {"Processes.ProgramLaunchesThatCannotStartFail", ProgramLaunchesThatCannotStartFail},
        {"MachineQueries.FactsOfThisMachine", FactsOfThisMachine},
        {"MachineQueries.UnknownProductsAreNotInstalled", UnknownProductsAreNotInstalled},
        {"Libraries.LibrariesThatCannotLoadFail", LibrariesThatCannotLoadFail},
    };
}

// The archive contracts are kept in a list apart from SystemContracts.
std::vector<Contract> ArchiveContracts() {
    return {
        {"ArchiveLibrary.ArchivesArePackedListedAndUnpacked", ArchivesArePackedListedAndUnpacked},
        {"ArchiveLibrary.ArchiveFailuresCarryTheLibraryCode", ArchiveFailuresCarryTheLibraryCode},
    };
}

}  // namespace zev::contract
