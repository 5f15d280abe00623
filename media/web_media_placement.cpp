/*
 * Unpacks a web media archive into a temporary root and places each file its media file table
 * names under the media root, then moves the rest of the unpacked tree over. PlaceWebMedia drives
 * the run: it extracts, then hands each matching row to PlaceOne. If a move fails even in
 * extended-length form, it sets the shared copy mode and starts again from a fresh extraction.
 * PlaceOne records each move in a MovedFiles list, so a later row naming the same source can bring
 * it back from where it went.
 */
#include "media/web_media_placement.h"

#include "interpreter/path_functions.h"
#include "media/archive_jobs.h"

namespace zev {

namespace {

constexpr TextView kExtendedLengthPrefix = u"\\\\?\\";
constexpr TextView kExtendedLengthNetworkPrefix = u"\\\\?\\UNC\\";

// A path without a prefix comes back unchanged, so callers can pass either form.
TextView WithoutExtendedLengthPrefix(TextView path) {
    if (path.starts_with(kExtendedLengthNetworkPrefix)) return path.substr(kExtendedLengthNetworkPrefix.size() - 1);
    if (path.starts_with(kExtendedLengthPrefix)) return path.substr(kExtendedLengthPrefix.size());
    return path;
}

// "C:" of a drive path, "\\server\share" of a network path (letter case folded).
Text DriveOf(TextView path) {
    path = WithoutExtendedLengthPrefix(path);
    if (path.starts_with(u"\\\\")) {
        // The share ends at the second backslash after the leading pair: "\\Srv\Share\x" finds 5,
        // then 11, giving "\\srv\share". If either backslash is missing, end stays npos and the
        // whole path is taken.
        size_t end = path.find(u'\\', 2);
        if (end != TextView::npos) end = path.find(u'\\', end + 1);
        return ToLower(path.substr(0, end));
    }
    // "D:\Media\a.bin" gives "d:". A relative path, or one without a colon second, gives an empty
    // text, which LinkOrCopyFile treats as having no drive.
    return path.size() >= 2 && path[1] == u':' ? ToLower(path.substr(0, 2)) : Text();
}

Text WithoutExtension(TextView name) {
    // Only the last dot counts, so "Media.part1.zip" gives "Media.part1"; a name with no dot stays
    // whole.
    const size_t dot = name.rfind(u'.');
    return Text(dot == TextView::npos ? name : name.substr(0, dot));
}

TextView WithoutTrailingSeparators(TextView text) {
    while (!text.empty() && (text.back() == u'\\' || text.back() == u'/')) text.remove_suffix(1);
    return text;
}

// Makes room for a file: whatever stays in the way makes the placement that follows fail.
void ClearAndDelete(FileSystem& files, TextView path) {
    IgnoreResult(files.SetNormalAttributes(path), "the deletion below reports what stays in the way");
    IgnoreResult(files.DeleteFile(path), "usually nothing is there; what stays makes the placement fail");
}

// Recursive helper of ListFilesBelow. It descends into a subfolder as soon as it meets one, so
// that folder's files come right after it in listing order. On the first folder that cannot be
// listed it stops, and out keeps what was appended so far.
Status ListInto(FileSystem& files, const Text& folder, const Text& relative, std::vector<Text>& out) {
    Result<std::vector<FileSystem::FolderEntry>> entries = files.ListFolder(folder);
    if (!entries) return entries.error();
    for (const auto& entry : *entries) {
        // At the top a name stays bare ("a.bin"); one level down it becomes "sub\a.bin".
        const Text name = relative.empty() ? entry.name : relative + u"\\" + entry.name;
        if (entry.is_folder) {
            if (Status listed = ListInto(files, WithTrailingBackslash(folder) + entry.name, name, out); !listed)
                return listed;
        } else {
            out.push_back(name);
        }
    }
    return Status::Success();
}

}  // namespace

// "\\server\share\x" becomes "\\?\UNC\server\share\x", with its two leading backslashes dropped.
// "C:\m\a" becomes "\\?\C:\m\a".
Text ExtendedLengthPath(TextView path) {
    if (path.starts_with(kExtendedLengthPrefix)) return Text(path);
    if (path.starts_with(u"\\\\")) return Text(kExtendedLengthNetworkPrefix) + Text(path.substr(2));
    return Text(kExtendedLengthPrefix) + Text(path);
}

Status LinkOrCopyFile(FileSystem& files, TextView from, TextView to) {
    // Hard links are tried only when both paths name the same non-empty drive; an empty drive, as
    // for a relative path, goes straight to the copy.
    const Text drive = DriveOf(from);
    if (!drive.empty() && drive == DriveOf(to)) {
        // A volume without hard links still takes a copy.
        if (Status linked = files.CreateHardLink(from, to); linked) return linked;
    }
    return files.CopyFile(from, to, false);
}

Result<std::vector<Text>> ListFilesBelow(FileSystem& files, TextView folder) {
    std::vector<Text> out;
    // Trailing separators are stripped so each join below adds exactly one backslash.
    if (Status listed = ListInto(files, Text(WithoutTrailingSeparators(folder)), Text(), out); !listed)
        return listed.error();
    return out;
}

Status MoveFolderTree(FileSystem& files, TextView from, TextView to) {
    const Text source = Text(WithoutTrailingSeparators(from));
    const Text target = Text(WithoutTrailingSeparators(to));
    // A missing source counts as success, so a tree that was never unpacked is no failure, and
    // neither is a retry over a tree already moved.
    if (!files.FolderExists(source)) return Status::Success();
    Result<std::vector<FileSystem::FolderEntry>> entries = files.ListFolder(source);
    if (!entries) return entries.error();
    if (Status made = files.CreateFolderTree(target); !made) return made;
    for (const auto& entry : *entries) {
        const Text child_from = source + u"\\" + entry.name;
        const Text child_to = target + u"\\" + entry.name;
        // Folders recurse. A file first has whatever sits at its destination cleared, so an older
        // file there is replaced. The first failure stops the walk and leaves the remaining
        // entries in the source.
        Status moved = entry.is_folder ? MoveFolderTree(files, child_from, child_to)
                                       : (ClearAndDelete(files, child_to), files.MoveFile(child_from, child_to));
        if (!moved) return moved;
    }
    return files.RemoveEmptyFolder(source);
}

std::vector<MediaFileRow> MediaFileRows(const std::vector<Text>& flat_table) {
    std::vector<MediaFileRow> rows;
    // Rows are taken while a full triple remains: seven texts give two rows, and the seventh is
    // dropped.
    for (size_t i = 0; i + 2 < flat_table.size(); i += 3) rows.push_back({flat_table[i], flat_table[i + 1], flat_table[i + 2]});
    return rows;
}

namespace {

// Pairs (source, destination), lower-cased, of the files already moved out of the
// unpacked archive.
class MovedFiles {
public:
    void Record(TextView source, TextView destination) { pairs_.emplace_back(ToLower(source), ToLower(destination)); }
    // The first destination a source was moved to; nothing when it was not moved.
    std::optional<Text> DestinationOf(TextView source) const {
        // The query loses any extended-length prefix, so it matches pairs recorded in plain form.
        // The search is linear and the first match wins.
        const Text key = ToLower(WithoutExtendedLengthPrefix(source));
        for (const auto& [from, to] : pairs_)
            if (from == key) return to;
        return std::nullopt;
    }

private:
    std::vector<std::pair<Text, Text>> pairs_;
};

// Failed comes only from copy mode, with error set; RestartInCopyMode means a move failed in both
// path forms.
enum class Placement { Done, Failed, RestartInCopyMode };

// Brings a source that an earlier row moved away back from that row's destination.
void RestoreMoved(FileSystem& files, const MovedFiles& moved, TextView source, bool extended_length) {
    // When two rows name the same source, the first row moves it away. The later row finds it
    // missing here and links or copies it back from the earlier destination, so its own placement
    // can proceed.
    const bool present = files.FileExists(extended_length ? ExtendedLengthPath(source) : Text(source));
    if (present) return;
    if (auto earlier = moved.DestinationOf(source))
        IgnoreResult(LinkOrCopyFile(files, extended_length ? ExtendedLengthPath(*earlier) : *earlier,
                                    extended_length ? ExtendedLengthPath(source) : Text(source)),
                     "a source that stays missing makes its own placement fail");
}

Placement PlaceOne(FileSystem& files, const Text& source, const Text& destination, bool copy_mode, MovedFiles& moved,
                   Text& error) {
    ClearAndDelete(files, destination);
    Status status;
    if (copy_mode) {
        status = LinkOrCopyFile(files, source, destination);
    } else {
        RestoreMoved(files, moved, source, false);
        status = files.MoveFile(source, destination);
        if (status) moved.Record(source, destination);
    }
    if (status) return Placement::Done;

    // A failed attempt may leave something at the destination, so it is cleared before any retry.
    ClearAndDelete(files, destination);
    if (copy_mode) {
        // The loop runs only while placement keeps failing, up to three more attempts, four in
        // all.
        for (int retry = 0; retry < 3 && !status; ++retry) {
            ClearAndDelete(files, destination);
            status = LinkOrCopyFile(files, source, destination);
        }
        if (status) return Placement::Done;
        error = status.error().message;
        return Placement::Failed;
    }
    // Move mode gets one more try with both paths in extended-length form, restoring the source in
    // that form first.
    RestoreMoved(files, moved, source, true);
    status = files.MoveFile(ExtendedLengthPath(source), ExtendedLengthPath(destination));
    if (status) {
        moved.Record(source, destination);
        return Placement::Done;
    }
    return Placement::RestartInCopyMode;
}

}  // namespace

bool PlaceWebMedia(const ArchiveEnvironment& environment, const WebMediaPlacementJob& job, WebMediaState& state,
                   const MediaProgress& progress, Text& error) {
    FileSystem& files = environment.files;
    // Both roots end in a backslash so names append directly: media root "D:\M\" plus row folder
    // "Sub\" gives "D:\M\Sub\".
    const Text temporary_root = WithTrailingBackslash(job.temporary_root);
    const Text media_root = WithTrailingBackslash(job.media_root);
    const Text archive_name = FileNamePart(job.archive);
    // "Name.zip" gives "Name", which is both the archive's top folder in the temporary root and
    // the media name its rows carry.
    const Text base = WithoutExtension(archive_name);

    auto finish = [&](bool success) {
        IgnoreResult(files.RemoveEmptyFolder(temporary_root), "the folder stays when something is left in it");
        return success;
    };

    // A pass repeats only after PlaceOne asked for copy mode. Copy mode never asks again, so there
    // are at most two passes.
    while (true) {
        error.clear();
        // A folder that cannot be made fails the extraction or placement into it.
        IgnoreResult(files.CreateFolderTree(media_root), "the placement below reports it");
        IgnoreResult(files.CreateFolderTree(temporary_root), "the extraction below reports it");

        ExtractRequest request;
        request.archive = job.archive;
        request.password = job.password;
        request.output_folder = temporary_root;
        request.keep_paths = true;
        request.overwrite = true;
        // Text example: prefix, "\r", then "a.bin, 40% complete". Without a progress callback
        // extraction never stops; otherwise a false answer ends it.
        const ArchiveProgress extract_progress = [&](TextView name, uint64_t done, uint64_t total) {
            const int percent = ProgressPercent(done, total);
            const Text text = job.progress_prefix + u"\r" + FileNamePart(name) + u", " + FromInt(percent) + u"% complete";
            return !progress || progress(text, percent);
        };
        const Status extracted = ExtractArchiveRoutine(environment, request, extract_progress);
        // Set on every extraction, so a success clears a mark left by an earlier failure.
        state.wrong_password = !extracted && IsWrongPasswordError(extracted.error());
        if (!extracted) {
            error = ArchiveErrorText(extracted.error());
            return finish(false);
        }

        if (!job.copy_web_location.empty())
            IgnoreResult(files.CopyFile(job.archive, WithTrailingBackslash(job.copy_web_location) + archive_name, true),
                         "the copy for the web copy location is a convenience the installation does not need");

        MovedFiles moved;
        bool restart = false;
        for (const MediaFileRow& row : job.table) {
            // The media name may end in a separator, so "Name\" matches base "Name" regardless of
            // letter case.
            if (!EqualsNoCase(WithoutTrailingSeparators(row.media_name), base)) continue;
            const Text folder = media_root + row.folder;
            if (Status made = files.CreateFolderTree(folder); !made) {
                error = made.error().message;
                return finish(false);
            }
            // Only the file name of the row's path is kept; the folder comes from the row's own
            // folder column.
            const Text destination = WithTrailingBackslash(folder) + FileNamePart(row.file_path);
            const Text source = temporary_root + base + u"\\" + row.file_path;
            const Placement placement = PlaceOne(files, source, destination, state.copy_mode, moved, error);
            if (placement == Placement::Failed) return false;  // the temporary root is left for a retry
            if (placement == Placement::RestartInCopyMode) {
                state.copy_mode = true;
                restart = true;
                // Files placed so far stay where they are; the next pass clears each one and
                // places it again by link or copy.
                break;
            }
        }
        if (restart) continue;

        // In copy mode the placed sources are still here, so they travel under media_root + base
        // with the rest of the tree.
        const Text rest = temporary_root + base;
        Status tree = MoveFolderTree(files, rest, media_root + base);
        // The retry carries only what the first attempt left behind, since moved entries are gone
        // from the source.
        if (!tree) tree = MoveFolderTree(files, ExtendedLengthPath(rest), ExtendedLengthPath(media_root + base));
        if (!tree) {
            error = tree.error().message;
            return finish(false);
        }
        return finish(true);
    }
}

}  // namespace zev
