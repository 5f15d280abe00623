// The component page's own rules, apart from any window: which picture each node of a
// component tree shows, what the space bar does, and the popup menu's entries.
#include <gtest/gtest.h>

#include <set>

#include "ui/component_popup.h"

namespace zev {
namespace {

// A model that knows only which components are locked.
class LockedOnly final : public ComponentAccess {
public:
    // The locked set holds component numbers as TreeOf assigns them, counted from 1 over the lines
    // that have a state, not node indices.
    explicit LockedOnly(std::set<size_t> locked) : locked_(std::move(locked)) {}
    ComponentTree FillTree() const override { return {}; }
    std::vector<ComponentListItem> FillList() const override { return {}; }
    void ApplyListChecks(std::vector<ComponentListItem>&) override {}
    // The menu opens only on an in-range node whose component number is not 0 and is not locked;
    // every other override returns empty, so these tests depend on locking alone.
    bool MenuOpensOn(const ComponentTree& tree, size_t node) const override {
        return node < tree.nodes.size() && tree.nodes[node].component != 0 && !IsLocked(tree.nodes[node].component);
    }
    void ChooseFromMenu(ComponentTree&, size_t, ComponentMenuChoice) override {}
    bool IsLocked(size_t component) const override { return locked_.contains(component); }
    Text Description(size_t) const override { return {}; }
    Text SizeTextOf(size_t) const override { return {}; }
    Text RequiredSpaceText() const override { return {}; }
    Text FreeSpaceText() const override { return {}; }
    Text RemainingSpaceText() const override { return {}; }

private:
    std::set<size_t> locked_;
};

// A tree from lines "LEVEL TEXT STATE": STATE is 1 or 0 for a component (numbered from 1
// in line order), "-" for a node that only groups others.
ComponentTree TreeOf(std::initializer_list<const char16_t*> lines) {
    // The open vector holds the indices of the current chain of ancestors, one per level. Each
    // line's level may be at most one deeper than the line before. For "0 A 1", "1 Group -", "2
    // Deep 0", "1 B 1", the B line resizes open to [0], so B becomes A's second child with index 3
    // and component 3.
    ComponentTree tree;
    std::vector<size_t> open;
    size_t next_component = 1;
    for (TextView line : lines) {
        const size_t level = static_cast<size_t>(line[0] - u'0');
        // The state is whatever follows the last space, so the text between the level and that
        // space may itself contain spaces.
        const size_t space = line.rfind(u' ');
        ComponentNode node;
        node.text = Text(line.substr(2, space - 2));
        if (line[space + 1] != u'-') {
            node.component = next_component++;
            // Any state character other than '1' gives image 0.
            node.image = line[space + 1] == u'1' ? 1 : 0;
        }
        open.resize(level);
        node.parent = open.empty() ? ComponentNode::kNone : open.back();
        const size_t index = tree.nodes.size();
        (open.empty() ? tree.roots : tree.nodes[open.back()].children).push_back(index);
        tree.nodes.push_back(node);
        open.push_back(index);
    }
    return tree;
}

TEST(ComponentPage, NodePictures) {
    struct Case {
        const char* what;
        ComponentTree tree;
        std::set<size_t> locked;
        std::vector<NodeImage> pictures;
    };
    using enum NodeImage;
    // Each picture list has one entry per node, in node order. A selected component becomes
    // Partial when any unselected component lies below it, even through a group, while an
    // unselected one stays Unchecked. A group is Checked or Unchecked only when all its parts
    // agree. In the last case A is selected above unselected B, yet it shows LockedChecked rather
    // than Partial.
    const Case cases[] = {
        {"a component shows its state", TreeOf({u"0 A 1", u"0 B 0"}), {}, {Checked, Unchecked}},
        {"a selected component with an unselected part, however deep",
         TreeOf({u"0 A 1", u"1 Group -", u"2 Deep 0", u"1 B 1"}), {}, {Partial, Unchecked, Unchecked, Checked}},
        {"an unselected component stays unchecked above selected parts", TreeOf({u"0 A 0", u"1 B 1"}), {},
         {Unchecked, Checked}},
        {"a group shows its parts' common state", TreeOf({u"0 G -", u"1 A 1", u"1 B 1", u"0 H -", u"1 C 0"}), {},
         {Checked, Checked, Checked, Unchecked, Unchecked}},
        {"a group with mixed parts", TreeOf({u"0 G -", u"1 A 1", u"1 B 0"}), {}, {Partial, Checked, Unchecked}},
        {"locked components show the lock over their own state", TreeOf({u"0 A 1", u"1 B 0", u"0 C 0"}), {1, 3},
         {LockedChecked, Unchecked, LockedUnchecked}},
    };
    // A fresh LockedOnly is built for each case from its locked set.
    for (const Case& c : cases) EXPECT_EQ(NodePictures(c.tree, LockedOnly(c.locked)), c.pictures) << c.what;
}

TEST(ComponentPage, SpaceBarChoice) {
    // The nodes are A (0, component 1, selected), B (1, component 2, under A), G (2, group) and C
    // (3, component 3), so the model locks C.
    const ComponentTree tree = TreeOf({u"0 A 1", u"1 B 0", u"0 G -", u"1 C 1"});
    const LockedOnly model({3});
    const std::pair<size_t, std::optional<ComponentMenuChoice>> cases[] = {
        {0, ComponentMenuChoice::FeatureUnavailable},  // selected: off with its unlocked parts
        {1, ComponentMenuChoice::InstallNode},         // unselected: on with its ancestors
        {2, std::nullopt},                             // no component
        {3, std::nullopt},                             // locked: springs back
        {9, std::nullopt},                             // no such node
    };
    // ToggleChoice gives nullopt when the space bar should change nothing.
    for (const auto& [node, choice] : cases) EXPECT_EQ(ToggleChoice(tree, node, model), choice) << node;
}

TEST(ComponentPage, PopupMenuEntries) {
    ComponentPopup popup;
    popup.SetCaptions(u"&Installer", u"&Tout installer", u"&Indisponible");
    std::vector<Text> entries;
    // Each entry reads caption|icon|visibility|choice; ChoiceAt is dereferenced for every item, so
    // each item index must map to a choice.
    for (size_t i = 0; i < popup.Items().size(); ++i) {
        const PopupMenuItem& item = popup.Items()[i];
        entries.push_back(item.caption + u"|" + FromInt(static_cast<int>(item.icon)) + u"|" +
                          (item.visible ? u"shown" : u"hidden") + u"|" +
                          FromInt(static_cast<int>(*ComponentPopup::ChoiceAt(i))));
    }
    // SetCaptions replaces only the first three captions; the last two keep their built-in
    // captions and are hidden. The choice numbers equal the item positions 0 to 4.
    EXPECT_EQ(entries, (std::vector<Text>{u"&Installer|4|shown|0", u"&Tout installer|5|shown|1",
                                          u"&Indisponible|2|shown|2", u"Do Not Install Component &Only|2|hidden|3",
                                          u"Do &Not Install Component or Sub Components|3|hidden|4"}));
    // One past the last item yields no choice.
    EXPECT_FALSE(ComponentPopup::ChoiceAt(5).has_value());
}

}  // namespace
}  // namespace zev
