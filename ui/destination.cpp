/*
 * Splits a destination folder into its nearest existing ancestor and the rest, and builds the text
 * a folder pick puts into the destination edits. IsRoot marks where the upward walk must stop.
 * CurrentDestination feeds the cleaned TARGETDIR to that walk, and DestinationFill reuses the tail
 * it produced.
 */
#include "ui/destination.h"

#include "interpreter/parameter_forms.h"

namespace zev {

namespace {

bool IsDriveLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "\", "C:", "C:\", "\\server", "\\server\share" and "\\server\share\".
bool IsRoot(TextView path) {
    if (path == u"\\") return true;
    if ((path.size() == 2 || (path.size() == 3 && path[2] == u'\\')) && IsDriveLetter(path[0]) && path[1] == u':')
        return true;
    // After the leading pair and any trailing backslash, a UNC root has at most one backslash
    // left: "\\srv\share\" becomes "srv\share", a root, but "\\srv\share\x" is not.
    if (path.size() > 2 && path[0] == u'\\' && path[1] == u'\\') {
        TextView rest = path.substr(2);
        if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
        const size_t server_end = rest.find(u'\\');
        return server_end == TextView::npos || rest.find(u'\\', server_end + 1) == TextView::npos;
    }
    return false;
}

}  // namespace

DestinationParts SplitAtExistingAncestor(FileSystem& files, TextView destination) {
    DestinationParts parts;
    parts.destination = Text(destination);
    if (destination.empty()) return parts;
    TextView candidate = destination;
    bool found = false;
    while (!candidate.empty()) {
        while (candidate.size() > 1 && candidate.back() == u'\\' && !IsRoot(candidate)) candidate.remove_suffix(1);
        if (IsRoot(candidate) || files.FolderExists(candidate)) {
            found = true;
            break;
        }
        const size_t cut = candidate.rfind(u'\\');
        if (cut == TextView::npos) break;
        // Cutting "C:\x" keeps "C:\": "C:" alone would name the drive's current folder.
        const bool drive_root = cut == 2 && candidate[1] == u':';
        // Cutting "\x" at position 0 keeps "\", the root of the current drive.
        candidate = candidate.substr(0, cut == 0 || drive_root ? cut + 1 : cut);
    }
    if (!found) {
        parts.tail = Text(destination);
        return parts;
    }
    parts.base = Text(candidate);
    // With destination "C:\Program Files\Maker\Product" and base "C:\Program Files", this leaves
    // "\Maker\Product", then "Maker\Product".
    TextView tail = destination.substr(candidate.size());
    if (!tail.empty() && tail.front() == u'\\') tail.remove_prefix(1);
    parts.tail = Text(tail);
    return parts;
}

DestinationParts CurrentDestination(FileSystem& files, const TVariableManager& variables) {
    const std::optional<Text> target = variables.Lookup(u"TARGETDIR");
    if (!target) return {};
    return SplitAtExistingAncestor(files, CleanedPath(variables, *target));
}

Text DestinationFill(TextView destination, TextView tail, TextView picked_folder) {
    if (destination.empty()) return Text(picked_folder);
    if (picked_folder.empty()) return Text(destination);
    // A picked folder ending in a backslash, such as "D:\", is a plain prefix. Otherwise the
    // destination must equal it or go on with a backslash right after it.
    const bool lies_in = picked_folder.back() == u'\\'
                             ? StartsWithNoCase(destination, picked_folder)
                             : EqualsNoCase(destination, picked_folder) ||
                                   StartsWithNoCase(destination, Text(picked_folder) + u"\\");
    if (lies_in) return Text(destination);
    return WithTrailingBackslash(picked_folder) + Text(tail);
}

}  // namespace zev
