// Owners and access lists as security descriptor text, the carrier of the
// AccessControl port: reading it into parts, writing parts back as text, and building
// the access lists the engine sets itself.
//
// The text has the system's own form: "O:" owner, "G:" group, "D:" access list with
// its flags ("P" protected from inheritance, "AI" inherited automatically) and its
// entries "(type;flags;rights;;;account)". Accounts are security identifiers
// ("S-1-5-21-...") or their two-letter aliases ("SY" the local system, "BA" the
// Administrators group, "BU" the Users group).
#pragma once

#include <optional>
#include <vector>

#include "platform/result.h"

namespace zev {

// Rights in the form the system writes them back.
namespace access_rights {
inline constexpr char16_t kFileAll[] = u"FA";            // every right on a file or folder
inline constexpr char16_t kKeyAll[] = u"KA";             // every right on a registry key
inline constexpr char16_t kFileReadExecute[] = u"0x1200a9";  // read, list and run
inline constexpr char16_t kKeyRead[] = u"KR";
}  // namespace access_rights

// Inheritance flags of an entry.
namespace access_inheritance {
inline constexpr char16_t kNone[] = u"";
inline constexpr char16_t kFilesAndFolders[] = u"OICI";  // inherited by files and subfolders
inline constexpr char16_t kSubkeys[] = u"CI";            // inherited by subkeys
}  // namespace access_inheritance

struct AccessEntry {
    bool allow = true;  // "A" grants, "D" denies
    Text flags;         // inheritance and origin flags as the text writes them ("OICI", "ID", ...)
    Text rights;
    Text account;

    // Came from the parent's list: the flags hold the two-letter flag "ID".
    bool Inherited() const;
    bool operator==(const AccessEntry&) const = default;
};

struct SecurityDescriptorParts {
    Text owner;  // empty: the text has no owner part
    Text group;  // empty: no group part
    bool has_access_list = false;
    // The access list's own flags ("P", "AI", "PAI", ...); protected when they hold "P".
    Text access_list_flags;
    std::vector<AccessEntry> entries;
    Text audit_list;  // "S:" part kept as text, not interpreted

    bool Protected() const;
    bool operator==(const SecurityDescriptorParts&) const = default;
};

// Reads security descriptor text; text that is not of that form fails with
// system_error::kInvalidSecurityDescriptor.
namespace system_error {
inline constexpr uint32_t kInvalidSecurityDescriptor = 1338;
}
Result<SecurityDescriptorParts> ParseSecurityDescriptor(TextView text);
Text FormatSecurityDescriptor(const SecurityDescriptorParts& parts);

// Builds an access list entry by entry, in the order given.
class AccessListBuilder {
public:
    // protect: the object takes nothing from its parent's access list.
    explicit AccessListBuilder(bool protect) : protected_(protect) {}
    AccessListBuilder& Allow(TextView account, TextView rights, TextView inheritance);
    AccessListBuilder& Deny(TextView account, TextView rights, TextView inheritance);
    // With an owner part when owner is not empty.
    SecurityDescriptorParts Build(TextView owner = {}) const;
    Text Descriptor(TextView owner = {}) const { return FormatSecurityDescriptor(Build(owner)); }

private:
    bool protected_;
    std::vector<AccessEntry> entries_;
};

// A folder whose contents only the local system and the Administrators group may
// change; the Users group may read and run what is inside. Nothing is inherited from
// the parent, so a folder made below a writable one stays closed.
Text AdministratorsOnlyWriteFolderDescriptor();

// The descriptor that hands an object to account: the account becomes the owner and
// gets every right (kFileAll or kKeyAll) by an entry in front of those kept from the
// object's own access list, which is kept protected or not as it was.
Text TakeOverDescriptor(const SecurityDescriptorParts& kept, TextView account, TextView all_rights);

}  // namespace zev
