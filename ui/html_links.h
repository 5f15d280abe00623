// Links in the HTML page a dialog shows: which the dialog handles itself (sounds,
// programs, mail and web addresses) and which the viewer follows, and how a link or a
// timed-refresh target names a file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "script/text.h"

namespace zev {

enum class HotSpotAction {
    FollowInViewer,  // not handled: the viewer follows the link
    PlaySound,       // a ".wav" file, played without waiting
    RunProgram,      // an ".exe" file, opened through the shell with its parameters
    OpenWithShell,   // a "mailto:", "http:" or "https:" address
};

struct HotSpot {
    HotSpotAction action = HotSpotAction::FollowInViewer;
    Text file;        // PlaySound, RunProgram: the file as a path, resolved against the page
    Text parameters;  // RunProgram: the text after the first blank or "?"
    Text address;     // OpenWithShell: the link as written
};

// A link names a file when it has no colon before its third character other than a
// drive letter's (no colon, or one at the first or second character) or contains
// "FILE:" anywhere (any case). Such a link is split at its first blank or "?" into the
// file and its parameters; the file is read as a path (FileUrlToPath) and, when
// relative, taken from the page's folder. Any other link containing "MAILTO:", "HTTP:"
// or "HTTPS:" (any case) is opened by the shell.
HotSpot ClassifyHotSpot(TextView link, TextView page_path);

// A link of a page's readable text: where its text stands and where it leads.
struct PageLink {
    size_t start = 0;   // in the readable text, in UTF-16 units
    size_t length = 0;
    Text target;        // the href as written
    bool operator==(const PageLink&) const = default;
};

struct HtmlPage {
    Text text;  // as HtmlPageText gives it
    // Every <a href> element whose text shows, in page order.
    std::vector<PageLink> links;
};

// The readable text of an HTML page, as the dialog's page viewer shows it: tags left
// out, the content of script, style and title elements too; a line break for each <br>,
// and a new line (no empty one) at paragraphs, headings, list items, table rows and
// divisions; runs of blanks and line
// breaks in the source read as one blank; the entities &amp; &lt; &gt; &quot; &apos;
// &nbsp; and numeric ones (&#NN; &#xHH;) decoded.
Text HtmlPageText(TextView html);
// The readable text with its links.
HtmlPage ReadHtmlPage(TextView html);

// A page's request to be replaced by another after a number of seconds: the first
// <meta http-equiv="refresh" content="N;url=TARGET"> element (names and "url" in any
// case, the value quoted or not). Nothing without such an element, without a target, or
// with a count that is not a whole number from 0 to 86400.
struct PageRefresh {
    int64_t seconds = 0;
    Text target;  // as written
};
std::optional<PageRefresh> PageRefreshOf(TextView html);

// The text of the page's <title> element with entities decoded and blanks collapsed;
// empty when it has none.
Text HtmlPageTitle(TextView html);

// A link or refresh target as a path: a leading "file:///" or "file://" (any case)
// removed, "|" read as ":", "/" as "\", and %XX escapes decoded as UTF-8 bytes.
Text FileUrlToPath(TextView url);

}  // namespace zev
