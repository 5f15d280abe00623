/*
 * Reads and writes security descriptors in the Windows SDDL text form, limited to what ParseEntry
 * accepts. Owner and group are kept as text, the audit list as raw text, and the access list as
 * plain allow or deny entries. ParseSecurityDescriptor splits text into sections, and
 * FormatSecurityDescriptor writes them back in the order O, G, D, S. AccessListBuilder and the two
 * descriptor helpers build parts and format them.
 */
#include "platform/access_list.h"

namespace zev {

namespace {

Error Invalid(TextView text) {
    return SystemError(system_error::kInvalidSecurityDescriptor,
                       u"The security descriptor structure is invalid: \"" + Text(text) + u"\".");
}

// A section starts with O, G, D or S directly followed by ":". An account such as "S-1-..." has
// "-" after its S, so it is not mistaken for one.
bool IsSectionStart(TextView text, size_t at) {
    if (at + 1 >= text.size() || text[at + 1] != u':') return false;
    const char16_t c = text[at];
    return c == u'O' || c == u'G' || c == u'D' || c == u'S';
}

// "type;flags;rights;object;inherited object;account" (a resource attribute may follow).
std::optional<AccessEntry> ParseEntry(TextView body) {
    // Only allow ("A") and deny ("D") entries with no object fields and with both rights and
    // account given are accepted. Fields after the sixth are ignored. For example,
    // "A;OICI;FA;;;BA" gives allow, flags "OICI", rights "FA" and account "BA".
    const std::vector<Text> fields = Split(body, u';');
    if (fields.size() < 6) return std::nullopt;
    AccessEntry entry;
    if (fields[0] == u"A")
        entry.allow = true;
    else if (fields[0] == u"D")
        entry.allow = false;
    else
        return std::nullopt;
    if (!fields[3].empty() || !fields[4].empty() || fields[2].empty() || fields[5].empty()) return std::nullopt;
    entry.flags = fields[1];
    entry.rights = fields[2];
    entry.account = fields[5];
    return entry;
}

// The object fields are written empty, as ParseEntry requires.
Text FormatEntry(const AccessEntry& entry) {
    return u"(" + Text(entry.allow ? u"A" : u"D") + u";" + entry.flags + u";" + entry.rights + u";;;" +
           entry.account + u")";
}

}  // namespace

// The flags are read in two-letter steps, so "ID" counts only at an even offset: "OICIID" is
// inherited.
bool AccessEntry::Inherited() const {
    for (size_t at = 0; at + 1 < flags.size(); at += 2)
        if (flags.compare(at, 2, u"ID") == 0) return true;
    return false;
}

// A "P" anywhere in the access list flags, as in "PAI", means protected.
bool SecurityDescriptorParts::Protected() const {
    return access_list_flags.find(u'P') != Text::npos;
}

Result<SecurityDescriptorParts> ParseSecurityDescriptor(TextView text) {
    SecurityDescriptorParts parts;
    size_t at = 0;
    bool any = false;
    // Any text that does not begin with a section header is invalid, and so is empty text (see
    // any).
    while (at < text.size()) {
        if (!IsSectionStart(text, at)) return Invalid(text);
        const char16_t section = text[at];
        at += 2;
        // The section runs to the next section start outside parentheses.
        size_t end = at;
        int depth = 0;
        // Parentheses are counted so a section ends only at a header outside an entry. An
        // unmatched ")" or "(" makes the text invalid.
        while (end < text.size() && (depth > 0 || !IsSectionStart(text, end))) {
            if (text[end] == u'(') ++depth;
            if (text[end] == u')') --depth;
            if (depth < 0) return Invalid(text);
            ++end;
        }
        if (depth != 0) return Invalid(text);
        const TextView body = text.substr(at, end - at);
        switch (section) {
            case u'O':
                // Owner and group must be non-empty and appear at most once. A second S section
                // replaces the first, while a second D is invalid.
                if (body.empty() || !parts.owner.empty()) return Invalid(text);
                parts.owner = Text(body);
                break;
            case u'G':
                if (body.empty() || !parts.group.empty()) return Invalid(text);
                parts.group = Text(body);
                break;
            case u'S':
                parts.audit_list = Text(body);
                break;
            case u'D': {
                if (parts.has_access_list) return Invalid(text);
                parts.has_access_list = true;
                // The flags run up to the first "(" and must be uppercase letters. Without any
                // "(", the whole body is flags and no entries follow. Entries must follow one
                // another directly, with no text between them.
                const size_t first = body.find(u'(');
                parts.access_list_flags = Text(body.substr(0, first));
                for (char16_t flag : parts.access_list_flags)
                    if (flag < u'A' || flag > u'Z') return Invalid(text);
                size_t position = first;
                while (position != TextView::npos && position < body.size()) {
                    if (body[position] != u'(') return Invalid(text);
                    const size_t close = body.find(u')', position);
                    if (close == TextView::npos) return Invalid(text);
                    std::optional<AccessEntry> entry = ParseEntry(body.substr(position + 1, close - position - 1));
                    if (!entry) return Invalid(text);
                    parts.entries.push_back(std::move(*entry));
                    position = close + 1;
                }
                break;
            }
        }
        any = true;
        at = end;
    }
    if (!any) return Invalid(text);
    return parts;
}

// An empty owner or group is omitted. has_access_list keeps an empty "D:" apart from having no
// access list at all.
Text FormatSecurityDescriptor(const SecurityDescriptorParts& parts) {
    Text text;
    if (!parts.owner.empty()) text += u"O:" + parts.owner;
    if (!parts.group.empty()) text += u"G:" + parts.group;
    if (parts.has_access_list) {
        text += u"D:" + parts.access_list_flags;
        for (const AccessEntry& entry : parts.entries) text += FormatEntry(entry);
    }
    if (!parts.audit_list.empty()) text += u"S:" + parts.audit_list;
    return text;
}

// The inheritance text is stored as the entry's flags.
AccessListBuilder& AccessListBuilder::Allow(TextView account, TextView rights, TextView inheritance) {
    entries_.push_back({true, Text(inheritance), Text(rights), Text(account)});
    return *this;
}

AccessListBuilder& AccessListBuilder::Deny(TextView account, TextView rights, TextView inheritance) {
    entries_.push_back({false, Text(inheritance), Text(rights), Text(account)});
    return *this;
}

SecurityDescriptorParts AccessListBuilder::Build(TextView owner) const {
    SecurityDescriptorParts parts;
    parts.owner = Text(owner);
    parts.has_access_list = true;
    parts.access_list_flags = protected_ ? u"P" : u"";
    // The system checks entries in order and stops at the first that decides: denials
    // go in front of grants, as the system itself orders an access list.
    for (const AccessEntry& entry : entries_)
        if (!entry.allow) parts.entries.push_back(entry);
    for (const AccessEntry& entry : entries_)
        if (entry.allow) parts.entries.push_back(entry);
    return parts;
}

// Protected, so nothing is inherited from the parent. Built-in aliases: the system and
// administrators get full access, users read and execute, and every entry reaches files and
// subfolders.
Text AdministratorsOnlyWriteFolderDescriptor() {
    return AccessListBuilder(true)
        .Allow(u"SY", access_rights::kFileAll, access_inheritance::kFilesAndFolders)
        .Allow(u"BA", access_rights::kFileAll, access_inheritance::kFilesAndFolders)
        .Allow(u"BU", access_rights::kFileReadExecute, access_inheritance::kFilesAndFolders)
        .Descriptor();
}

// The new owner comes first with all rights and no inheritance flags, followed by the kept
// explicit entries. Protection is carried over, while the old group and audit list are dropped.
Text TakeOverDescriptor(const SecurityDescriptorParts& kept, TextView account, TextView all_rights) {
    SecurityDescriptorParts parts;
    parts.owner = Text(account);
    parts.has_access_list = true;
    parts.access_list_flags = kept.Protected() ? u"P" : u"";
    parts.entries.push_back({true, u"", Text(all_rights), Text(account)});
    // Inherited entries come back from the parent by themselves; writing them as
    // explicit ones would pin them to the object.
    for (const AccessEntry& entry : kept.entries)
        if (!entry.Inherited()) parts.entries.push_back(entry);
    return FormatSecurityDescriptor(parts);
}

}  // namespace zev
