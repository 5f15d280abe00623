#include "ui/html_links.h"

#include "interpreter/path_functions.h"

namespace zev {

namespace {

int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsRelativePath(TextView path) {
    if (path.empty()) return true;
    if (path[0] == u'\\') return false;
    return !(path.size() >= 2 && path[1] == u':');
}

}  // namespace

Text FileUrlToPath(TextView url) {
    if (StartsWithNoCase(url, u"file:///")) {
        url.remove_prefix(8);
    } else if (StartsWithNoCase(url, u"file://")) {
        url.remove_prefix(7);
    }
    Text out;
    std::string pending;
    const auto flush = [&] {
        if (!pending.empty()) AppendUtf8(out, pending);
        pending.clear();
    };
    for (size_t i = 0; i < url.size(); ++i) {
        const char16_t c = url[i];
        if (c == u'%' && i + 2 < url.size() && HexDigitValue(url[i + 1]) >= 0 && HexDigitValue(url[i + 2]) >= 0) {
            pending.push_back(static_cast<char>(HexDigitValue(url[i + 1]) * 16 + HexDigitValue(url[i + 2])));
            i += 2;
            continue;
        }
        flush();
        out.push_back(c == u'|' ? u':' : c == u'/' ? u'\\' : c);
    }
    flush();
    return out;
}

HotSpot ClassifyHotSpot(TextView link, TextView page_path) {
    HotSpot spot;
    const size_t colon = link.find(u':');
    const bool names_file = colon == TextView::npos || colon < 2 || FindNoCase(link, u"FILE:") != TextView::npos;
    if (names_file) {
        const size_t split = link.find_first_of(u" ?");
        const TextView file = link.substr(0, split);
        if (split != TextView::npos) spot.parameters = Text(link.substr(split + 1));
        spot.file = FileUrlToPath(file);
        if (IsRelativePath(spot.file)) spot.file = FolderPart(page_path) + spot.file;
        const Text extension = ToUpper(FileExtensionPart(spot.file));
        if (extension == u".WAV") {
            spot.action = HotSpotAction::PlaySound;
        } else if (extension == u".EXE") {
            spot.action = HotSpotAction::RunProgram;
        } else {
            spot = HotSpot{};
        }
        return spot;
    }
    if (FindNoCase(link, u"MAILTO:") != TextView::npos || FindNoCase(link, u"HTTP:") != TextView::npos ||
        FindNoCase(link, u"HTTPS:") != TextView::npos) {
        spot.action = HotSpotAction::OpenWithShell;
        spot.address = Text(link);
    }
    return spot;
}

}  // namespace zev
