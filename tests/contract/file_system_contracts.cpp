// What the file system port does, as Windows does it.
#include <algorithm>
#include <memory>

#include "tests/contract/contract.h"

namespace zev::contract {

namespace {

constexpr uint32_t kFileExists = 80;  // CopyFile refusing to overwrite
// Expected when DirectoryEntryName is given a path that holds wildcard characters, as
// SearchesAndListings checks at its end.
constexpr uint32_t kInvalidName = 123;

// Keeps the entries of one kind, lowercased and sorted, so comparisons depend neither on case nor
// on listing order: "b.TXT", "a.txt" and the folder "sub" with folders false give {"a.txt",
// "b.txt"}.
std::vector<Text> Names(const std::vector<FileSystem::FoundEntry>& entries, bool folders) {
    std::vector<Text> names;
    for (const auto& entry : entries)
        if (entry.is_folder == folders) names.push_back(ToLower(entry.name));
    std::sort(names.begin(), names.end());
    return names;
}

void FilesAreWrittenReadAndAppended(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text path = workspace.folder + u"data.bin";
    // The length is passed explicitly because the literal holds a NUL; built from the pointer
    // alone, the string would stop at "one".
    const std::string bytes("one\0two\r\n", 9);
    // The written bytes include a NUL and a CR LF pair, so any text-mode translation or early stop
    // would show in the read-back comparison.
    check.Succeeded(files.WriteWholeFile(path, bytes), "write");
    check.Check(files.FileExists(path) && !files.FolderExists(path), "a file exists, no folder");
    Result<std::string> read = files.ReadWholeFile(path);
    if (check.Succeeded(read, "read")) check.Equal(*read, bytes, "the bytes written");
    check.Succeeded(files.AppendToFile(path, "three"), "append");
    read = files.ReadWholeFile(path);
    if (check.Succeeded(read, "read again")) check.Equal(*read, bytes + "three", "appended at the end");
    const Result<uint64_t> size = files.FileSize(path);
    // The 9 bytes written plus the 5 of "three" give 14.
    if (check.Succeeded(size, "size")) check.Equal(*size, uint64_t{14}, "the size");
    // The new content is shorter than the old, so a write that did not cut the file would leave
    // old bytes behind and fail the next comparison.
    check.Succeeded(files.WriteWholeFile(path, "new"), "write over");
    read = files.ReadWholeFile(path);
    if (check.Succeeded(read, "read the replacement")) check.Equal(*read, std::string("new"), "replaced, not merged");
    const Text appended = workspace.folder + u"appended.txt";
    // Appending to a name that does not exist creates the file rather than failing.
    check.Succeeded(files.AppendToFile(appended, "first"), "append to a missing file");
    read = files.ReadWholeFile(appended);
    if (check.Succeeded(read, "read it")) check.Equal(*read, std::string("first"), "the file was created");
    const Text empty = workspace.folder + u"empty.txt";
    check.Succeeded(files.WriteWholeFile(empty, ""), "write an empty file");
    read = files.ReadWholeFile(empty);
    if (check.Succeeded(read, "read an empty file")) check.Equal(*read, std::string(), "nothing");
}

void RangesAndTailsOfAFile(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text path = workspace.folder + u"range.bin";
    check.Succeeded(files.WriteWholeFile(path, "0123456789"), "write");
    // On the ten-byte file "0123456789", offset 2 with length 3 yields "234".
    Result<std::string> part = files.ReadFileRange(path, 2, 3);
    if (check.Succeeded(part, "range")) check.Equal(*part, std::string("234"), "three bytes from offset 2");
    // Offset 8 with length 10 asks for more than there is and yields only "89", not an error.
    part = files.ReadFileRange(path, 8, 10);
    if (check.Succeeded(part, "range past the end")) check.Equal(*part, std::string("89"), "what there is");
    // An offset beyond the end is a success with no bytes, unlike a missing file, which fails
    // below.
    part = files.ReadFileRange(path, 20, 4);
    if (check.Succeeded(part, "range beyond the end")) check.Equal(*part, std::string(), "nothing");
    // A tail starts at the given offset and runs to the end: offset 7 of the ten bytes gives
    // "789".
    part = files.ReadFileTail(path, 7);
    if (check.Succeeded(part, "tail")) check.Equal(*part, std::string("789"), "from offset 7 on");
    part = files.ReadFileTail(path, 12);
    if (check.Succeeded(part, "tail beyond the end")) check.Equal(*part, std::string(), "nothing");
    check.FailsWith(files.ReadFileRange(workspace.folder + u"missing.bin", 0, 4), system_error::kFileNotFound,
                    "range of a missing file");
}

void MissingFilesAndFoldersAreNotFound(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text missing = workspace.folder + u"missing.txt";
    // Its parent folder does not exist, which turns "file not found" into "path not found" for the
    // same operation.
    const Text in_missing_folder = workspace.folder + u"nowhere\\file.txt";
    check.Check(!files.FileExists(missing) && !files.FolderExists(missing), "nothing exists");
    check.FailsWith(files.ReadWholeFile(missing), system_error::kFileNotFound, "read a missing file");
    check.FailsWith(files.ReadWholeFile(in_missing_folder), system_error::kPathNotFound,
                    "read a file in a missing folder");
    check.FailsWith(files.FileSize(missing), system_error::kFileNotFound, "size of a missing file");
    check.FailsWith(files.DeleteFile(missing), system_error::kFileNotFound, "delete a missing file");
    check.FailsWith(files.WriteWholeFile(in_missing_folder, "x"), system_error::kPathNotFound,
                    "write into a missing folder");
    check.FailsWith(files.CopyFile(missing, workspace.folder + u"copy.txt", true), system_error::kFileNotFound,
                    "copy a missing file");
    check.FailsWith(files.MoveFile(missing, workspace.folder + u"moved.txt"), system_error::kFileNotFound,
                    "move a missing file");
    // The parent of "nowhere" exists, so a missing folder is reported as file not found, not path
    // not found.
    check.FailsWith(files.RemoveEmptyFolder(workspace.folder + u"nowhere"), system_error::kFileNotFound,
                    "remove a missing folder");
    check.FailsWith(files.DirectoryEntryName(missing), system_error::kFileNotFound, "entry name of a missing file");
    const Result<std::string> failed = files.ReadWholeFile(missing);
    // The failed result must fall under NotFound and not under AccessDenied, so callers can tell a
    // missing file from one they may not open.
    check.Check(!failed && failed.error().NotFound() && !failed.error().AccessDenied(),
                "a missing file is told apart from a denied one");
}

void FoldersAreCreatedAndRemoved(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text folder = workspace.folder + u"made";
    check.Succeeded(files.CreateFolder(folder), "create a folder");
    check.Check(files.FolderExists(folder) && !files.FileExists(folder), "a folder exists, no file");
    // A trailing backslash names the same folder.
    check.Check(files.FolderExists(folder + u"\\"), "named with a trailing backslash too");
    check.FailsWith(files.CreateFolder(folder), system_error::kAlreadyExists, "create an existing folder");
    // CreateFolder makes no parents: "a" is missing, so "a\b" fails.
    check.FailsWith(files.CreateFolder(workspace.folder + u"a\\b"), system_error::kPathNotFound,
                    "create a folder whose parent is missing");
    // The tree variant makes every missing parent and accepts a trailing backslash.
    check.Succeeded(files.CreateFolderTree(workspace.folder + u"a\\b\\c\\"), "create a folder with its parents");
    check.Check(files.FolderExists(workspace.folder + u"a\\b\\c"), "the folder exists");
    // A tree that already exists is a success, unlike CreateFolder on an existing folder.
    check.Succeeded(files.CreateFolderTree(workspace.folder + u"a\\b"), "create an existing folder tree");
    // Writing a file over a folder's name is reported as access denied, not as already exists.
    check.FailsWith(files.WriteWholeFile(folder, "x"), system_error::kAccessDenied, "write a file over a folder");
    check.FailsWith(files.DeleteFile(folder), system_error::kAccessDenied, "delete a folder as a file");
    check.Succeeded(files.WriteWholeFile(folder + u"\\inside.txt", "x"), "a file inside");
    // RemoveEmptyFolder does not delete contents; DeleteFolderContents below does, and it keeps
    // the folder itself.
    check.FailsWith(files.RemoveEmptyFolder(folder), system_error::kDirectoryNotEmpty,
                    "remove a folder that holds a file");
    check.Succeeded(files.DeleteFolderContents(workspace.folder + u"a"), "empty a folder tree");
    check.Check(files.FolderExists(workspace.folder + u"a") && !files.FolderExists(workspace.folder + u"a\\b"),
                "the folder stays, its contents go");
    check.Succeeded(files.DeleteFile(folder + u"\\inside.txt"), "delete the file");
    check.Succeeded(files.RemoveEmptyFolder(folder), "remove the empty folder");
    check.Check(!files.FolderExists(folder), "the folder is gone");
    // Creating the private folder a second time fails just as CreateFolder does.
    check.Succeeded(files.CreatePrivateFolder(workspace.folder + u"private"), "create a private folder");
    check.Check(files.FolderExists(workspace.folder + u"private"), "the private folder exists");
    check.FailsWith(files.CreatePrivateFolder(workspace.folder + u"private"), system_error::kAlreadyExists,
                    "create it again");
}

void CopiesMovesAndLinks(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text source = workspace.folder + u"source.txt";
    const Text target = workspace.folder + u"target.txt";
    check.Succeeded(files.WriteWholeFile(source, "source"), "write the source");
    check.Succeeded(files.WriteWholeFile(target, "target"), "write the target");
    // With overwrite false, an existing target makes the copy fail and leaves the target
    // unchanged.
    check.FailsWith(files.CopyFile(source, target, false), kFileExists, "copy over an existing file without overwrite");
    // value_or("?") turns a failed read into a mismatch in the comparison instead of skipping it.
    check.Equal(files.ReadWholeFile(target).value_or("?"), std::string("target"), "the target stays");
    check.Succeeded(files.CopyFile(source, target, true), "copy with overwrite");
    check.Equal(files.ReadWholeFile(target).value_or("?"), std::string("source"), "the target is replaced");
    const Text moved = workspace.folder + u"moved.txt";
    check.Succeeded(files.WriteWholeFile(moved, "old"), "write the move target");
    // MoveFile replaces an existing target, unlike the non-overwriting copy above.
    check.Succeeded(files.MoveFile(source, moved), "move over an existing file");
    check.Check(!files.FileExists(source), "the source is gone");
    check.Equal(files.ReadWholeFile(moved).value_or("?"), std::string("source"), "the moved bytes");
    const Text link = workspace.folder + u"link.txt";
    check.Succeeded(files.CreateHardLink(moved, link), "link");
    check.Equal(files.ReadWholeFile(link).value_or("?"), std::string("source"), "the link reads the file");
    // A name that is taken fails a hard link with the already-exists code, a different code from
    // the one CopyFile returns without overwrite.
    check.FailsWith(files.CreateHardLink(moved, link), system_error::kAlreadyExists, "link over an existing name");
    check.Succeeded(files.SetNormalAttributes(link), "attributes of an existing file");
    check.FailsWith(files.SetNormalAttributes(workspace.folder + u"missing.txt"), system_error::kFileNotFound,
                    "attributes of a missing file");
}

void FoldersAreRenamedWithTheirContents(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text from = workspace.folder + u"cache";
    const Text to = workspace.folder + u"cache~0";
    check.Succeeded(files.CreateFolder(from), "create the folder");
    check.Succeeded(files.CreateFolder(from + u"\\sub"), "create a folder inside");
    check.Succeeded(files.WriteWholeFile(from + u"\\sub\\a.txt", "a"), "write a file inside");
    // MoveFile renames a folder as well as a file, and the files below it go with it.
    check.Succeeded(files.MoveFile(from, to), "rename the folder");
    check.Check(!files.FolderExists(from), "the old name is gone");
    check.Equal(files.ReadWholeFile(to + u"\\sub\\a.txt").value_or("?"), std::string("a"), "the contents moved along");
    check.Succeeded(files.CreateFolder(from), "create the first name again");
    // Only the failure is checked, not its code: a folder is not moved onto an existing folder's
    // name.
    check.Check(!files.MoveFile(to, from), "a folder is not renamed onto an existing one");
    check.Check(files.FileExists(to + u"\\sub\\a.txt"), "and stays as it was");
}

void SearchesAndListings(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text& folder = workspace.folder;
    // The upper-case extension of "b.TXT" shows that patterns match without regard to case.
    for (const char16_t* name : {u"a.txt", u"b.TXT", u"c.log"})
        check.Succeeded(files.WriteWholeFile(folder + name, "x"), "write");
    check.Succeeded(files.CreateFolder(folder + u"sub"), "create a folder");
    Result<std::vector<FileSystem::FoundEntry>> found = files.FindEntries(folder + u"*.txt");
    if (check.Succeeded(found, "search *.txt")) {
        // "*.txt" finds "b.TXT" too; Names lowercases both, so the stored case does not matter
        // here.
        check.Equal(Names(*found, false), std::vector<Text>{u"a.txt", u"b.txt"}, "the matching files");
        check.Equal(Names(*found, true), std::vector<Text>{}, "no folders");
    }
    found = files.FindEntries(folder + u"*.*");
    if (check.Succeeded(found, "search *.*")) {
        check.Equal(Names(*found, false), std::vector<Text>{u"a.txt", u"b.txt", u"c.log"}, "every file");
        // A wildcard search leaves out the "." and ".." entries, so "sub" is the only folder.
        check.Equal(Names(*found, true), std::vector<Text>{u"sub"}, "the folder, without . and ..");
    }
    found = files.FindEntries(folder + u"?.log");
    // "?" matches exactly one character, so "c.log" matches.
    if (check.Succeeded(found, "search ?.log")) check.Equal(Names(*found, false), std::vector<Text>{u"c.log"}, "one");
    found = files.FindEntries(folder + u"*.none");
    // A pattern that matches nothing is a success with an empty list; only a missing folder is an
    // error.
    if (check.Succeeded(found, "a search that matches nothing")) check.Check(found->empty(), "nothing found");
    check.FailsWith(files.FindEntries(folder + u"nowhere\\*.*"), system_error::kPathNotFound,
                    "search a missing folder");
    const Result<std::vector<FileSystem::FolderEntry>> listed = files.ListFolder(folder);
    if (check.Succeeded(listed, "list the folder")) {
        std::vector<Text> names;
        // Folders get a trailing backslash so that files and folders can be told apart in one
        // sorted list.
        for (const auto& entry : *listed) names.push_back(ToLower(entry.name) + (entry.is_folder ? u"\\" : u""));
        std::sort(names.begin(), names.end());
        check.Equal(names, std::vector<Text>{u"a.txt", u"b.txt", u"c.log", u"sub\\"}, "files and folders");
    }
    check.FailsWith(files.ListFolder(folder + u"nowhere"), system_error::kPathNotFound, "list a missing folder");
    // Runs only when the workspace folder starts with a drive letter and a colon.
    if (folder.size() > 3 && folder[1] == u':') {
        // A drive's root lists like any folder: it holds the workspace's top folder.
        const Text top = folder.substr(3, folder.find(u'\\', 3) - 3);
        // Both "C:" and "C:\" are listed as the drive's root.
        for (const Text& root : {folder.substr(0, 2), folder.substr(0, 3)}) {
            const Result<std::vector<FileSystem::FolderEntry>> roots = files.ListFolder(root);
            if (check.Succeeded(roots, "list the drive's root"))
                check.Check(std::any_of(roots->begin(), roots->end(),
                                        [&](const FileSystem::FolderEntry& e) { return e.is_folder && EqualsNoCase(e.name, top); }),
                            "the workspace's top folder is in the root");
        }
    }
    // The path is given in upper case, yet the name comes back with the case it was stored in.
    const Result<Text> entry = files.DirectoryEntryName(ToUpper(folder) + u"B.TXT");
    if (check.Succeeded(entry, "entry name")) check.Equal(*entry, Text(u"b.TXT"), "the name as stored");
    check.FailsWith(files.DirectoryEntryName(folder + u"*.txt"), kInvalidName, "entry name of a pattern");
}

void PathsAndTemporaryFiles(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text& folder = workspace.folder;
    // "x" need not exist: "x\..\.\y.txt" resolves to folder + "y.txt" by text alone.
    const Result<Text> full = files.FullPathName(folder + u"x\\..\\.\\y.txt");
    if (check.Succeeded(full, "full path")) check.Equal(*full, folder + u"y.txt", "dots resolved");
    check.FailsWith(files.FullPathName(u""), system_error::kInvalidParameter, "full path of nothing");
    // Only the first three characters of the prefix are used, so "zevqq" gives a name that starts
    // with "zev".
    const Result<Text> temporary = files.CreateTemporaryFile(folder, u"zevqq");
    if (check.Succeeded(temporary, "temporary file")) {
        check.Check(StartsWithNoCase(*temporary, folder + u"zev"), "named with the first three prefix characters");
        check.Check(EndsWithNoCase(*temporary, u".tmp"), "ending in .tmp");
        check.Equal(files.ReadWholeFile(*temporary).value_or("?"), std::string(), "an empty file");
    }
    // A second temporary file in the same folder, even with the same prefix, gets a different
    // name.
    const Result<Text> second = files.CreateTemporaryFile(folder, u"zev");
    if (temporary && check.Succeeded(second, "a second temporary file"))
        check.Check(!EqualsNoCase(*temporary, *second), "under another name");
    // Only success or failure is checked here, not the error code.
    check.Check(!files.CreateTemporaryFile(folder + u"nowhere", u"zev").ok(), "no temporary file in a missing folder");
    // A missing INI file reads as empty text rather than as a failure.
    check.Equal(files.ReadProfileString(folder + u"missing.ini", u"Section", u"Key", 64), Text(), "missing INI file");
}

void ProfileStringsAreRead(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text path = workspace.folder + u"settings.ini";
    // The file puts "Name" in two sections, so a read that ignored sections could return "x".
    check.Succeeded(files.WriteWholeFile(path, "[Main]\r\nName = value one \r\nQuoted=\"two\"\r\n[Other]\r\nName=x\r\n"),
                    "write");
    // Section and key match without regard to case, and the blanks around " value one " are
    // trimmed.
    check.Equal(files.ReadProfileString(path, u"main", u"NAME", 64), Text(u"value one"), "blanks around removed");
    check.Equal(files.ReadProfileString(path, u"Main", u"Quoted", 64), Text(u"two"), "quotes removed");
    // A buffer of 4 keeps one place for the terminator, so 3 characters, "val", come back.
    check.Equal(files.ReadProfileString(path, u"Main", u"Name", 4), Text(u"val"), "cut to the buffer");
    check.Equal(files.ReadProfileString(path, u"Main", u"Missing", 64), Text(), "a missing key");
}

// The current folder follows a folder that exists, in the system's form, and stays
// where it was when asked to go where there is none.
void CurrentFolderFollowsExistingFolders(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    // Saved so it can be put back at the end; the current folder is shared state that later
    // contracts see.
    const Text before = files.CurrentFolder();
    const Text inner = workspace.folder + u"inner";
    // Returns early because the later checks assume the current folder moved into "inner".
    if (!check.Succeeded(files.CreateFolder(inner), "create a folder")) return;
    if (!check.Succeeded(files.SetCurrentFolder(inner + u"\\"), "go to a folder")) return;
    // It was set with a trailing backslash but reads back without one; case is ignored in the
    // comparison.
    check.Equal(ToLower(files.CurrentFolder()), ToLower(inner), "the current folder without its trailing backslash");
    check.FailsWith(files.SetCurrentFolder(workspace.folder + u"missing"), system_error::kFileNotFound,
                    "go to a folder that does not exist");
    // The failed change must leave the folder set on the earlier line.
    check.Equal(ToLower(files.CurrentFolder()), ToLower(inner), "a failed change leaves the current folder");
    check.Succeeded(files.SetCurrentFolder(before), "go back");
    check.Equal(files.CurrentFolder(), before, "back where it was");
}

}  // namespace

void AttributesTimesAndReadOnlyFiles(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text path = workspace.folder + u"flags.txt";
    check.Succeeded(files.WriteWholeFile(path, "x"), "write");
    // Two flags are combined so the read-back shows that both are stored.
    check.Succeeded(files.SetAttributes(path, file_attribute::kReadOnly | file_attribute::kHidden), "set attributes");
    Result<uint32_t> attributes = files.GetAttributes(path);
    if (check.Succeeded(attributes, "read attributes"))
        check.Equal(*attributes & 0x7u, file_attribute::kReadOnly | file_attribute::kHidden, "read-only and hidden");
    check.Succeeded(files.SetNormalAttributes(path), "normal attributes");
    attributes = files.GetAttributes(path);
    if (check.Succeeded(attributes, "read attributes again")) check.Equal(*attributes & 0x7u, 0u, "nothing set");
    const Result<uint64_t> time = files.ModificationTime(path);
    // A time of zero counts as missing.
    check.Check(time.ok() && *time > 0, "a written file has a modification time");
    const Text copy = workspace.folder + u"flags copy.txt";
    check.Succeeded(files.CopyFile(path, copy, false), "copy");
    // A plain copy keeps the source's modification time.
    if (time.ok()) check.Equal(files.ModificationTime(copy).value_or(0), *time, "a copy keeps the time");
    check.Succeeded(files.SetAttributes(path, file_attribute::kReadOnly), "read-only again");
    // DeleteFile removes a file even when it is read-only.
    check.Succeeded(files.DeleteFile(path), "deleting clears the read-only flag");
    check.FailsWith(files.GetAttributes(path), system_error::kFileNotFound, "attributes of a missing file");
}

void CopiesReportProgressAndCanBeCancelled(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text source = workspace.folder + u"big.bin";
    // A large source lets the callback be called as the copy goes on; only the ordering and the
    // last report are checked.
    const std::string bytes(300000, 'q');
    check.Succeeded(files.WriteWholeFile(source, bytes), "write");
    check.Succeeded(files.SetAttributes(source, file_attribute::kReadOnly | file_attribute::kHidden),
                    "a read-only, hidden source");
    const Text target = workspace.folder + u"big copy.bin";
    check.Succeeded(files.WriteWholeFile(target, "old"), "an existing destination");
    check.Succeeded(files.SetAttributes(target, file_attribute::kHidden), "a hidden destination");
    uint64_t last = 0;
    uint64_t total = 0;
    bool ordered = true;
    check.Succeeded(files.CopyFileWithProgress(source, target,
                                               [&](uint64_t done, uint64_t size) {
                                                   // The reported done count must never go down;
                                                   // ordered stays false once it has.
                                                   ordered = ordered && done >= last;
                                                   last = done;
                                                   total = size;
                                                   // Returning true lets the copy go on.
                                                   return true;
                                               }),
                    "copy with progress");
    check.Check(ordered, "progress only grows");
    check.Equal(last, uint64_t{300000}, "the last report covers the file");
    check.Equal(total, uint64_t{300000}, "the size");
    Result<std::string> copied = files.ReadWholeFile(target);
    if (check.Succeeded(copied, "read the copy")) check.Check(*copied == bytes, "the bytes copied");
    // The copy drops the source's read-only and hidden flags and the hidden flag of the file it
    // replaced; value_or(0xFFFF) makes a failed read fail the check.
    check.Equal(files.GetAttributes(target).value_or(0xFFFF) & 0x7u, 0u, "the copy has normal attributes");
    // The fallbacks differ, 0 and 1, so two failed reads never compare equal.
    check.Equal(files.ModificationTime(target).value_or(0), files.ModificationTime(source).value_or(1),
                "the copy keeps the modification time");
    const Text cancelled = workspace.folder + u"cancelled.bin";
    // A callback that returns false cancels the copy, which fails with request aborted.
    check.FailsWith(files.CopyFileWithProgress(source, cancelled, [](uint64_t, uint64_t) { return false; }),
                    system_error::kRequestAborted, "a cancelled copy");
    check.Check(!files.FileExists(cancelled), "a cancelled copy leaves no file");
    // The read-only source can still be deleted.
    check.Succeeded(files.DeleteFile(source), "delete the read-only source");
}

// A copy to a new name takes the name in the same step as it tests it: a file or a
// folder that holds the name already fails the copy and keeps what it is.
void NewCopiesNeverReplace(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text source = workspace.folder + u"new source.bin";
    // The callback receives the file's size as its second argument, but this test ignores it; only
    // the final count is checked.
    const std::string bytes(70000, 'n');
    check.Succeeded(files.WriteWholeFile(source, bytes), "write");
    const Text fresh = workspace.folder + u"new copy.bin";
    uint64_t last = 0;
    check.Succeeded(files.CopyFileWithProgress(
                        source, fresh,
                        [&](uint64_t done, uint64_t) {
                            last = done;
                            return true;
                        },
                        FileSystem::CopyTarget::New),
                    "a copy to a free name");
    check.Equal(last, uint64_t{70000}, "the last report covers the file");
    Result<std::string> copied = files.ReadWholeFile(fresh);
    if (check.Succeeded(copied, "read the copy")) check.Check(*copied == bytes, "the bytes copied");
    check.Equal(files.GetAttributes(fresh).value_or(0xFFFF) & 0x7u, 0u, "the copy has normal attributes");
    check.Equal(files.ModificationTime(fresh).value_or(0), files.ModificationTime(source).value_or(1),
                "the copy keeps the modification time");

    const Text taken = workspace.folder + u"taken.bin";
    check.Succeeded(files.WriteWholeFile(taken, "kept"), "an existing file");
    check.Succeeded(files.SetAttributes(taken, file_attribute::kHidden), "a hidden one");
    // Names compare without case, as the system compares them.
    check.FailsWith(files.CopyFileWithProgress(source, workspace.folder + u"TAKEN.bin", nullptr,
                                               FileSystem::CopyTarget::New),
                    system_error::kFileExists, "a copy to a name a file holds");
    check.Equal(files.ReadWholeFile(taken).value_or(""), std::string("kept"), "the file keeps its bytes");
    // The existing file's hidden flag must survive the failed copy.
    check.Equal(files.GetAttributes(taken).value_or(0) & 0x7u, file_attribute::kHidden, "and its attributes");

    const Text folder = workspace.folder + u"taken folder";
    check.Succeeded(files.CreateFolder(folder), "a folder");
    // A folder's name blocks the copy with the same code as a file's.
    check.FailsWith(files.CopyFileWithProgress(source, folder, nullptr, FileSystem::CopyTarget::New),
                    system_error::kFileExists, "a copy to a name a folder holds");
    check.Check(files.FolderExists(folder), "the folder stays");

    const Text cancelled = workspace.folder + u"new cancelled.bin";
    // Cancelling works the same with CopyTarget::New and leaves nothing behind.
    check.FailsWith(files.CopyFileWithProgress(source, cancelled, [](uint64_t, uint64_t) { return false; },
                                               FileSystem::CopyTarget::New),
                    system_error::kRequestAborted, "a cancelled copy");
    check.Check(!files.FileExists(cancelled), "a cancelled copy leaves no file");
}

// A rename to a new name takes the name in the same step as it tests it: a file or a
// folder that holds the name already fails the rename, and both names keep what they hold.
void RenamesToANewNameNeverReplace(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text source = workspace.folder + u"rename source.bin";
    check.Succeeded(files.WriteWholeFile(source, "ours"), "write");
    check.Succeeded(files.SetAttributes(source, file_attribute::kHidden), "hide it");
    // Captured before the rename so the renamed file can be shown to keep its time; the fallbacks
    // here and below differ so a failed read does not match.
    const uint64_t time = files.ModificationTime(source).value_or(0);
    const Text taken = workspace.folder + u"rename taken.bin";
    check.Succeeded(files.WriteWholeFile(taken, "theirs"), "a file that holds a name");
    // The case differs from the existing name, yet the rename fails with already exists, not with
    // the file-exists code the copies use.
    check.FailsWith(files.RenameFileToNew(source, workspace.folder + u"RENAME TAKEN.bin"),
                    system_error::kAlreadyExists, "a rename to a name a file holds");
    check.Equal(files.ReadWholeFile(taken).value_or(""), std::string("theirs"), "the file keeps its bytes");
    check.Equal(files.ReadWholeFile(source).value_or(""), std::string("ours"), "the renamed file stays");
    const Text folder = workspace.folder + u"rename folder";
    check.Succeeded(files.CreateFolder(folder), "a folder");
    check.FailsWith(files.RenameFileToNew(source, folder), system_error::kAlreadyExists,
                    "a rename to a name a folder holds");
    // After both refusals the folder and the source are still in place.
    check.Check(files.FolderExists(folder) && files.FileExists(source), "both stay");

    const Text fresh = workspace.folder + u"renamed.bin";
    check.Succeeded(files.RenameFileToNew(source, fresh), "a rename to a free name");
    check.Check(!files.FileExists(source), "the old name is free");
    check.Equal(files.ReadWholeFile(fresh).value_or(""), std::string("ours"), "the bytes moved along");
    // The rename carries the hidden flag along.
    check.Equal(files.GetAttributes(fresh).value_or(0) & 0x7u, file_attribute::kHidden, "and the attributes");
    check.Equal(files.ModificationTime(fresh).value_or(1), time, "and the time");
    // The source name is free after the rename, so renaming it again finds nothing.
    check.FailsWith(files.RenameFileToNew(source, workspace.folder + u"again.bin"), system_error::kFileNotFound,
                    "a rename of a missing file");
}

void FilesHeldForAppendingAreExclusive(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text path = workspace.folder + u"journal.txt";
    {
        Result<std::unique_ptr<FileSystem::AppendingFile>> held = files.OpenAppendingFile(path);
        if (!check.Succeeded(held, "open for appending")) return;
        check.Succeeded((*held)->Append("one\r\n"), "append");
        check.Succeeded((*held)->Flush(), "flush");
        // While the appending handle is open, an exclusive open, a read and a delete each fail
        // with a sharing violation.
        check.FailsWith(files.ProbeExclusiveOpen(path), system_error::kSharingViolation, "held by another handle");
        check.FailsWith(files.ReadWholeFile(path), system_error::kSharingViolation, "read while held for writing");
        check.FailsWith(files.DeleteFile(path), system_error::kSharingViolation, "delete while held");
    }
    check.Succeeded(files.ProbeExclusiveOpen(path), "free once closed");
    {
        Result<std::unique_ptr<FileSystem::AppendingFile>> again = files.OpenAppendingFile(path);
        // Opening again appends after what is there rather than cutting the file.
        if (check.Succeeded(again, "open again")) check.Succeeded((*again)->Append("two\r\n"), "append again");
    }
    Result<std::string> read = files.ReadWholeFile(path);
    if (check.Succeeded(read, "read")) check.Equal(*read, std::string("one\r\ntwo\r\n"), "appended at the end");
    // An empty target schedules a deletion at restart; the file is deleted straight away
    // afterwards as well.
    check.Succeeded(files.ScheduleMoveAtRestart(path, u""), "schedule the deletion at the restart");
    check.Succeeded(files.DeleteFile(path), "delete");
}

void NewFilesAreClaimedOnce(Workspace& workspace, Checker& check) {
    FileSystem& files = workspace.platform.files;
    const Text path = workspace.folder + u"claim.zev";
    {
        // CreateNewFile succeeds only for a name that does not exist, and the returned handle
        // keeps others from deleting it.
        Result<std::unique_ptr<FileSystem::AppendingFile>> claim = files.CreateNewFile(path);
        if (!check.Succeeded(claim, "the first claim")) return;
        check.FailsWith(files.CreateNewFile(path), system_error::kFileExists, "a second claim of the same name");
        check.FailsWith(files.DeleteFile(path), system_error::kSharingViolation, "delete while the claim is held");
    }
    Result<std::string> read = files.ReadWholeFile(path);
    if (check.Succeeded(read, "read the released file")) check.Equal(*read, std::string(), "an empty file");
    // Releasing the claim leaves the empty file behind, so the name stays taken until the file is
    // deleted.
    check.FailsWith(files.CreateNewFile(path), system_error::kFileExists, "a claim of a released file left behind");
    check.FailsWith(files.CreateNewFile(workspace.folder + u"missing\\claim.zev"), system_error::kPathNotFound,
                    "a claim in a missing folder");
    check.Succeeded(files.DeleteFile(path), "delete once released");
    {
        Result<std::unique_ptr<FileSystem::AppendingFile>> again = files.CreateNewFile(path);
        // Once the file is deleted, the name can be claimed again.
        check.Succeeded(again, "a claim after the deletion");
    }
    check.Succeeded(files.DeleteFile(path), "delete again");
}

// The "FileSystem." prefix makes each name unique across ports, and runners use it to name the
// tests.
std::vector<Contract> FileSystemContracts() {
    return {
        {"FileSystem.FilesAreWrittenReadAndAppended", FilesAreWrittenReadAndAppended},
        {"FileSystem.RangesAndTailsOfAFile", RangesAndTailsOfAFile},
        {"FileSystem.MissingFilesAndFoldersAreNotFound", MissingFilesAndFoldersAreNotFound},
        {"FileSystem.FoldersAreCreatedAndRemoved", FoldersAreCreatedAndRemoved},
        {"FileSystem.CopiesMovesAndLinks", CopiesMovesAndLinks},
        {"FileSystem.FoldersAreRenamedWithTheirContents", FoldersAreRenamedWithTheirContents},
        {"FileSystem.SearchesAndListings", SearchesAndListings},
        {"FileSystem.PathsAndTemporaryFiles", PathsAndTemporaryFiles},
        {"FileSystem.ProfileStringsAreRead", ProfileStringsAreRead},
        {"FileSystem.AttributesTimesAndReadOnlyFiles", AttributesTimesAndReadOnlyFiles},
        {"FileSystem.CopiesReportProgressAndCanBeCancelled", CopiesReportProgressAndCanBeCancelled},
        {"FileSystem.NewCopiesNeverReplace", NewCopiesNeverReplace},
        {"FileSystem.RenamesToANewNameNeverReplace", RenamesToANewNameNeverReplace},
        {"FileSystem.FilesHeldForAppendingAreExclusive", FilesHeldForAppendingAreExclusive},
        {"FileSystem.NewFilesAreClaimedOnce", NewFilesAreClaimedOnce},
        {"FileSystem.CurrentFolderFollowsExistingFolders", CurrentFolderFollowsExistingFolders},
    };
}

}  // namespace zev::contract
