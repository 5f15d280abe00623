/*
 * Holds the five entries of the component popup menu with their default captions and icons, maps a
 * menu index to its action, computes each tree node's picture from the selection below it, and
 * decides what the space bar does on a node.
 */
#include "ui/component_popup.h"

#include <functional>

namespace zev {

namespace {

// Same order as the entries built in the constructor, so ChoiceAt(i) is the action of Items()[i].
constexpr ComponentMenuChoice kChoices[] = {
    ComponentMenuChoice::InstallNode,
    ComponentMenuChoice::InstallFeature,
    ComponentMenuChoice::FeatureUnavailable,
    ComponentMenuChoice::NodeOnlyUnavailable,
    ComponentMenuChoice::NodeAndChildrenUnavailable,
};

}  // namespace

ComponentPopup::ComponentPopup()
    : items_{
          {u"Will be &installed on local hard drive", NodeImage::InstallLocal, true},
          {u"&Entire feature will be installed on local hard drive", NodeImage::InstallEntire, true},
          {u"Entire feature will be &unavailable", NodeImage::Unavailable, true},
          {u"Do Not Install Component &Only", NodeImage::Unavailable, false},
          {u"Do &Not Install Component or Sub Components", NodeImage::UnavailableWithParts, false},
      } {}

void ComponentPopup::SetCaptions(TextView install_node, TextView install_feature, TextView feature_unavailable) {
    items_[0].caption = Text(install_node);
    items_[1].caption = Text(install_feature);
    items_[2].caption = Text(feature_unavailable);
}

std::optional<ComponentMenuChoice> ComponentPopup::ChoiceAt(size_t index) {
    if (index >= std::size(kChoices)) return std::nullopt;
    return kChoices[index];
}

// Visits each root's subtree in post-order, so a node's picture is set after all of its
// children's. A node is selected when its image is 1; nodes that no root reaches keep Unchecked.
std::vector<NodeImage> NodePictures(const ComponentTree& tree, const ComponentAccess& model) {
    std::vector<NodeImage> pictures(tree.nodes.size(), NodeImage::Unchecked);
    // Per node: whether a component at or below it is selected, and whether one is not.
    struct Parts {
        bool some_selected = false;
        bool some_unselected = false;
    };
    std::vector<Parts> below(tree.nodes.size());
    std::vector<bool> visited(tree.nodes.size(), false);
    std::function<Parts(size_t)> visit = [&](size_t index) -> Parts {
        // The visited flags mean a node reachable twice is counted once and a cycle cannot recurse
        // forever; a child index beyond the node list adds nothing.
        if (index >= tree.nodes.size() || visited[index]) return {};
        visited[index] = true;
        Parts parts;
        for (size_t child : tree.nodes[index].children) {
            const Parts child_parts = visit(child);
            parts.some_selected |= child_parts.some_selected;
            parts.some_unselected |= child_parts.some_unselected;
        }
        below[index] = parts;
        const ComponentNode& node = tree.nodes[index];
        if (node.component != 0) {
            const bool selected = node.image == 1;
            if (model.IsLocked(node.component)) {
                pictures[index] = selected ? NodeImage::LockedChecked : NodeImage::LockedUnchecked;
            } else if (selected) {
                pictures[index] = parts.some_unselected ? NodeImage::Partial : NodeImage::Checked;
            } else {
                pictures[index] = NodeImage::Unchecked;
            }
            (selected ? parts.some_selected : parts.some_unselected) = true;
        } else if (parts.some_selected) {
            pictures[index] = parts.some_unselected ? NodeImage::Partial : NodeImage::Checked;
        }
        return parts;
    };
    for (size_t root : tree.roots) visit(root);
    return pictures;
}

std::optional<ComponentMenuChoice> ToggleChoice(const ComponentTree& tree, size_t node, const ComponentAccess& model) {
    // The node is indexed only after MenuOpensOn accepts it; a selected node (image 1) is made
    // unavailable, any other is installed.
    if (!model.MenuOpensOn(tree, node)) return std::nullopt;
    return tree.nodes[node].image == 1 ? ComponentMenuChoice::FeatureUnavailable : ComponentMenuChoice::InstallNode;
}

}  // namespace zev
