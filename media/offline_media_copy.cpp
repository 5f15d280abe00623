/*
 * Moves the setup's offline and mergemod files into the media root. The source folder is the given
 * one, or its parent when it holds neither "offline" nor "mergemod". Both folders are listed into
 * one list that records which folder each file came from, and the files are handled in that order,
 * each with a progress report. Once any listing needed extended-length names, every later name
 * uses that form. Cancellation or a file missing from its destination ends the run with false and
 * an error text. The setup file is then copied to the web copy location when both are given.
 */
#include "media/offline_media_copy.h"

#include "interpreter/path_functions.h"

namespace zev {

namespace {

// Passed as progress text wherever only the position should change, so the text already shown
// stays.
constexpr TextView kKeepText = u"$IGNORE$";

// Trailing backslashes are dropped, then the text is cut just after the last backslash: "C:\a\b\"
// becomes "C:\a\b" and then "C:\a\". A folder with no backslash left comes back unchanged.
Text ParentFolder(TextView folder) {
    TextView text = folder;
    while (!text.empty() && text.back() == u'\\') text.remove_suffix(1);
    const size_t slash = text.rfind(u'\\');
    return slash == TextView::npos ? Text(folder) : Text(text.substr(0, slash + 1));
}

struct MediaFile {
    Text relative;  // below its listing root
    bool from_offline = true;
};

// Lists a media folder; a name that cannot be found when checked makes the whole listing
// be made again with extended-length names.
void ListMediaFolder(FileSystem& files, const Text& root, bool from_offline, OfflineMediaCopyState& state,
                     std::vector<MediaFile>& out) {
    Result<std::vector<Text>> listed = ListFilesBelow(files, root);
    // A failed listing, or any listed name that does not exist when checked, triggers a second
    // listing with the extended-length root. That listing replaces the first only when it
    // succeeds.
    bool unreachable = !listed;
    if (listed) {
        for (const Text& name : *listed) unreachable = unreachable || !files.FileExists(root + name);
    }
    if (unreachable) {
        if (Result<std::vector<Text>> extended_listing = ListFilesBelow(files, ExtendedLengthPath(root))) {
            listed = std::move(extended_listing);
            state.extended_length_paths = true;
        }
    }
    // A folder that cannot be listed either way adds no files.
    if (!listed) return;
    for (Text& name : *listed) out.push_back({std::move(name), from_offline});
}

}  // namespace

bool CopyOfflineMedia(FileSystem& files, const OfflineMediaCopyJob& job, OfflineMediaCopyState& state,
                      const MediaProgress& progress, Text& error) {
    error.clear();
    auto publish = [&](TextView text, int position) { return !progress || progress(text, position); };
    publish(kKeepText, 0);

    Text source = WithTrailingBackslash(job.source_folder);
    if (!files.FolderExists(source + u"offline") && !files.FolderExists(source + u"mergemod"))
        source = ParentFolder(source);
    const Text media_root = WithTrailingBackslash(job.media_root);
    const Text offline_root = source + u"offline\\";
    const Text merge_root = source + u"mergemod\\";

    std::vector<MediaFile> media;
    if (files.FolderExists(offline_root)) ListMediaFolder(files, offline_root, true, state, media);
    if (files.FolderExists(merge_root)) ListMediaFolder(files, merge_root, false, state, media);

    const size_t count = media.size();
    for (size_t i = 0; i < count; ++i) {
        const MediaFile& file = media[i];
        // Positions run from 1 to 100: with three files, i = 0, 1, 2 gives 1, 34 and 67. The loop
        // never runs when count is zero, so the division is never by zero.
        const int position = static_cast<int>(std::min<size_t>(i * 100 / count + 1, 100));
        if (!publish(kKeepText, position)) {
            error = u"The copy of the installation data was cancelled";
            return false;
        }
        const Text from = (file.from_offline ? offline_root : merge_root) + file.relative;
        // Offline files go under media root + "offline\", mergemod files straight under the media
        // root, each keeping its subfolder.
        const Text folder = (file.from_offline ? media_root + u"offline\\" : media_root) + FolderPart(file.relative);
        const Text to = folder + FileNamePart(file.relative);
        IgnoreResult(files.CreateFolderTree(state.extended_length_paths ? ExtendedLengthPath(folder) : folder),
                     "a file that cannot arrive is reported below");
        publish(FileNamePart(file.relative) + u", " + FromInt(position) + u"% complete", position);

        const Text source_name = state.extended_length_paths ? ExtendedLengthPath(from) : from;
        const Text target_name = state.extended_length_paths ? ExtendedLengthPath(to) : to;
        // A file already at the destination is left as it is, and only its presence is checked.
        if (!files.FileExists(target_name)) {
            IgnoreResult(files.SetNormalAttributes(target_name), "usually nothing is there yet");
            // Whichever way the file goes, its arrival is checked below.
            if (job.cache_sources && job.media_mode == 2) {
                // With cached sources in media mode 2, the source must stay, so it is linked or
                // copied rather than moved; otherwise a failed move falls back to linking or
                // copying.
                IgnoreResult(LinkOrCopyFile(files, source_name, target_name), "checked below");
            } else if (!files.MoveFile(source_name, target_name)) {
                IgnoreResult(LinkOrCopyFile(files, source_name, target_name), "checked below");
            }
            if (job.compress)
                IgnoreResult(files.SetCompressed(target_name), "compression saves space; the file works without it");
        }
        // A file that did not arrive is a failed copy, whichever way its names were formed.
        if (!files.FileExists(to) && !files.FileExists(ExtendedLengthPath(to))) {
            error = u"Unable to copy " + from + u" to " + to;
            return false;
        }
    }

    if (!job.copy_web_location.empty() && !job.setup_file.empty())
        IgnoreResult(
            files.CopyFile(job.setup_file, WithTrailingBackslash(job.copy_web_location) + FileNamePart(job.setup_file), true),
            "the copy for the web copy location is a convenience the installation does not need");
    return true;
}

}  // namespace zev
