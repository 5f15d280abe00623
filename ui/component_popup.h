// The component popup menu and the pictures of a component tree. The menu belongs to
// the engine, not to one dialog: its captions come from the engine's message table once,
// and every component tree opens the same menu on its selected node.
#pragma once

#include <optional>
#include <vector>

#include "interpreter/component_access.h"
#include "platform/form_window.h"
#include "script/text.h"

namespace zev {

class ComponentPopup {
public:
    ComponentPopup();

    // The captions of the three entries that are shown, in menu order; the two entries
    // that are never shown keep theirs.
    void SetCaptions(TextView install_node, TextView install_feature, TextView feature_unavailable);

    // The entries in menu order, with their icons; the last two are not visible.
    const std::vector<PopupMenuItem>& Items() const { return items_; }
    // What the entry at that index does; nothing for an index beyond the menu.
    static std::optional<ComponentMenuChoice> ChoiceAt(size_t index);

private:
    std::vector<PopupMenuItem> items_;
};

// The picture of every node of a filled tree, by node index. A node whose component the
// user may not change shows a lock over its mark; a selected component with a part below
// it that is not selected, and a group whose parts are partly selected, show the partial
// mark; otherwise a component's node shows its state, and a group shows its parts'
// common state.
std::vector<NodeImage> NodePictures(const ComponentTree& tree, const ComponentAccess& model);

// What the space bar does on a node: an unselected component is installed with its
// ancestors, a selected one becomes unavailable with its unlocked parts. Nothing for a
// node without a component and for a locked one, whose mark so springs back.
std::optional<ComponentMenuChoice> ToggleChoice(const ComponentTree& tree, size_t node, const ComponentAccess& model);

}  // namespace zev
