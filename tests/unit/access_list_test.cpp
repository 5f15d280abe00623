/*
 * Checks the reading and writing of security descriptor text in the SDDL form. Text is parsed into
 * owner, group, access list flags and entries, then formatted back to the same text. Malformed
 * text is refused with one error code and a message. Further cases cover the fixed
 * administrators-only folder descriptor, the builder that orders denials before grants, and the
 * take-over descriptor built from kept parts.
 */
#include "platform/access_list.h"

#include <gtest/gtest.h>

namespace zev {
namespace {

constexpr char16_t kUser[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";

// Every row must survive a round trip: parsing gives exactly the listed parts, and formatting
// those parts gives back the original text. The third part is true wherever the text has a D:
// section, even an empty one.
TEST(AccessList, DescriptorTextReadsIntoPartsAndBack) {
    struct Case {
        const char16_t* text;
        SecurityDescriptorParts parts;
    };
    const Case cases[] = {
        {u"O:BAD:PAI(A;OICI;FA;;;SY)(D;;0x1200a9;;;BU)",
         {u"BA", u"", true, u"PAI", {{true, u"OICI", u"FA", u"SY"}, {false, u"", u"0x1200a9", u"BU"}}, u""}},
        {u"D:(A;CIID;KA;;;S-1-5-21-1-2-3-1001)", {u"", u"", true, u"", {{true, u"CIID", u"KA", u"S-1-5-21-1-2-3-1001"}}, u""}},
        {u"O:S-1-5-18G:SY", {u"S-1-5-18", u"SY", false, u"", {}, u""}},
        // An empty access list grants nothing: it differs from none at all.
        {u"D:P", {u"", u"", true, u"P", {}, u""}},
    };
    for (const Case& row : cases) {
        const Result<SecurityDescriptorParts> parsed = ParseSecurityDescriptor(row.text);
        ASSERT_TRUE(parsed.ok()) << ToUtf8(row.text);
        EXPECT_EQ(*parsed, row.parts) << ToUtf8(row.text);
        EXPECT_EQ(FormatSecurityDescriptor(*parsed), row.text);
    }
}

// Each text breaks the form in one place: empty, unknown section letter, empty owner, unclosed
// entry, five fields instead of six, unknown entry type, empty rights, empty account, lower-case
// flag, trailing text, a second owner, or a filled object field.
TEST(AccessList, TextThatIsNoDescriptorIsRefused) {
    for (const char16_t* text : {u"", u"X:BA", u"O:", u"D:(A;;FA;;;SY", u"D:(A;;FA;;SY)", u"D:(Q;;FA;;;SY)",
                                 u"D:(A;;;;;SY)", u"D:(A;;FA;;;)", u"D:p(A;;FA;;;SY)", u"D:(A;;FA;;;SY)x",
                                 u"O:BAO:SY", u"D:(A;;FA;guid;;SY)"}) {
        const Result<SecurityDescriptorParts> parsed = ParseSecurityDescriptor(text);
        ASSERT_FALSE(parsed.ok()) << ToUtf8(text);
        EXPECT_EQ(parsed.error().code, system_error::kInvalidSecurityDescriptor);
        EXPECT_EQ(parsed.error().message, u"The security descriptor structure is invalid: \"" + Text(text) + u"\".");
    }
}

// Only the system and the administrators may change what is inside; users read and
// run it; nothing flows in from the parent, and everything inside inherits the list.
TEST(AccessList, AdministratorsOnlyWriteFolder) {
    EXPECT_EQ(AdministratorsOnlyWriteFolderDescriptor(),
              u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    const SecurityDescriptorParts parts = *ParseSecurityDescriptor(AdministratorsOnlyWriteFolderDescriptor());
    EXPECT_TRUE(parts.Protected());
    EXPECT_TRUE(parts.owner.empty()) << "the folder keeps its owner";
    for (const AccessEntry& entry : parts.entries) {
        EXPECT_TRUE(entry.allow);
        EXPECT_EQ(entry.flags, u"OICI");
        // Rights are compared with kFileAll, so every account other than SY and BA must carry
        // lesser rights; here that is the value kFileReadExecute formats to, 0x1200a9.
        const bool may_write = entry.rights == access_rights::kFileAll;
        EXPECT_EQ(may_write, entry.account == u"SY" || entry.account == u"BA") << ToUtf8(entry.account);
    }
}

// Passing false to the builder gives a list with no P flag. Denials come first in the order they
// were added, then grants in theirs. kFilesAndFolders writes OICI and kNone writes no flags, and
// the account given to Descriptor becomes the O: owner.
TEST(AccessList, BuilderPutsDenialsFirstInTheirOrder) {
    const Text built = AccessListBuilder(false)
                           .Allow(u"BA", access_rights::kFileAll, access_inheritance::kFilesAndFolders)
                           .Deny(u"BU", u"FW", access_inheritance::kNone)
                           .Allow(kUser, access_rights::kFileReadExecute, access_inheritance::kNone)
                           .Deny(u"WD", access_rights::kFileAll, access_inheritance::kNone)
                           .Descriptor(kUser);
    EXPECT_EQ(built, u"O:" + Text(kUser) + u"D:(D;;FW;;;BU)(D;;FA;;;WD)(A;OICI;FA;;;BA)(A;;0x1200a9;;;" + kUser + u")");
}

// The account becomes owner and gets a first entry with the given rights and no flags. Explicit
// entries follow in their order and entries flagged ID are dropped. Of the list flags only P
// survives, so PAI becomes P and AI vanishes.
TEST(AccessList, TakeOverMakesTheAccountOwnerWithFullAccessAndKeepsExplicitEntries) {
    struct Case {
        const char16_t* kept;
        const char16_t* rights;
        const char16_t* expected;  // with "@" for the account
    };
    const Case cases[] = {
        {u"O:BAD:PAI(A;OICI;FA;;;SY)(D;;FW;;;BU)", access_rights::kFileAll,
         u"O:@D:P(A;;FA;;;@)(A;OICI;FA;;;SY)(D;;FW;;;BU)"},
        // Inherited entries come back from the parent on their own.
        {u"O:SYD:AI(A;ID;FA;;;SY)(A;;0x1200a9;;;BU)(A;CIID;KA;;;BA)", access_rights::kFileAll,
         u"O:@D:(A;;FA;;;@)(A;;0x1200a9;;;BU)"},
        {u"O:SYD:P", access_rights::kKeyAll, u"O:@D:P(A;;KA;;;@)"},
    };
    for (const Case& row : cases) {
        const SecurityDescriptorParts kept = *ParseSecurityDescriptor(row.kept);
        EXPECT_EQ(TakeOverDescriptor(kept, kUser, row.rights), ReplaceAll(row.expected, u"@", kUser)) << ToUtf8(row.kept);
    }
}

}  // namespace
}  // namespace zev
