/*
 * Turns the HTML page a dialog shows into plain text with link spans, decides which links the
 * dialog handles itself, and reads a page's timed refresh and title. ReadHtmlPage makes one
 * forward pass over the source, keeping the open link, a pending blank and the element being
 * skipped as state shared by its lambdas. HtmlPageTitle goes through HtmlPageText, which goes
 * through ReadHtmlPage. ClassifyHotSpot turns a link into a path with FileUrlToPath before looking
 * at its extension.
 */
#include "ui/html_links.h"

#include <algorithm>
#include <optional>

#include "interpreter/path_functions.h"

namespace zev {

namespace {

// Returns -1 for anything that is not a hexadecimal digit; callers test for that before using the
// value.
int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// An empty path counts as relative; a leading backslash or a colon as second character ("C:\a")
// makes it absolute, so "sub\a.exe" is relative.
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
    // Consecutive escaped bytes are gathered and decoded together, so "%C3%A9" gives one
    // character; they are flushed before each literal character and at the end.
    std::string pending;
    const auto flush = [&] {
        if (!pending.empty()) AppendUtf8(out, pending);
        pending.clear();
    };
    for (size_t i = 0; i < url.size(); ++i) {
        const char16_t c = url[i];
        // A "%" without two hexadecimal digits after it is kept as written, so "%zz" stays "%zz".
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
    // A colon at the first or second character is taken for a drive letter: "setup.exe /s" and
    // "C:\x.exe" name files, while "mailto:a" does not unless it also contains "FILE:".
    const bool names_file = colon == TextView::npos || colon < 2 || FindNoCase(link, u"FILE:") != TextView::npos;
    if (names_file) {
        // "run.exe?a=1" gives the file "run.exe" and the parameters "a=1"; without a blank or "?"
        // the whole link is the file.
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
            // Any other extension resets the whole spot, clearing file and parameters, so the
            // viewer follows the link.
            spot = HotSpot{};
        }
        return spot;
    }
    // The schemes are found anywhere in the link, not only at its start.
    if (FindNoCase(link, u"MAILTO:") != TextView::npos || FindNoCase(link, u"HTTP:") != TextView::npos ||
        FindNoCase(link, u"HTTPS:") != TextView::npos) {
        spot.action = HotSpotAction::OpenWithShell;
        spot.address = Text(link);
    }
    return spot;
}

namespace {

// The element name of a tag's text ("br", "/p", "script"), lower case.
Text TagName(TextView tag) {
    // A leading "/" is kept, then letters and digits are lowered up to the first other character:
    // "br/" gives "br", "!DOCTYPE" gives an empty name.
    size_t start = 0;
    Text name;
    if (start < tag.size() && tag[start] == u'/') name.push_back(tag[start++]);
    while (start < tag.size()) {
        const char16_t c = tag[start];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) break;
        name.push_back(LowerChar(c));
        ++start;
    }
    return name;
}

// Opening "p", "li" and "hr" end a line as well as the closing tags.
bool EndsLine(TextView name) {
    static constexpr std::u16string_view kNames[] = {u"br", u"/p", u"p", u"/div", u"/h1", u"/h2", u"/h3",
                                                      u"/h4", u"/h5", u"/h6", u"li", u"/tr", u"/li", u"hr"};
    for (std::u16string_view line_name : kNames)
        if (name == line_name) return true;
    return false;
}

// The name comes without "&" and ";": "#65" and "#x41" give 'A'. At most seven digits keep the
// value inside 32 bits before the range check rejects zero, values above U+10FFFF and surrogates.
std::optional<char32_t> Entity(TextView name) {
    if (name == u"amp") return U'&';
    if (name == u"lt") return U'<';
    if (name == u"gt") return U'>';
    if (name == u"quot") return U'"';
    if (name == u"apos") return U'\'';
    if (name == u"nbsp") return U'\u00A0';
    if (name.size() > 1 && name[0] == u'#') {
        const bool hex = name[1] == u'x' || name[1] == u'X';
        uint32_t value = 0;
        const TextView digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7) return std::nullopt;
        for (char16_t c : digits) {
            int digit = -1;
            if (c >= u'0' && c <= u'9') digit = c - u'0';
            else if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
            if (digit < 0) return std::nullopt;
            value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        return static_cast<char32_t>(value);
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The value of an attribute of a tag's text, letter case of the name ignored.
std::optional<Text> AttributeOf(TextView tag, TextView wanted) {
    // Skips the element name, then reads attributes one by one, treating "/" as a separator. The
    // first attribute of the wanted name decides; one written without "=" gives an empty value,
    // and a missing closing quote takes the rest of the tag.
    size_t i = 0;
    while (i < tag.size() && tag[i] != u' ' && tag[i] != u'\t' && tag[i] != u'\r' && tag[i] != u'\n') ++i;
    while (i < tag.size()) {
        while (i < tag.size() && (tag[i] == u' ' || tag[i] == u'\t' || tag[i] == u'\r' || tag[i] == u'\n' || tag[i] == u'/'))
            ++i;
        const size_t name_start = i;
        while (i < tag.size() && tag[i] != u'=' && tag[i] != u' ' && tag[i] != u'\t' && tag[i] != u'\r' &&
               tag[i] != u'\n')
            ++i;
        const TextView name = tag.substr(name_start, i - name_start);
        if (name.empty()) {
            // A name cannot start at "=", so one character is stepped over to keep the loop
            // moving.
            ++i;
            continue;
        }
        while (i < tag.size() && tag[i] == u' ') ++i;
        Text value;
        if (i < tag.size() && tag[i] == u'=') {
            ++i;
            while (i < tag.size() && tag[i] == u' ') ++i;
            if (i < tag.size() && (tag[i] == u'"' || tag[i] == u'\'')) {
                const char16_t quote = tag[i++];
                const size_t end = tag.find(quote, i);
                value = Text(tag.substr(i, (end == TextView::npos ? tag.size() : end) - i));
                i = end == TextView::npos ? tag.size() : end + 1;
            } else {
                const size_t start = i;
                while (i < tag.size() && tag[i] != u' ' && tag[i] != u'\t') ++i;
                value = Text(tag.substr(start, i - start));
            }
        }
        if (EqualsNoCase(name, wanted)) return value;
    }
    return std::nullopt;
}

Text Trimmed(TextView text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return Text(text.substr(start, end - start));
}

}  // namespace

Text HtmlPageText(TextView html) { return ReadHtmlPage(html).text; }

HtmlPage ReadHtmlPage(TextView html) {
    HtmlPage page;
    Text& out = page.text;
    // The link being read: its target, and where its text starts once any shows.
    std::optional<Text> link_target;
    std::optional<size_t> link_start;
    // Trailing line breaks are left out of the link's length; a link whose text never showed is
    // dropped. Each "<a" and "</a>" calls this, so a new "<a" ends the one still open.
    const auto close_link = [&] {
        size_t end = out.size();
        while (link_start && end > *link_start && (out[end - 1] == u'\r' || out[end - 1] == u'\n')) --end;
        if (link_target && link_start && end > *link_start)
            page.links.push_back(PageLink{*link_start, end - *link_start, *link_target});
        link_target.reset();
        link_start.reset();
    };
    // Whitespace only marks a blank; one blank is written before the next visible character, and
    // never at a line start: "a \n  b" gives "a b".
    bool pending_blank = false;
    Text skipping;  // the element whose content is left out ("script", "style", "title")
    // Blanks before the break are removed, and the marked blank is cleared so the new line does
    // not start with one.
    auto put_break = [&] {
        while (!out.empty() && out.back() == u' ') out.pop_back();
        out += u"\r\n";
        pending_blank = false;
    };
    for (size_t i = 0; i < html.size();) {
        const char16_t c = html[i];
        if (c == u'<') {
            if (html.substr(i, 4) == u"<!--") {
                const size_t end = html.find(u"-->", i + 4);
                i = end == TextView::npos ? html.size() : end + 3;
                continue;
            }
            const size_t end = html.find(u'>', i + 1);
            // The tag text excludes "<" and ">"; a "<" without a closing ">" takes the rest of the
            // page as its tag.
            const TextView tag = html.substr(i + 1, (end == TextView::npos ? html.size() : end) - i - 1);
            i = end == TextView::npos ? html.size() : end + 1;
            const Text name = TagName(tag);
            // While skipping, only the matching closing tag ends the skip; any other tag is
            // dropped.
            if (!skipping.empty()) {
                if (name == u"/" + skipping) skipping.clear();
                continue;
            }
            if (name == u"script" || name == u"style" || name == u"title") {
                skipping = name;
                continue;
            }
            if (name == u"a" || name == u"/a") close_link();
            if (name == u"a") {
                std::optional<Text> target = AttributeOf(tag, u"href");
                // A missing or empty href leaves no target, so that element's text makes no link.
                if (target && !target->empty()) link_target = std::move(*target);
            }
            // A line break stands where it is written; blocks only start a new line.
            if (name == u"br" || (EndsLine(name) && !out.empty() && !out.ends_with(u"\n"))) put_break();
            continue;
        }
        ++i;
        if (!skipping.empty()) continue;
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            pending_blank = true;
            continue;
        }
        if (pending_blank && !out.empty() && !out.ends_with(u"\n")) out.push_back(u' ');
        pending_blank = false;
        // Set after any blank is written, so the link starts at its first visible character.
        if (link_target && !link_start) link_start = out.size();
        if (c == u'&') {
            const size_t semicolon = html.find(u';', i);
            // The entity name must end within ten characters after "&"; an unknown or unterminated
            // one leaves "&" as written, so "&foo" stays "&foo".
            if (semicolon != TextView::npos && semicolon - i <= 10) {
                if (std::optional<char32_t> decoded = Entity(html.substr(i, semicolon - i))) {
                    AppendCodePoint(out, *decoded);
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        out.push_back(c);
    }
    close_link();
    while (!out.empty() && (out.back() == u' ' || out.back() == u'\n' || out.back() == u'\r')) out.pop_back();
    // Line breaks and blanks trimmed from the end leave no link past the text.
    std::erase_if(page.links, [&](const PageLink& link) { return link.start >= out.size(); });
    // Trimming can cut into the last link, so lengths are clamped to the text's end.
    for (PageLink& link : page.links) link.length = std::min(link.length, out.size() - link.start);
    return page;
}


std::optional<PageRefresh> PageRefreshOf(TextView html) {
    // The first meta refresh element decides: when its content cannot be read, no later element is
    // tried.
    for (size_t at = 0; (at = html.find(u'<', at)) != TextView::npos; ++at) {
        const size_t end = html.find(u'>', at);
        const TextView tag = html.substr(at + 1, (end == TextView::npos ? html.size() : end) - at - 1);
        if (TagName(tag) != u"meta") continue;
        const std::optional<Text> equivalent = AttributeOf(tag, u"http-equiv");
        if (!equivalent || !EqualsNoCase(Trimmed(*equivalent), u"refresh")) continue;
        const Text content = AttributeOf(tag, u"content").value_or(Text());
        // "5; URL='next.htm'" gives 5 seconds and "next.htm"; a bare "5" has no separator and
        // gives nothing.
        const size_t separator = content.find_first_of(u";,");
        if (separator == Text::npos) return std::nullopt;
        const std::optional<int64_t> seconds = ParseInt(Trimmed(TextView(content).substr(0, separator)));
        if (!seconds || *seconds < 0 || *seconds > 86400) return std::nullopt;
        Text target = Trimmed(TextView(content).substr(separator + 1));
        if (StartsWithNoCase(target, u"url")) {
            const size_t equals = target.find(u'=');
            if (equals == Text::npos) return std::nullopt;
            target = Trimmed(TextView(target).substr(equals + 1));
        }
        // Quotes are removed only when the same quote stands at both ends.
        if (target.size() >= 2 && (target.front() == u'\'' || target.front() == u'"') && target.back() == target.front())
            target = target.substr(1, target.size() - 2);
        if (target.empty()) return std::nullopt;
        return PageRefresh{*seconds, target};
    }
    return std::nullopt;
}

// Takes the first opening tag named "title" and looks for "</title" among the "</" that follow;
// without one the title runs to the page's end. Its text goes through HtmlPageText, so entities
// are decoded and blanks collapsed.
Text HtmlPageTitle(TextView html) {
    for (size_t at = 0; (at = html.find(u'<', at)) != TextView::npos; ++at) {
        const size_t end = html.find(u'>', at);
        if (end == TextView::npos) break;
        if (TagName(html.substr(at + 1, end - at - 1)) != u"title") continue;
        size_t close = end + 1;
        while ((close = html.find(u"</", close)) != TextView::npos) {
            const size_t close_end = html.find(u'>', close);
            if (TagName(html.substr(close + 1, (close_end == TextView::npos ? html.size() : close_end) - close - 1)) ==
                u"/title")
                break;
            close += 2;
        }
        const TextView inner = html.substr(end + 1, (close == TextView::npos ? html.size() : close) - end - 1);
        return HtmlPageText(inner);
    }
    return Text();
}

}  // namespace zev
