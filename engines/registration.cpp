#include "engines/registration.h"

#include <algorithm>

#include "engines/native_log.h"
#include "engines/restart_schedule.h"
#include "interpreter/parameter_forms.h"
#include "media/component_model.h"
#include "platform/access_list.h"
#include "script/variable_manager.h"

namespace zev {

namespace {

constexpr int32_t kCommonApplicationData = 0x23;  // CSIDL_COMMON_APPDATA
constexpr char16_t kSwidNamespace[] = u"http://standards.iso.org/iso/19770/-2/2009/schema.xsd";
// The cached copies are compared with their originals in blocks of this size.
constexpr size_t kCacheCompareBlock = 1 << 20;

void LogFailure(RunContext& context, TextView what, const Status& status) {
    if (status) return;
    context.log.Write(u"      < " + Text(what) + u": " + status.error().message + u" >");
}

uint32_t NumberOrZero(TextView text) {
    if (text.empty() || text.size() > 9) return 0;
    uint32_t number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return 0;
        number = number * 10 + static_cast<uint32_t>(c - u'0');
    }
    return number;
}

std::vector<Text> VersionParts(TextView version) {
    std::vector<Text> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = version.find(u'.', start);
        parts.emplace_back(version.substr(start, dot == TextView::npos ? TextView::npos : dot - start));
        if (dot == TextView::npos) break;
        start = dot + 1;
    }
    return parts;
}

Text XmlText(TextView text) {
    Text out;
    for (char16_t c : text) {
        if (c == u'&') out += u"&amp;";
        else if (c == u'<') out += u"&lt;";
        else if (c == u'>') out += u"&gt;";
        else out += c;
    }
    return out;
}

bool IsWindows9x(RunContext& context) {
    return !context.platform.system.Version().nt_family;
}

SwidTagFacts SwidFactsOf(RunContext& context) {
    SwidTagFacts facts;
    context.script.FindCompileTimeVariable(u"SWID", facts.registration_id);
    TVariableManager& variables = context.variables;
    facts.title = variables.ValueOf(u"TITLE");
    facts.version = variables.ValueOf(u"VERSION");
    facts.company = variables.ValueOf(u"COMPANY");
    facts.entitlement_required = IsTrue(variables.ValueOf(u"SWID_ENTITLEMENT"));
    return facts;
}

Text TargetFolder(RunContext& context) {
    return CleanedPath(context.variables, context.variables.ValueOf(u"TARGETDIR"));
}

// The two folders of the tags, each with a trailing backslash.
std::vector<Text> SwidFolders(RunContext& context, const SwidTagFacts& facts) {
    std::vector<Text> folders;
    const Text target = TargetFolder(context);
    if (!target.empty()) folders.push_back(WithTrailingBackslash(target));
    const Text common = context.platform.machine.SpecialFolder(kCommonApplicationData);
    if (!common.empty()) folders.push_back(WithTrailingBackslash(common) + facts.registration_id + u"\\");
    return folders;
}

void DeleteKeyTree(RunContext& context, RegistryRoot root, TextView key) {
    Registry& registry = context.platform.registry;
    if (!registry.ProbeKey(kRegistrationView, root, key)) return;
    LogFailure(context, u"The key " + Text(key) + u" could not be deleted",
               registry.DeleteKeyTree(kRegistrationView, root, key));
}

// Deletes key and then its parents up to the last one given, each only while it holds
// neither values nor subkeys.
void DeleteEmptyKeys(RunContext& context, RegistryRoot root, const std::vector<Text>& keys) {
    Registry& registry = context.platform.registry;
    for (const Text& key : keys) {
        Result<std::vector<Text>> subkeys = registry.ListSubkeys(kRegistrationView, root, key);
        // A key that is gone already (an earlier run was stopped half-way) leaves its
        // parent to be looked at.
        if (!subkeys && subkeys.error().NotFound()) continue;
        Result<std::vector<Text>> values = registry.ListValues(kRegistrationView, root, key);
        if (!subkeys || !values || !subkeys->empty() || !values->empty()) return;
        if (!registry.DeleteKey(kRegistrationView, root, key)) return;
    }
}

bool OwnerIsTrusted(RunContext& context, TextView owner) {
    if (owner == u"BA" || owner == u"SY" || owner == u"S-1-5-32-544" || owner == u"S-1-5-18") return true;
    // An administrator that made the folder may own it itself.
    if (!context.platform.system.IsAdministrator()) return false;
    Result<Text> account = context.platform.security.CurrentAccount();
    return account.ok() && *account == owner;
}

// True when the folder's owner and access list are those a per-machine cache folder is
// made with.
bool HoldsCacheFolderAccess(RunContext& context, TextView folder) {
    Result<Text> read = context.platform.security.ReadFileSecurity(folder);
    if (!read) return false;
    Result<SecurityDescriptorParts> now = ParseSecurityDescriptor(*read);
    Result<SecurityDescriptorParts> wanted = ParseSecurityDescriptor(AdministratorsOnlyWriteFolderDescriptor());
    if (!now || !wanted) return false;
    return OwnerIsTrusted(context, now->owner) && now->Protected() && now->entries == wanted->entries;
}

// The owner and list of a per-machine cache folder put on an existing folder, and the
// explicit lists of what is directly inside dropped, so that everything there takes the
// folder's list. A volume that does not keep what was written keeps no lists of the files
// inside either: they are left alone (each would cost a read and a write of its security
// for nothing, in every install).
Status ResetCacheFolderAccess(RunContext& context, TextView folder) {
    AccessControl& security = context.platform.security;
    const Text descriptor = u"O:BA" + AdministratorsOnlyWriteFolderDescriptor();
    if (Status written = security.WriteFileSecurity(folder, descriptor); !written) return written;
    if (!HoldsCacheFolderAccess(context, folder)) {
        context.log.Write(u"      < The volume of " + Text(folder) +
                          u" keeps no access lists; the files inside are left as they are >");
        return Status::Success();
    }
    Result<std::vector<FileSystem::FolderEntry>> entries = context.platform.files.ListFolder(folder);
    if (!entries) return StatusOf(entries);
    Status last = Status::Success();
    for (const FileSystem::FolderEntry& entry : *entries) {
        Status reset = security.WriteFileSecurity(WithTrailingBackslash(folder) + entry.name, u"O:BAD:");
        if (!reset) last = reset;
    }
    return last;
}

// True when the copy at `to` holds the bytes of `from`: the same size and modification
// time (a copy keeps the source's), then the same content block by block. The content is
// compared too: a size and a time are easily given to other bytes, and a cached engine
// is what later maintenance and removal run.
bool HoldsSameCopy(FileSystem& files, TextView from, TextView to) {
    const Result<uint64_t> size = files.FileSize(from);
    const Result<uint64_t> copy_size = files.FileSize(to);
    if (!size || !copy_size || *size != *copy_size) return false;
    const Result<uint64_t> time = files.ModificationTime(from);
    const Result<uint64_t> copy_time = files.ModificationTime(to);
    if (!time || !copy_time || *time != *copy_time) return false;
    for (uint64_t offset = 0; offset < *size; offset += kCacheCompareBlock) {
        const Result<std::string> original = files.ReadFileRange(from, offset, kCacheCompareBlock);
        const Result<std::string> copy = files.ReadFileRange(to, offset, kCacheCompareBlock);
        // A file that changed its size meanwhile reads short: no match.
        if (!original || !copy || original->empty() || *original != *copy) return false;
    }
    return true;
}

void CopyIntoCache(RunContext& context, TextView from, TextView to) {
    FileSystem& files = context.platform.files;
    if (!files.FileExists(from)) return;
    if (EqualsNoCase(from, to)) return;  // the engine runs from its cache already
    // A repair or another install of the same build finds its copy in place: nothing to
    // write (and no new program file for a scanner to look at again).
    if (files.FileExists(to) && HoldsSameCopy(files, from, to)) return;
    // The engine's own block copy: one pass with a buffer that holds a small file whole,
    // the source's time kept, normal attributes (also over a read-only or hidden copy);
    // cheaper than the system's copy, which also carries attributes and streams over.
    LogFailure(context, u"The file " + Text(from) + u" could not be copied to " + Text(to),
               files.CopyFileWithProgress(from, to, nullptr));
}

void WriteCacheFile(RunContext& context, TextView path, std::string_view bytes) {
    FileSystem& files = context.platform.files;
    if (files.FileExists(path))
        LogFailure(context, u"The attributes of " + Text(path) + u" could not be reset", files.SetNormalAttributes(path));
    LogFailure(context, u"The file " + Text(path) + u" could not be written", files.WriteWholeFile(path, bytes));
}

}  // namespace

MajorMinor MajorMinorOf(TextView version) {
    const std::vector<Text> parts = VersionParts(version);
    MajorMinor numbers;
    numbers.major = NumberOrZero(parts[0]);
    if (parts.size() > 1) numbers.minor = NumberOrZero(parts[1]);
    return numbers;
}

RegistryRoot RegistrationRoot(RunContext& context) {
    return IsTrue(context.variables.ValueOf(u"ALLUSERS")) || IsWindows9x(context) ? RegistryRoot::LocalMachine
                                                                                   : RegistryRoot::CurrentUser;
}

std::vector<Text> SwidTagLines(const SwidTagFacts& facts) {
    const Text regid = XmlText(facts.registration_id);
    const Text company = XmlText(facts.company);
    const Text title = XmlText(facts.title);
    std::vector<Text> lines = {
        u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
        u"<swid:software_identification_tag xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:swid=\"" +
            Text(kSwidNamespace) +
            u"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" +
            Text(kSwidNamespace) + u" software_identification_tag.xsd\">",
        u"  <swid:entitlement_required_indicator>" + Text(facts.entitlement_required ? u"true" : u"false") +
            u"</swid:entitlement_required_indicator>",
        u"  <swid:product_title>" + title + u"</swid:product_title>",
        u"  <swid:product_version>",
        u"    <swid:name>" + XmlText(facts.version) + u"</swid:name>",
        u"    <swid:numeric>",
    };
    const std::vector<Text> parts = VersionParts(facts.version);
    static constexpr const char16_t* kNumbers[] = {u"major", u"minor", u"build", u"review"};
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t number = i < parts.size() ? NumberOrZero(parts[i]) : 0;
        lines.push_back(u"      <swid:" + Text(kNumbers[i]) + u">" + FromInt(static_cast<int64_t>(number)) + u"</swid:" + kNumbers[i] + u">");
    }
    lines.insert(lines.end(), {
        u"    </swid:numeric>",
        u"  </swid:product_version>",
        u"  <swid:software_creator>",
        u"    <swid:name>" + company + u"</swid:name>",
        u"    <swid:regid>" + regid + u"</swid:regid>",
        u"  </swid:software_creator>",
        u"  <swid:software_licensor>",
        u"    <swid:name>" + company + u"</swid:name>",
        u"    <swid:regid>" + regid + u"</swid:regid>",
        u"  </swid:software_licensor>",
        u"  <swid:software_id>",
        u"    <swid:unique_id>" + title + u"</swid:unique_id>",
        u"    <swid:tag_creator_regid>" + regid + u"</swid:tag_creator_regid>",
        u"  </swid:software_id>",
        u"  <swid:tag_creator>",
        u"    <swid:name>" + company + u"</swid:name>",
        u"    <swid:regid>" + regid + u"</swid:regid>",
        u"  </swid:tag_creator>",
        u"</swid:software_identification_tag>",
    });
    return lines;
}

std::string SwidTagFile(const SwidTagFacts& facts) {
    std::string bytes;
    for (const Text& line : SwidTagLines(facts)) bytes += ToUtf8(line) + "\r\n";
    return bytes;
}

Text SwidTagName(const SwidTagFacts& facts) {
    return facts.registration_id + u"_" + facts.title + u".swidtag";
}

PinRecord ReadPinRecord(TextView line) {
    PinRecord record;
    const size_t first = line.find(u'|');
    record.shortcut = Text(line.substr(0, first));
    if (first == TextView::npos) return record;
    const size_t second = line.find(u'|', first + 1);
    record.flags = Text(line.substr(first + 1, second == TextView::npos ? TextView::npos : second - first - 1));
    if (second != TextView::npos) record.target = Text(line.substr(second + 1));
    return record;
}

std::vector<PinSurface> PinSurfacesOf(TextView flags, const OsVersion& version) {
    const uint32_t level = version.nt_family ? version.major * 100 + version.minor : 0;
    std::vector<PinSurface> surfaces;
    if (flags.find(u'7') != TextView::npos && level >= 601) surfaces.push_back(PinSurface::Taskbar);
    if (flags.find(u'8') != TextView::npos && level >= 602 && level < 1000) surfaces.push_back(PinSurface::StartScreen);
    if ((flags.find(u'X') != TextView::npos || flags.find(u'x') != TextView::npos) && level >= 1000)
        surfaces.push_back(PinSurface::StartMenu);
    return surfaces;
}

void UnpinPrevious(RunContext& context, const std::vector<Text>& previous, const std::vector<Text>& current) {
    const OsVersion version = context.platform.system.Version();
    for (const Text& line : previous) {
        const PinRecord record = ReadPinRecord(line);
        if (record.shortcut.empty()) continue;
        std::vector<PinSurface> wanted;
        for (const Text& other : current) {
            const PinRecord now = ReadPinRecord(other);
            if (!EqualsNoCase(now.shortcut, record.shortcut)) continue;
            for (PinSurface surface : PinSurfacesOf(now.flags, version)) wanted.push_back(surface);
        }
        for (PinSurface surface : PinSurfacesOf(record.flags, version)) {
            if (std::find(wanted.begin(), wanted.end(), surface) != wanted.end()) continue;
            LogFailure(context, u"The pin of " + record.shortcut + u" could not be taken away",
                       context.platform.shell_links.ChangePin(record.shortcut, surface, false));
        }
    }
}

void PinCurrent(RunContext& context, const std::vector<Text>& current) {
    const OsVersion version = context.platform.system.Version();
    for (const Text& line : current) {
        const PinRecord record = ReadPinRecord(line);
        if (record.shortcut.empty() || record.flags.empty()) continue;
        for (PinSurface surface : PinSurfacesOf(record.flags, version))
            LogFailure(context, u"The shortcut " + record.shortcut + u" could not be pinned",
                       context.platform.shell_links.ChangePin(record.shortcut, surface, true));
    }
}

Status PrepareCacheFolder(RunContext& context, TextView folder, bool per_machine) {
    FileSystem& files = context.platform.files;
    const Text path = WithoutTrailingBackslash(folder);
    if (!per_machine) return files.CreateFolderTree(path);
    if (files.FolderExists(path)) {
        if (HoldsCacheFolderAccess(context, path)) return Status::Success();
        context.log.Write(u"      < The cache folder " + path +
                          u" existed with another owner or access list; both are reset before it is used >");
        return ResetCacheFolderAccess(context, path);
    }
    const Text parent = FolderOfPath(path);
    if (!parent.empty())
        if (Status made = files.CreateFolderTree(parent); !made) return made;
    return context.platform.security.CreateSecuredFolder(path, AdministratorsOnlyWriteFolderDescriptor());
}

void FillCacheFolder(RunContext& context, TextView folder, const CacheFiles& cache) {
    FileSystem& files = context.platform.files;
    TVariableManager& variables = context.variables;
    const Text to = WithTrailingBackslash(folder);
    const RunFolders& run = context.folders;
    const Text base = run.setup_name;
    const Text exe_name = FileNameOf(run.executable_path);
    const Text product = variables.ValueOf(u"PRODUCTCODE");

    if (context.script.Product().media_mode == 2 && !product.empty()) WriteCacheFile(context, to + product, "");
    CopyIntoCache(context, run.executable_path, to + exe_name);
    const Text package = !context.package_path.empty() && files.FileExists(context.package_path)
                             ? context.package_path
                             : run.executable_folder + base + u".msi";
    CopyIntoCache(context, package, to + base + u".msi");
    CopyIntoCache(context, run.executable_folder + base + u".res", to + base + u".res");
    CopyIntoCache(context, run.executable_folder + u"zev.lib", to + u"zev.lib");
    CopyIntoCache(context, run.executable_folder + u"setup.bmp", to + u"setup.bmp");

    const Text state = to + base + u".dat";
    if (files.FileExists(state))
        LogFailure(context, u"The attributes of " + state + u" could not be reset", files.SetNormalAttributes(state));
    LogFailure(context, u"The state file " + state + u" could not be written", SaveStateFull(context, state, false));
    WriteCacheFile(context, to + base + u".par", cache.parameters);
    WriteCacheFile(context, to + base + u".lnk", cache.pins);
    const Text language = to + base + u".lan";
    if (!cache.language.empty()) {
        WriteCacheFile(context, language, ToUtf8(cache.language) + "\r\n");
    } else if (files.FileExists(language)) {
        LogFailure(context, u"The file " + language + u" could not be deleted", files.DeleteFile(language));
    }
    WriteCacheFile(context, to + u"instance.dat",
                   ToUtf8(product + u"\r\n" + variables.ValueOf(u"REVISIONCODE") + u"\r\n" +
                          variables.ValueOf(u"TITLE") + u"\r\n"));
}

Text FreeRemovalName(FileSystem& files, TextView folder) {
    const Text base = WithoutTrailingBackslash(folder);
    for (int64_t n = 0;; ++n) {
        const Text name = base + u"~" + FromInt(n);
        if (!files.FolderExists(name) && !files.FileExists(name)) return name;
    }
}

Text RemoveCacheFolder(RunContext& context, TextView folder) {
    FileSystem& files = context.platform.files;
    const Text path = WithoutTrailingBackslash(folder);
    if (!files.FolderExists(path)) return {};
    IgnoreResult(files.DeleteFolderContents(path), "what stays is taken care of below");
    if (files.RemoveEmptyFolder(path)) return {};
    const Text exe_name = FileNameOf(context.folders.executable_path);
    Text left = FreeRemovalName(files, path);
    if (Status renamed = files.MoveFile(path, left); !renamed) {
        LogFailure(context, u"The cache folder " + path + u" could not be renamed", renamed);
        left = path;
    }
    for (const Text& file : {left + u"\\" + exe_name, left + u"\\zev.lib"})
        if (files.FileExists(file))
            LogFailure(context, u"The file " + file + u" could not be scheduled for deletion",
                       ScheduleAtRestart(context.platform, file, u""));
    LogFailure(context, u"The folder " + left + u" could not be scheduled for deletion",
               ScheduleAtRestart(context.platform, left, u""));
    context.log.Write(u"      < The cache folder is in use; " + left + u" goes at the next restart >");
    return left;
}

void RegisterProduct(RunContext& context, TextView cache_folder) {
    TVariableManager& variables = context.variables;
    Registry& registry = context.platform.registry;
    FileSystem& files = context.platform.files;
    const Text title = variables.ValueOf(u"TITLE");
    const Text product = variables.ValueOf(u"PRODUCTCODE");
    const Text folder = WithTrailingBackslash(cache_folder);
    const Text engine = folder + FileNameOf(context.folders.executable_path);
    const RegistryRoot root = RegistrationRoot(context);
    const ProductValues& info = context.script.Product();
    const MajorMinor version = MajorMinorOf(info.display_version);

    const SwidTagFacts swid = SwidFactsOf(context);
    if (!swid.registration_id.empty() && !swid.title.empty()) {
        const std::vector<Text> folders = SwidFolders(context, swid);
        bool ready = folders.size() == 2;
        for (const Text& tag_folder : folders)
            if (Status made = files.CreateFolderTree(tag_folder); !made) {
                LogFailure(context, u"The folder " + tag_folder + u" could not be created", made);
                ready = false;
            }
        if (ready)
            for (const Text& tag_folder : folders)
                WriteCacheFile(context, tag_folder + SwidTagName(swid), SwidTagFile(swid));
    }

    auto write = [&](RegistryRoot where, const Text& key, TextView name, const RegistryValue& value) {
        LogFailure(context, u"The value " + key + u"\\" + Text(name) + u" could not be written",
                   registry.WriteValue(kRegistrationView, where, key, name, value));
    };
    if (!title.empty()) {
        const Text key = kUninstallKeyPrefix + title;
        write(root, key, u"DisplayIcon", RegistryValue::String(engine));
        write(root, key, u"DisplayName", RegistryValue::String(title));
        write(root, key, u"UninstallString", RegistryValue::String(u"\"" + engine + u"\"" + kUninstallArguments));
        write(root, key, u"ModifyPath", RegistryValue::String(engine));
        write(root, key, u"Publisher", RegistryValue::String(info.publisher));
        write(root, key, u"Contact", RegistryValue::String(info.contact));
        write(root, key, u"HelpLink", RegistryValue::String(info.help_link));
        write(root, key, u"URLUpdateInfo", RegistryValue::String(info.update_url));
        write(root, key, u"Comments", RegistryValue::String(info.comments));
        write(root, key, u"DisplayVersion", RegistryValue::String(info.display_version));
        write(root, key, u"VersionMajor", RegistryValue::Dword(version.major));
        write(root, key, u"VersionMinor", RegistryValue::Dword(version.minor));
        write(root, key, u"InstallLocation", RegistryValue::String(TargetFolder(context)));
    }
    if (product.empty()) return;
    const OsVersion os = context.platform.system.Version();
    if (os.nt_family && os.major >= 5) {
        const Text package = FileNameOf(context.package_path);
        const size_t dot = package.find_last_of(u'.');
        const Text package_base = dot == Text::npos ? package : package.substr(0, dot);
        write(root, kUninstallKeyPrefix + product, u"UninstallString",
              RegistryValue::String(folder + package_base + u".exe"));
    }
    const Text ident = kIdentCacheKey + product;
    write(root, ident, u"VersionMajor", RegistryValue::Dword(version.major));
    write(root, ident, u"VersionMinor", RegistryValue::Dword(version.minor));
    write(root, ident, u"", RegistryValue::String(folder));
}

void UnregisterProduct(RunContext& context) {
    TVariableManager& variables = context.variables;
    FileSystem& files = context.platform.files;
    const Text title = variables.ValueOf(u"TITLE");
    const Text product = variables.ValueOf(u"PRODUCTCODE");

    const SwidTagFacts swid = SwidFactsOf(context);
    if (!swid.registration_id.empty() && !swid.title.empty()) {
        for (const Text& tag_folder : SwidFolders(context, swid)) {
            const Text tag = tag_folder + SwidTagName(swid);
            if (files.FileExists(tag)) LogFailure(context, u"The tag " + tag + u" could not be deleted", files.DeleteFile(tag));
            // Only an empty folder goes: the target folder may hold what others put there.
            if (files.FolderExists(tag_folder))
                IgnoreResult(files.RemoveEmptyFolder(WithoutTrailingBackslash(tag_folder)), "a folder still in use stays");
        }
    }
    for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
        if (!title.empty()) DeleteKeyTree(context, root, kUninstallKeyPrefix + title);
        if (product.empty()) continue;
        DeleteKeyTree(context, root, kUninstallKeyPrefix + product);
        DeleteKeyTree(context, root, kIdentCacheKey + product);
        DeleteEmptyKeys(context, root,
                        {u"SOFTWARE\\Delvenor\\Quorvane\\Ident.Cache", u"SOFTWARE\\Delvenor\\Quorvane",
                         u"SOFTWARE\\Delvenor"});
    }
}

void DeleteForeignLogs(FileSystem& files, TextView logging, TextView old_log) {
    const Text folder = FolderOfPath(logging);
    if (!EqualsNoCase(folder, FolderOfPath(old_log))) {
        DeleteNativeLogs(files, logging);
        return;
    }
    if (folder.empty() || !files.FolderExists(folder)) return;
    // The whole folder goes only when it is an engine cache folder: a log base that
    // names any other folder must not take that folder's other contents with it.
    if (!files.FileExists(folder + u"\\instance.dat") && !files.FileExists(folder + u"\\zev.lib")) {
        DeleteNativeLogs(files, logging);
        return;
    }
    IgnoreResult(files.DeleteFolderContents(folder), "a file that stays keeps its folder too");
    IgnoreResult(files.RemoveEmptyFolder(folder), "a folder still in use stays");
}

}  // namespace zev
