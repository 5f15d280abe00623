// The product's component tree: parallel lists of names, states and descriptions, the
// sizes as name/size pairs, and the deleted, hidden and fixed lists. Names compare
// without regard to letter case; a "\" in a name places it under the component named by
// the part before the last "\".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/component_access.h"
#include "interpreter/size_text.h"
#include "platform/result.h"
#include "script/text.h"

namespace zev {

class Interpreter;
class RunContext;

// Stands for everything that belongs to no component: always defined, selected, never shown.
inline constexpr char16_t kPredefinedComponent[] = u"QUIB-PREDEF-COMPONENT";

// The component state file, as saved with the maintenance records and by
// "Save Feature Selections". Lines are UTF-8, ended by CR LF.
struct ComponentStateFile {
    std::vector<Text> names, states, deleted, hidden, fixed;
    std::vector<Text> sizes;  // name, size, alternating
    Text target_dir, all_users, start_menu;
    Text cached_source;  // empty in a feature-selection file
    std::vector<std::pair<Text, Text>> persistent;  // name, value
    // The trailing pairs; absent in a file that ends before them.
    std::optional<Text> platform_name, override_cache, native_engine;

    std::string Write() const;
    // Reads what a file holds; a leading byte-order mark is skipped. A file cut short
    // reads as far as it goes: missing sections stay empty.
    static ComponentStateFile Read(std::string_view utf8);
};

// What a maintenance record leaves installed: the recorded sizes of its selected
// components that are not deleted.
int64_t RecordedInstalledSize(const ComponentStateFile& file);

// Reading and writing the state file on the run's file system. A file that cannot be
// read loads nothing; write failures are returned for the caller to log.
// Direct loading of a maintenance record; a missing file is looked for as a complete
// maintenance set in the same folder. False when nothing was loaded.
bool LoadStateRecord(RunContext& context, TextView path, bool ignore_sizes);
// The whole file. The cached-source line is empty with empty_source, otherwise the data
// folder in its short form (as it is when it has none).
Status SaveStateFull(RunContext& context, TextView path, bool empty_source);
// Only when the file exists: its component lists, TARGETDIR, ALLUSERS, STARTMENU and
// cached-source lines are kept; the persistent variables and the trailing pairs are
// written anew. The file is replaced only once the new content is complete.
Status UpdateStateInPlace(RunContext& context, TextView path);

class ComponentModel : public ComponentAccess {
public:
    // The sizes start from the build's list; the other lists are empty but for the
    // predefined component.
    explicit ComponentModel(RunContext& context);

    // The model of the run, made on first use.
    static ComponentModel& Of(RunContext& context);

    // Back to the state of a new model: no component but the predefined one, the build's
    // sizes, no deleted, hidden or fixed entries.
    void Reset();

    // Defines or redefines a component. A redefinition brings a deleted component back,
    // updates its description and keeps a state it already has.
    void Define(TextView name, TextView description, bool selected);
    // A translated name keeps the size computed at build time for its untranslated name.
    void CarrySize(TextView untranslated, TextView translated);

    // Index (0-based) of the component with that name, if defined.
    std::optional<size_t> Find(TextView name) const;
    bool Exists(TextView name) const { return Find(name).has_value(); }
    bool IsDeleted(TextView name) const;
    bool IsHidden(TextView name) const;  // hidden itself
    bool IsConcealed(TextView name) const;  // hidden itself or under a hidden ancestor
    bool IsLockedName(TextView name) const;  // fixed itself or under a fixed ancestor

    // The state of an existing component, unchecked: "TRUE" or "FALSE".
    void SetState(TextView name, bool selected);
    // "TRUE" when the component exists, is not deleted and is selected.
    bool IsSelected(TextView name) const;
    // From the sizes list; 0 when absent.
    int64_t SizeOf(TextView name) const;
    // Replaces the size after the first entry equal to the name, or appends the pair;
    // only for an existing component.
    void SetSize(TextView name, int64_t bytes);
    // The fixed and hidden lists: adding requires an existing component and no entry yet.
    void SetChoice(TextView name, bool user_may_choose);
    void SetVisibility(TextView name, bool visible);
    void Delete(TextView name);

    // Sizes of the selected components that are not deleted, minus the installed baseline.
    int64_t RequiredSpace() const;
    // Bytes the user may use on TARGETDIR's drive; -1 when TARGETDIR is empty.
    int64_t FreeSpace() const;
    int64_t RemainingSpace() const { return FreeSpace() - RequiredSpace(); }
    // A previous selection's installed size; subtracted from the required space.
    void SetInstalledBaseline(int64_t bytes) { baseline_ = bytes; }
    int64_t InstalledBaseline() const { return baseline_; }
    // The total size of the selected, not deleted components: what a loaded previous
    // selection leaves installed.
    int64_t SelectedSize() const;

    void SetUnits(SizeUnits units) { units_ = std::move(units); }

    // The state file's view of the lists and run values; and back.
    ComponentStateFile Save(TextView cached_source) const;
    // "Load Feature Selections": saved states replace those of existing components; the
    // deleted, hidden and fixed lists are replaced; sizes are ignored; the run's values
    // are assigned with the origin label "LoadComponents".
    void LoadSelections(const ComponentStateFile& file);
    // A maintenance record read directly: its components join the lists (a name already
    // defined takes the saved state instead of a second entry), its deleted, hidden and
    // fixed entries are added, its sizes too unless ignored; the run's values are
    // assigned as LoadSelections does.
    void LoadRecord(const ComponentStateFile& file, bool ignore_sizes);

    const std::vector<Text>& Names() const { return names_; }
    const std::vector<Text>& States() const { return states_; }
    const std::vector<Text>& Sizes() const { return sizes_; }
    const std::vector<Text>& DeletedList() const { return deleted_; }
    const std::vector<Text>& HiddenList() const { return hidden_; }
    const std::vector<Text>& FixedList() const { return fixed_; }
    // The platform name a loaded file recorded, if any.
    const std::optional<Text>& LoadedPlatformName() const { return loaded_platform_name_; }

    // ComponentAccess
    ComponentTree FillTree() const override;
    std::vector<ComponentListItem> FillList() const override;
    void ApplyListChecks(std::vector<ComponentListItem>& items) override;
    bool MenuOpensOn(const ComponentTree& tree, size_t node) const override;
    void ChooseFromMenu(ComponentTree& tree, size_t node, ComponentMenuChoice choice) override;
    bool IsLocked(size_t component) const override;
    Text Description(size_t component) const override;
    Text SizeTextOf(size_t component) const override;
    Text RequiredSpaceText() const override { return SizeText(RequiredSpace(), units_); }
    Text FreeSpaceText() const override { return SizeText(FreeSpace(), units_); }
    Text RemainingSpaceText() const override { return SizeText(RemainingSpace(), units_); }

private:
    void AssignRunValues(const ComponentStateFile& file);
    void SetNodeState(ComponentTree& tree, size_t node, bool selected);
    void SetDescendants(ComponentTree& tree, size_t node, bool selected);
    void SelectAncestors(ComponentTree& tree, size_t node);

    RunContext& context_;
    std::vector<Text> names_, states_, descriptions_, sizes_;
    std::vector<Text> deleted_, hidden_, fixed_;
    int64_t baseline_ = 0;
    SizeUnits units_;
    std::optional<Text> loaded_platform_name_;
};

}  // namespace zev
