#include "platform/private_folder_access.h"

#include <gtest/gtest.h>

namespace zev {
namespace {

struct AccessEntry {
    Text type;
    Text inheritance;
    Text rights;
    Text trustee;
    bool operator==(const AccessEntry&) const = default;
};

// The access list part of a descriptor text: its flags and its entries.
std::pair<Text, std::vector<AccessEntry>> ReadAccessList(TextView descriptor) {
    std::vector<AccessEntry> entries;
    const size_t first = descriptor.find(u'(');
    const Text flags(descriptor.substr(0, first));
    for (size_t open = first; open != TextView::npos; open = descriptor.find(u'(', open + 1)) {
        const size_t close = descriptor.find(u')', open);
        const std::vector<Text> fields = Split(descriptor.substr(open + 1, close - open - 1), u';');
        EXPECT_EQ(fields.size(), 6u);
        if (fields.size() == 6) entries.push_back({fields[0], fields[1], fields[2], fields[5]});
    }
    return {flags, entries};
}

TEST(PrivateFolderAccess, UserSystemAndAdministratorsOnlyWithFullInheritedControl) {
    const Text user = u"S-1-5-21-1004336348-1177238915-682003330-1001";
    const Text descriptor = PrivateFolderSecurityDescriptor(user);
    EXPECT_EQ(descriptor, u"D:P(A;OICI;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)"
                          u"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    const auto [flags, entries] = ReadAccessList(descriptor);
    // "P": the parent folder's entries (other users of a shared temporary folder) do not flow in.
    EXPECT_EQ(flags, u"D:P");
    const std::vector<AccessEntry> expected = {
        {u"A", u"OICI", u"FA", user},
        {u"A", u"OICI", u"FA", u"SY"},
        {u"A", u"OICI", u"FA", u"BA"},
    };
    EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace zev
