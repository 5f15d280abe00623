/*
 * Keeps the run's components and converts them to and from a line-based state record.
 * ComponentModel holds names, states and descriptions as parallel lists indexed together, name
 * lists for deleted, hidden and fixed components, and a flat sizes list that alternates name and
 * size. Save copies these lists and several run variables into a ComponentStateFile, Write
 * serialises it as UTF-8, and Read parses it back; LoadSelections replaces selections, while
 * LoadRecord merges a record into the model. FillTree and FillList build display structures that
 * refer to components by 1-based index, and the menu and list operations write their choices back
 * into the states.
 */
#include "media/component_model.h"

#include "interpreter/cache_location.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "interpreter/cache_location.h"
#include "interpreter/run_context.h"
#include "interpreter/parameter_forms.h"
#include "script/text.h"

namespace zev {

namespace {

// The label passed to AssignOrCreate for every variable set from a loaded record.
constexpr char16_t kLoadLabel[] = u"LoadComponents";
// Ends each of the six list sections, so a list entry that is exactly "$" is read back as the end
// of its section.
constexpr char16_t kSectionEnd[] = u"$";

// Case-insensitive linear search that returns the first match, so with duplicates only the
// earliest one is ever found.
std::optional<size_t> IndexOf(const std::vector<Text>& list, TextView name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (EqualsNoCase(list[i], name)) return i;
    return std::nullopt;
}

bool Contains(const std::vector<Text>& list, TextView name) {
    return IndexOf(list, name).has_value();
}

// Removes only the first match; later duplicates stay, and an absent name changes nothing.
void RemoveFirst(std::vector<Text>& list, TextView name) {
    if (auto i = IndexOf(list, name)) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
}

// Index of the first sizes-list entry equal to the name, counting names and sizes alike.
std::optional<size_t> SizeEntry(const std::vector<Text>& sizes, TextView name) {
    return IndexOf(sizes, name);
}

// True when the name or one of its ancestors (the name cut back at each "\") is listed.
bool ListedWithAncestors(const std::vector<Text>& list, TextView name) {
    // An empty list cannot match, so the walk up the name is skipped.
    if (list.empty()) return false;
    TextView current = name;
    while (true) {
        if (Contains(list, current)) return true;
        // Example: "App\Docs\Help" checks "App\Docs\Help", then "App\Docs", then "App", and stops
        // with false once no backslash is left.
        const size_t cut = current.rfind(u'\\');
        if (cut == TextView::npos) return false;
        current = current.substr(0, cut);
    }
}

// Lines end with CRLF; Read splits on LF and drops one trailing CR, so files with either ending
// read back the same.
void AppendLine(std::string& out, TextView line) {
    out += ToUtf8(line);
    out += "\r\n";
}

void AppendSection(std::string& out, const std::vector<Text>& lines) {
    for (const Text& line : lines) AppendLine(out, line);
    AppendLine(out, kSectionEnd);
}

// A value written on one line of the state file.
Text OneLine(TextView value) {
    // Read does not turn "$NEWLINE$" back into a line break, so a value that contained CRLF is
    // loaded with the token in place.
    return ReplaceAll(value, u"\r\n", u"$NEWLINE$");
}

}  // namespace

// The order written here is the order Read expects: six "$"-ended sections, four single values,
// the persistent name/value pairs, then three marker/value pairs. An unset platform name is
// written as "Win32", and the other two unset values as empty lines.
std::string ComponentStateFile::Write() const {
    std::string out;
    AppendSection(out, names);
    AppendSection(out, states);
    AppendSection(out, deleted);
    AppendSection(out, hidden);
    AppendSection(out, fixed);
    AppendSection(out, sizes);
    AppendLine(out, target_dir);
    AppendLine(out, all_users);
    AppendLine(out, start_menu);
    AppendLine(out, cached_source);
    for (const auto& [name, value] : persistent) {
        AppendLine(out, name);
        AppendLine(out, OneLine(value));
    }
    // The marker pairs come after the persistent pairs so that Read can recognise them as the last
    // three pairs of the file.
    AppendLine(out, u"QUIB64WOW");
    AppendLine(out, platform_name.value_or(u"Win32"));
    AppendLine(out, u"OVERRIDECACHE");
    AppendLine(out, override_cache.value_or(u""));
    AppendLine(out, u"NATIVE_ENGINE");
    AppendLine(out, native_engine.value_or(u""));
    return out;
}

ComponentStateFile ComponentStateFile::Read(std::string_view utf8) {
    // Drops a UTF-8 byte order mark so that it does not become part of the first name.
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    std::vector<Text> lines;
    size_t start = 0;
    // A final line break produces no empty last line, because the loop stops once start reaches
    // the end. Example: "a\r\nb\r\n" gives the lines "a" and "b".
    while (start < utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string_view::npos) end = utf8.size();
        std::string_view line = utf8.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(FromUtf8(line));
        start = end + 1;
    }

    ComponentStateFile file;
    size_t at = 0;
    // Each section takes lines up to its "$". If the file ends first, that section takes the rest,
    // and every later part stays empty.
    for (std::vector<Text>* section :
         {&file.names, &file.states, &file.deleted, &file.hidden, &file.fixed, &file.sizes}) {
        while (at < lines.size() && lines[at] != kSectionEnd) section->push_back(lines[at++]);
        if (at < lines.size()) ++at;  // the "$"
    }
    // Each of the four values is read only if a line remains; a short file leaves the rest empty.
    for (Text* value : {&file.target_dir, &file.all_users, &file.start_menu, &file.cached_source})
        if (at < lines.size()) *value = lines[at++];

    std::vector<std::pair<Text, Text>> pairs;
    // Everything after the four values is read as name/value pairs, and an odd last line is
    // dropped.
    for (; at + 1 < lines.size(); at += 2) pairs.emplace_back(lines[at], lines[at + 1]);
    // The trailing pairs close the file; a file written before they existed has none.
    const size_t n = pairs.size();
    // The three optional fields are set only when the last three pair names are exactly these
    // markers. Otherwise every pair is kept as a persistent variable, and the optional fields stay
    // unset, which AssignRunValues treats as "keep the current values".
    if (n >= 3 && pairs[n - 3].first == u"QUIB64WOW" && pairs[n - 2].first == u"OVERRIDECACHE" &&
        pairs[n - 1].first == u"NATIVE_ENGINE") {
        file.platform_name = pairs[n - 3].second;
        file.override_cache = pairs[n - 2].second;
        file.native_engine = pairs[n - 1].second;
        pairs.resize(n - 3);
    }
    file.persistent = std::move(pairs);
    return file;
}

ComponentModel::ComponentModel(RunContext& context) : context_(context) {
    // Sizes start from the script's own list, so sizes known before any Define survive, and Define
    // adds no zero entry for them.
    sizes_ = context.script.ComponentSizes();
    Define(kPredefinedComponent, u"", true);
}

ComponentModel& ComponentModel::Of(RunContext& context) {
    // The model is created on first use and stored on the run, so every later call for the same
    // context returns the same object. A slot holding some other type throws instead of being
    // replaced.
    if (!context.components) context.components = std::make_shared<ComponentModel>(context);
    auto* model = dynamic_cast<ComponentModel*>(context.components.get());
    if (model == nullptr) throw std::logic_error("the run's component tree is not the engine's own");
    return *model;
}

// Clears the lists and starts again as the constructor does; baseline_, units_,
// loaded_platform_name_ and the run's persistent variables are left as they are.
void ComponentModel::Reset() {
    names_.clear();
    states_.clear();
    descriptions_.clear();
    deleted_.clear();
    hidden_.clear();
    fixed_.clear();
    sizes_ = context_.script.ComponentSizes();
    Define(kPredefinedComponent, u"", true);
}

void ComponentModel::CarrySize(TextView untranslated, TextView translated) {
    // Nothing is carried when both names are equal (ignoring case) or the untranslated size is 0.
    // Example: "Docs" sized 500 translated to "Dokumente" appends "Dokumente", "500". If the
    // translated name already has an entry, that earlier entry is the one SizeEntry finds.
    if (EqualsNoCase(untranslated, translated)) return;
    const int64_t size = SizeOf(untranslated);
    if (size == 0) return;
    sizes_.emplace_back(translated);
    sizes_.push_back(FromInt(size));
}

void ComponentModel::Define(TextView name, TextView description, bool selected) {
    // Redefining a known name marks it as not deleted again and replaces its description, but it
    // keeps any state it already has.
    if (const auto index = Find(name)) {
        RemoveFirst(deleted_, name);
        // descriptions_ is grown first so that indexing it at a component's position is always in
        // range.
        if (descriptions_.size() <= *index) descriptions_.resize(*index + 1);
        if (!SizeEntry(sizes_, name)) {
            sizes_.emplace_back(name);
            sizes_.emplace_back(u"0");
        }
        descriptions_[*index] = Text(description);
        // Only an empty state is filled, so a state set earlier, for example by LoadRecord,
        // survives a later Define.
        if (states_[*index].empty()) states_[*index] = FromBool(selected);
        return;
    }
    // A new component is appended, so existing components keep their indices and component
    // numbers.
    names_.emplace_back(name);
    descriptions_.resize(names_.size());
    descriptions_.back() = Text(description);
    if (!SizeEntry(sizes_, name)) {
        sizes_.emplace_back(name);
        sizes_.emplace_back(u"0");
    }
    states_.push_back(FromBool(selected));
}

std::optional<size_t> ComponentModel::Find(TextView name) const {
    return IndexOf(names_, name);
}

bool ComponentModel::IsDeleted(TextView name) const {
    return Contains(deleted_, name);
}

bool ComponentModel::IsHidden(TextView name) const {
    return Contains(hidden_, name);
}

// Unlike IsHidden, this also counts hidden ancestors, so hiding "App" conceals "App\Docs" in the
// tree.
bool ComponentModel::IsConcealed(TextView name) const {
    return ListedWithAncestors(hidden_, name);
}

// Locking follows ancestry: a fixed "App" also locks "App\Docs" and everything else below it.
bool ComponentModel::IsLockedName(TextView name) const {
    return ListedWithAncestors(fixed_, name);
}

void ComponentModel::SetState(TextView name, bool selected) {
    // Unknown names are ignored. A deleted name still has its state stored, but IsSelected reports
    // false for it.
    if (const auto index = Find(name)) states_[*index] = FromBool(selected);
}

bool ComponentModel::IsSelected(TextView name) const {
    const auto index = Find(name);
    // A deleted component is never reported as selected, whatever its stored state.
    return index && !IsDeleted(name) && IsTrue(states_[*index]);
}

// The size is the item that follows the name's entry. Example: with sizes
// {"App","1200","Docs","0"}, SizeOf("app") is 1200. A missing entry, an entry in the last slot or
// an unparsable size gives 0.
int64_t ComponentModel::SizeOf(TextView name) const {
    const auto entry = SizeEntry(sizes_, name);
    if (!entry || *entry + 1 >= sizes_.size()) return 0;
    return ParseInt(sizes_[*entry + 1]).value_or(0);
}

void ComponentModel::SetSize(TextView name, int64_t bytes) {
    if (!Exists(name)) return;
    // An existing pair is updated in place; otherwise a new pair is appended. Names the model does
    // not know are ignored.
    if (const auto entry = SizeEntry(sizes_, name); entry && *entry + 1 < sizes_.size()) {
        sizes_[*entry + 1] = FromInt(bytes);
        return;
    }
    sizes_.emplace_back(name);
    sizes_.push_back(FromInt(bytes));
}

void ComponentModel::SetChoice(TextView name, bool user_may_choose) {
    // Allowing the choice removes the first fixed_ entry for the name; forbidding it locks a known
    // name once.
    if (user_may_choose) {
        RemoveFirst(fixed_, name);
    } else if (Exists(name) && !Contains(fixed_, name)) {
        fixed_.emplace_back(name);
    }
}

// Hiding adds a known name to hidden_ once; showing removes its first entry.
void ComponentModel::SetVisibility(TextView name, bool visible) {
    if (visible) {
        RemoveFirst(hidden_, name);
    } else if (Exists(name) && !Contains(hidden_, name)) {
        hidden_.emplace_back(name);
    }
}

// Deletion only marks the name; it stays in names_, so the component numbers of the others do not
// shift. Define clears the mark.
void ComponentModel::Delete(TextView name) {
    if (Exists(name) && !IsDeleted(name)) deleted_.emplace_back(name);
}

int64_t ComponentModel::SelectedSize() const {
    int64_t total = 0;
    for (size_t i = 0; i < names_.size(); ++i)
        if (IsTrue(states_[i]) && !IsDeleted(names_[i])) total += SizeOf(names_[i]);
    return total;
}

int64_t ComponentModel::RequiredSpace() const {
    // Example: 5000 bytes selected with a baseline of 3000 gives 2000; the result can go below
    // zero when baseline_ is larger.
    return SelectedSize() - baseline_;
}

int64_t ComponentModel::FreeSpace() const {
    const Text target = context_.variables.Expand(context_.variables.ValueOf(u"TARGETDIR"));
    // -1 means there is no target folder at all, as distinct from 0, which means no folder on the
    // path could be queried.
    if (target.empty()) return -1;
    // A target still to be created shows the space of the nearest folder above it.
    Text folder = WithTrailingBackslash(target);
    while (true) {
        if (auto space = context_.platform.files.QueryVolumeSpace(folder)) return space.value().free_to_caller;
        const TextView inner = TextView(folder).substr(0, folder.size() - 1);
        const size_t cut = inner.rfind(u'\\');
        if (cut == TextView::npos) return 0;
        // Example: "C:\Apps\New\" fails, then "C:\Apps\" is tried, then "C:\"; if that fails too,
        // the inner text "C:" has no backslash and the result is 0.
        folder = Text(inner.substr(0, cut + 1));
    }
}

ComponentStateFile ComponentModel::Save(TextView cached_source) const {
    ComponentStateFile file;
    file.names = names_;
    file.states = states_;
    file.deleted = deleted_;
    file.hidden = hidden_;
    file.fixed = fixed_;
    file.sizes = sizes_;
    const TVariableManager& variables = context_.variables;
    // Values are taken unexpanded with ValueOf, so the record keeps any variable references they
    // contain.
    file.target_dir = variables.ValueOf(u"TARGETDIR");
    file.all_users = variables.ValueOf(u"ALLUSERS");
    file.start_menu = variables.ValueOf(u"STARTMENU");
    file.cached_source = Text(cached_source);
    for (const Text& name : context_.persistent_variables) file.persistent.emplace_back(name, variables.ValueOf(name));
    // The platform line records the run's bitness mode as text; AssignRunValues parses it back.
    file.platform_name = BitnessModeText(context_.bitness_mode);
    file.override_cache = variables.ValueOf(u"OVERRIDECACHE");
    file.native_engine = variables.ValueOf(u"NATIVE_ENGINE");
    return file;
}

void ComponentModel::LoadSelections(const ComponentStateFile& file) {
    // The loop is bounded by both lists, and names from the file that are not defined here are
    // ignored.
    for (size_t i = 0; i < file.names.size() && i < file.states.size(); ++i)
        if (const auto index = Find(file.names[i])) states_[*index] = file.states[i];
    // Unlike LoadRecord, the deleted, hidden and fixed lists are replaced whole, and sizes and
    // descriptions are not touched.
    deleted_ = file.deleted;
    hidden_ = file.hidden;
    fixed_ = file.fixed;
    AssignRunValues(file);
}

// Merges a record into the model: known names take the recorded state, unknown names are appended
// with an empty description, and names are added to the deleted, hidden and fixed lists without
// duplicates.
void ComponentModel::LoadRecord(const ComponentStateFile& file, bool ignore_sizes) {
    for (size_t i = 0; i < file.names.size(); ++i) {
        // A missing state becomes empty, which a later Define fills with its default.
        const Text state = i < file.states.size() ? file.states[i] : Text();
        if (const auto index = Find(file.names[i])) {
            states_[*index] = state;
            continue;
        }
        names_.push_back(file.names[i]);
        states_.push_back(state);
        descriptions_.resize(names_.size());
    }
    for (const auto& [list, saved] : {std::pair{&deleted_, &file.deleted}, std::pair{&hidden_, &file.hidden},
                                      std::pair{&fixed_, &file.fixed}})
        for (const Text& name : *saved)
            if (!Contains(*list, name)) list->push_back(name);
    // Sizes are appended after the existing ones, so a name that already has an entry keeps its
    // current size, because SizeEntry finds the first match.
    if (!ignore_sizes) sizes_.insert(sizes_.end(), file.sizes.begin(), file.sizes.end());
    AssignRunValues(file);
}

void ComponentModel::AssignRunValues(const ComponentStateFile& file) {
    TVariableManager& variables = context_.variables;
    // These three variables are always assigned, even to empty values.
    variables.AssignOrCreate(u"TARGETDIR", file.target_dir, kLoadLabel);
    variables.AssignOrCreate(u"ALLUSERS", file.all_users, kLoadLabel);
    variables.AssignOrCreate(u"STARTMENU", file.start_menu, kLoadLabel);
    for (const auto& [name, value] : file.persistent) {
        if (name.empty()) continue;
        // Each loaded persistent name joins the run's list, so the next Save writes it again.
        if (!Contains(context_.persistent_variables, name)) context_.persistent_variables.push_back(name);
        variables.AssignOrCreate(name, value, kLoadLabel);
    }
    if (file.platform_name) {
        // The raw platform text is kept even when it does not parse; the bitness mode changes only
        // when ParseBitnessMode accepts it.
        loaded_platform_name_ = file.platform_name;
        if (auto mode = ParseBitnessMode(*file.platform_name)) context_.bitness_mode = *mode;
    }
    if (file.override_cache) variables.AssignOrCreate(u"OVERRIDECACHE", *file.override_cache, kLoadLabel);
    if (file.native_engine) variables.AssignOrCreate(u"NATIVE_ENGINE", *file.native_engine, kLoadLabel);
}

// Each name is split at "\" into a path of nodes. Only the first element is looked up anywhere in
// the tree, while later elements are looked up among the current node's children. Example: "App",
// "App\Docs", "Docs\Extra" gives App with child Docs, and because "Docs" is found under App, Extra
// is added under App\Docs.
ComponentTree ComponentModel::FillTree() const {
    ComponentTree tree;
    // The first node in tree order (depth first, in creation order) with the text.
    auto find_anywhere = [&tree](TextView text) -> std::optional<size_t> {
        std::function<std::optional<size_t>(size_t)> visit = [&](size_t node) -> std::optional<size_t> {
            if (EqualsNoCase(tree.nodes[node].text, text)) return node;
            for (size_t child : tree.nodes[node].children)
                if (auto found = visit(child)) return found;
            return std::nullopt;
        };
        for (size_t root : tree.roots)
            if (auto found = visit(root)) return found;
        return std::nullopt;
    };
    auto add_node = [&tree](TextView text, size_t parent) {
        const size_t index = tree.nodes.size();
        ComponentNode node;
        node.text = Text(text);
        node.parent = parent;
        tree.nodes.push_back(std::move(node));
        if (parent == ComponentNode::kNone) {
            tree.roots.push_back(index);
        } else {
            tree.nodes[parent].children.push_back(index);
        }
        return index;
    };

    for (size_t i = 0; i < names_.size(); ++i) {
        const Text& name = names_[i];
        // The predefined component, deleted names and names that are hidden themselves or through
        // an ancestor get no node.
        if (EqualsNoCase(name, kPredefinedComponent) || IsDeleted(name) || IsConcealed(name)) continue;
        const std::vector<Text> elements = Split(name, u'\\');
        size_t current = ComponentNode::kNone;
        for (size_t e = 0; e < elements.size(); ++e) {
            std::optional<size_t> found;
            if (e == 0) {
                found = find_anywhere(elements[e]);
            } else {
                for (size_t child : tree.nodes[current].children)
                    if (EqualsNoCase(tree.nodes[child].text, elements[e])) {
                        found = child;
                        break;
                    }
            }
            // Missing elements are created on the way, so a path node can exist without any
            // component of its own.
            current = found ? *found : add_node(elements[e], current);
        }
        // Component numbers are indices into names_ plus one, so 0 can mean "no component".
        tree.nodes[current].component = i + 1;
        tree.nodes[current].image = IsTrue(states_[i]) ? 1 : 0;
    }
    return tree;
}

std::vector<ComponentListItem> ComponentModel::FillList() const {
    std::vector<ComponentListItem> items;
    for (size_t i = 0; i < names_.size(); ++i) {
        const Text& name = names_[i];
        // The list shows only top-level names that are neither predefined, deleted nor directly
        // hidden.
        if (name.find(u'\\') != Text::npos || EqualsNoCase(name, kPredefinedComponent) || IsDeleted(name) ||
            IsHidden(name))
            continue;
        items.push_back({name, IsTrue(states_[i]), i + 1});
    }
    return items;
}

// Each item's text is used as a case-insensitive prefix: every name starting with it takes the
// item's check unless it is locked. The item then shows the state of the last matching name.
// Example: "App" checked, with "App\Docs" locked and unselected as the last match, leaves the item
// unchecked.
void ComponentModel::ApplyListChecks(std::vector<ComponentListItem>& items) {
    for (ComponentListItem& item : items) {
        const Text state = FromBool(item.checked);
        std::optional<size_t> last;
        for (size_t i = 0; i < names_.size(); ++i) {
            if (!StartsWithNoCase(names_[i], item.text)) continue;
            if (!IsLockedName(names_[i])) states_[i] = state;
            last = i;
        }
        if (last) item.checked = IsTrue(states_[*last]);
    }
}

bool ComponentModel::MenuOpensOn(const ComponentTree& tree, size_t node) const {
    if (node >= tree.nodes.size()) return false;
    const size_t component = tree.nodes[node].component;
    // A menu opens only on an in-range node that has an unlocked component.
    return component != 0 && !IsLocked(component);
}

void ComponentModel::SetNodeState(ComponentTree& tree, size_t node, bool selected) {
    ComponentNode& entry = tree.nodes[node];
    // Nodes without a component, or with a number beyond the states list, are left alone;
    // otherwise the model state and the node image change together.
    if (entry.component == 0 || entry.component > states_.size()) return;
    states_[entry.component - 1] = FromBool(selected);
    entry.image = selected ? 1 : 0;
}

// Descendants in the tree: a locked one is passed over with its subtree; a node without
// a component of its own is passed through to its children.
void ComponentModel::SetDescendants(ComponentTree& tree, size_t node, bool selected) {
    // The traversal is depth-first, and the recursion continues through a component-less child
    // even though SetNodeState ignores that child.
    for (size_t child : tree.nodes[node].children) {
        const size_t component = tree.nodes[child].component;
        if (component != 0 && IsLocked(component)) continue;
        SetNodeState(tree, child, selected);
        SetDescendants(tree, child, selected);
    }
}

void ComponentModel::SelectAncestors(ComponentTree& tree, size_t node) {
    // Ancestors are selected even when locked, because SetNodeState does not check locks; nodes
    // without components are skipped.
    for (size_t up = tree.nodes[node].parent; up != ComponentNode::kNone; up = tree.nodes[up].parent)
        SetNodeState(tree, up, true);
}

void ComponentModel::ChooseFromMenu(ComponentTree& tree, size_t node, ComponentMenuChoice choice) {
    if (!MenuOpensOn(tree, node)) return;
    // Installing also selects all ancestors, so a selected node is never left under an unselected
    // parent. Making a node unavailable leaves its ancestors as they are.
    switch (choice) {
        case ComponentMenuChoice::InstallNode:
            SetNodeState(tree, node, true);
            SelectAncestors(tree, node);
            break;
        case ComponentMenuChoice::InstallFeature:
            SetNodeState(tree, node, true);
            SetDescendants(tree, node, true);
            SelectAncestors(tree, node);
            break;
        case ComponentMenuChoice::FeatureUnavailable:
        case ComponentMenuChoice::NodeAndChildrenUnavailable:
            SetNodeState(tree, node, false);
            SetDescendants(tree, node, false);
            break;
        case ComponentMenuChoice::NodeOnlyUnavailable:
            SetNodeState(tree, node, false);
            break;
    }
}

bool ComponentModel::IsLocked(size_t component) const {
    // Numbers run from 1; 0 and out-of-range numbers are never locked.
    return component >= 1 && component <= names_.size() && IsLockedName(names_[component - 1]);
}

Text ComponentModel::Description(size_t component) const {
    // An out-of-range number gives an empty description rather than failing.
    if (component < 1 || component > descriptions_.size()) return {};
    return descriptions_[component - 1];
}

Text ComponentModel::SizeTextOf(size_t component) const {
    // An out-of-range number shows a size of 0 in the model's units.
    if (component < 1 || component > names_.size()) return SizeText(0, units_);
    return SizeText(SizeOf(names_[component - 1]), units_);
}

}  // namespace zev

namespace zev {

// Totals a record without loading it: sizes of entries whose state is true and that are not listed
// as deleted, without any baseline.
int64_t RecordedInstalledSize(const ComponentStateFile& file) {
    int64_t total = 0;
    for (size_t i = 0; i < file.names.size() && i < file.states.size(); ++i) {
        if (!IsTrue(file.states[i]) || Contains(file.deleted, file.names[i])) continue;
        if (const auto entry = SizeEntry(file.sizes, file.names[i]); entry && *entry + 1 < file.sizes.size())
            total += ParseInt(file.sizes[*entry + 1]).value_or(0);
    }
    return total;
}

bool LoadStateRecord(RunContext& context, TextView path, bool ignore_sizes) {
    FileSystem& files = context.platform.files;
    Text file = Text(path);
    // When the path is missing, HasCompleteMaintenanceSet is asked about its folder (trailing
    // backslash included), and its non-empty answer is used as the file. A path without a
    // backslash, or an empty answer, gives false.
    if (!files.FileExists(file)) {
        const size_t cut = file.rfind(u'\\');
        file = cut == Text::npos ? Text() : HasCompleteMaintenanceSet(files, TextView(file).substr(0, cut + 1));
        if (file.empty()) return false;
    }
    auto bytes = files.ReadWholeFile(file);
    if (!bytes) return false;
    ComponentModel::Of(context).LoadRecord(ComponentStateFile::Read(bytes.value()), ignore_sizes);
    return true;
}

Status SaveStateFull(RunContext& context, TextView path, bool empty_source) {
    Text source;
    if (!empty_source) {
        auto short_form = context.platform.files.ShortPathName(context.folders.data_folder);
        // The cached source is the data folder's short form, or its long form when the short
        // lookup fails or returns empty; with empty_source it stays empty.
        source = short_form && !short_form.value().empty() ? short_form.value() : context.folders.data_folder;
    }
    return context.platform.files.WriteWholeFile(path, ComponentModel::Of(context).Save(source).Write());
}

Status UpdateStateInPlace(RunContext& context, TextView path) {
    FileSystem& files = context.platform.files;
    // A record that does not exist is left absent, and the call succeeds.
    if (!files.FileExists(path)) return {};
    auto bytes = files.ReadWholeFile(path);
    if (!bytes) return bytes.error();
    const ComponentStateFile old = ComponentStateFile::Read(bytes.value());
    // Only the run values are refreshed: the persistent pairs, platform, override cache and native
    // engine come from the current run, and the cached source comes from the old record.
    ComponentStateFile updated = ComponentModel::Of(context).Save(old.cached_source);
    // The record's own lists and values stay as they were.
    updated.names = old.names;
    updated.states = old.states;
    updated.deleted = old.deleted;
    updated.hidden = old.hidden;
    updated.fixed = old.fixed;
    updated.sizes = old.sizes;
    updated.target_dir = old.target_dir;
    updated.all_users = old.all_users;
    updated.start_menu = old.start_menu;
    // The record is written to a copy beside the original and then moved over it, so a failed
    // write leaves the original record untouched.
    const Text temporary = Text(path) + u".dat";
    if (Status written = files.WriteWholeFile(temporary, updated.Write()); !written) {
        // When the copy cannot be written, the partial copy is removed, any failure of that
        // removal is ignored, and the write error is returned.
        IgnoreResult(files.DeleteFile(temporary), "a partial temporary copy is only litter");
        return written;
    }
    return files.MoveFile(temporary, path);
}

}  // namespace zev
