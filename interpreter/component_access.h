// What the wizard's dialogs and the hidden main form may ask of the product's component
// tree. The model itself lives with the media subsystem; windows reach it only through
// this interface, as plain data they mirror into their controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/text.h"

namespace zev {

// A node of a component tree control, as the model fills it. Nodes keep their creation
// order; `parent` and `children` are indices into the node list.
struct ComponentNode {
    static constexpr size_t kNone = static_cast<size_t>(-1);
    Text text;
    // 1-based index of the component this node stands for; 0 for a node that only
    // groups others (a name element without a component of its own).
    size_t component = 0;
    // Image and selected-image index: 1 selected, 0 not.
    int image = 0;
    size_t parent = kNone;
    std::vector<size_t> children;
};

struct ComponentTree {
    std::vector<ComponentNode> nodes;
    std::vector<size_t> roots;
};

struct ComponentListItem {
    Text text;
    bool checked = false;
    size_t component = 0;  // 1-based index of the component the item names; 0 when unknown
};

// The entries of the component popup menu, in menu order.
enum class ComponentMenuChoice {
    InstallNode,          // "Will be &installed on local hard drive"
    InstallFeature,       // "&Entire feature will be installed on local hard drive"
    FeatureUnavailable,   // "Entire feature will be &unavailable"
    NodeOnlyUnavailable,  // "Do Not Install Component &Only" (not shown)
    NodeAndChildrenUnavailable,  // "Do &Not Install Component or Sub Components" (not shown)
};

class ComponentAccess {
public:
    virtual ~ComponentAccess() = default;

    // The contents of a component tree control (Tag 1 tree view).
    virtual ComponentTree FillTree() const = 0;
    // The contents of a component check list (Tag 1 check list).
    virtual std::vector<ComponentListItem> FillList() const = 0;
    // After a check change: the items' marks become component states by name prefix;
    // each item's mark is then set back from the last component it governs.
    virtual void ApplyListChecks(std::vector<ComponentListItem>& items) = 0;
    // Whether the popup menu opens on the node: it carries a component that is not locked.
    virtual bool MenuOpensOn(const ComponentTree& tree, size_t node) const = 0;
    // Carries out a popup-menu choice on the node: component states and node images.
    virtual void ChooseFromMenu(ComponentTree& tree, size_t node, ComponentMenuChoice choice) = 0;

    // By 1-based component index; an index out of range gives false, "" or 0.
    virtual bool IsLocked(size_t component) const = 0;
    virtual Text Description(size_t component) const = 0;
    virtual Text SizeTextOf(size_t component) const = 0;
    // The information labels' space texts; free and remaining space follow TARGETDIR.
    virtual Text RequiredSpaceText() const = 0;
    virtual Text FreeSpaceText() const = 0;
    virtual Text RemainingSpaceText() const = 0;
};

}  // namespace zev
