// The component tree: the script commands, the derived sizes, what the dialogs' tree and
// list show, the popup-menu and list-check rules, and the component state file.
#include <gtest/gtest.h>

#include "command_script.h"
#include "interpreter/cache_location.h"
#include "media/component_model.h"

namespace zev {
namespace {

using testing::CommandScript;

// The states of the model as NAME=STATE, for compact comparisons.
std::vector<Text> StatesOf(const ComponentModel& model) {
    // Pairs Names and States by index, so "Core" in state FALSE reads "Core=FALSE"; Names decides
    // how many entries there are.
    std::vector<Text> out;
    for (size_t i = 0; i < model.Names().size(); ++i) out.push_back(model.Names()[i] + u"=" + model.States()[i]);
    return out;
}

// A model on a run context of its own, with the build's sizes from the script.
struct ModelFixture {
    // Fills the script section with "1" followed by the name and size pairs given, such as
    // {"CORE", "4000"}, so the model sees them as the build's sizes.
    explicit ModelFixture(const std::vector<Text>& sizes = {}) {
        auto& section = run.script.Sections().Section(8);
        section = {u"1"};
        section.insert(section.end(), sizes.begin(), sizes.end());
        // Built here for tests that use the model without calling Run; Run builds the script
        // again, and this section goes with it.
        run.context.script = run.script.Build();
    }
    // The model kept for this context, the same one that the script's component commands act on.
    ComponentModel& Model() { return ComponentModel::Of(run.context); }
    CommandScript run;
};

TEST(ComponentCommands, DefineRedefineDeleteAndRead) {
    CommandScript run;
    run.Add(u"Define Component", {u"Core", u"TRUE", u"The core"});
    run.Add(u"Define Component", {u"Extras", u"FALSE", u"Extras"});
    // Component names match without regard to case, so "core" and later "CORE" both address
    // "Core", and the redefinition keeps the first spelling.
    run.Add(u"Set Component State", {u"core", u"FALSE"});
    // A redefinition keeps the state and updates the description.
    run.Add(u"Define Component", {u"CORE", u"TRUE", u"The new core"});
    run.Add(u"Get Component State", {u"Core", u"CORE_STATE"});
    run.Add(u"Delete Component", {u"Extras"});
    // Extras is deleted, so its state reads FALSE, yet the TRUE set here is kept and comes back
    // when Extras is defined again.
    run.Add(u"Set Component State", {u"Extras", u"TRUE"});
    run.Add(u"Get Component State", {u"Extras", u"EXTRAS_DELETED"});
    // A redefinition brings a deleted component back.
    run.Add(u"Define Component", {u"Extras", u"FALSE", u""});
    // Although it is defined again with FALSE, it reads TRUE: the redefinition keeps the state set
    // while it was deleted and takes it off the deleted list.
    run.Add(u"Get Component State", {u"Extras", u"EXTRAS_BACK"});
    // An unknown component reads state FALSE and space 0 instead of raising an error.
    run.Add(u"Get Component State", {u"Missing", u"MISSING_STATE"});
    run.Add(u"Get Component Space", {u"Missing", u"MISSING_SPACE"});
    run.Run();

    EXPECT_EQ(run.Value(u"CORE_STATE"), u"FALSE");
    EXPECT_EQ(run.Value(u"EXTRAS_DELETED"), u"FALSE");
    EXPECT_EQ(run.Value(u"EXTRAS_BACK"), u"TRUE");
    EXPECT_EQ(run.Value(u"MISSING_STATE"), u"FALSE");
    EXPECT_EQ(run.Value(u"MISSING_SPACE"), u"0");
    auto& model = ComponentModel::Of(run.context);
    // Index 0 is the predefined component, selected here; the others follow in the order they were
    // first defined.
    EXPECT_EQ(StatesOf(model),
              (std::vector<Text>{u"QUIB-PREDEF-COMPONENT=TRUE", u"Core=FALSE", u"Extras=TRUE"}));
    // Description takes a 1-based component number: 1 is the predefined component, so 2 is Core.
    EXPECT_EQ(model.Description(2), u"The new core");
    EXPECT_TRUE(model.DeletedList().empty());
}

TEST(ComponentCommands, SpacesFromTheBuildTheScriptAndTheBaseline) {
    // The build sizes are given in upper case and still match "Core" and "Docs".
    ModelFixture f({u"QUIB-PREDEF-COMPONENT", u"100", u"CORE", u"4000", u"DOCS", u"20000"});
    CommandScript& run = f.run;
    run.Add(u"Define Component", {u"Core", u"TRUE", u""});
    run.Add(u"Define Component", {u"Docs", u"FALSE", u""});
    run.Add(u"Define Component", {u"Hidden", u"TRUE", u""});
    run.Add(u"Set Component Space", {u"Hidden", u"7"});
    run.Add(u"Set Component Visibility", {u"Hidden", u"FALSE"});
    run.Add(u"Set Component Space", {u"Docs", u"lots"});  // not an integer: nothing
    run.Add(u"Set Component Space", {u"Nowhere", u"9"});  // no such component: nothing
    run.Add(u"Get Component Space", {u"docs", u"DOCS_SPACE"});
    // An empty name asks for the total required space.
    run.Add(u"Get Component Space", {u"", u"REQUIRED"});
    run.Run();
    // A hidden component still counts towards the required space.
    EXPECT_EQ(run.Value(u"REQUIRED"), u"4107");
    EXPECT_EQ(run.Value(u"DOCS_SPACE"), u"20000");
    auto& model = ComponentModel::Of(run.context);
    EXPECT_EQ(model.SizeOf(u"Nowhere"), 0);
    // A maintenance run asks only for what it adds.
    model.SetInstalledBaseline(4100);
    model.SetState(u"Docs", true);
    // With Docs selected the total is 100 + 4000 + 7 + 20000 = 24107, and the baseline of 4100
    // leaves 20007, written with thousands separators.
    EXPECT_EQ(model.RequiredSpace(), 20007);
    EXPECT_EQ(model.RequiredSpaceText(), u"20,007 bytes");
}

TEST(ComponentCommands, FreeAndRemainingSpaceFollowTargetDir) {
    ModelFixture f({u"CORE", u"2000000"});
    auto& model = f.Model();
    model.Define(u"Core", u"", true);
    // FreeSpace stays -1 until TARGETDIR names a target.
    EXPECT_EQ(model.FreeSpace(), -1);  // no TARGETDIR
    // The first value of this pair is the one FreeSpace reports.
    f.run.fake.files.volume_space = FileSystem::VolumeSpace{1000000, 9000000};
    f.run.variables.AssignOrCreate(u"TARGETDIR", u"C:\\Program Files\\Product", u"test");
    EXPECT_EQ(model.FreeSpace(), 1000000);
    // Remaining space is free space less required space. The predefined component has no size
    // here, so required space is Core's 2,000,000, and 1,000,000 - 2,000,000 keeps its minus sign
    // in the text.
    EXPECT_EQ(model.RemainingSpaceText(), u"-1,000,000 bytes");
    EXPECT_EQ(model.FreeSpaceText(), u"1,000,000 bytes");
}

TEST(ComponentCommands, TranslatedNameKeepsTheBuildSize) {
    ModelFixture f({u"TOOLS", u"5000"});
    CommandScript& run = f.run;
    // The translator gets index 1 for a component's name and 2 for its description, which is what
    // this lambda matches on.
    run.context.translate = [](TextView text, TextView, size_t index) -> Text {
        if (text == u"Tools" && index == 1) return u"Werkzeuge";
        if (text == u"All the tools" && index == 2) return u"Alle Werkzeuge";
        return Text(text);
    };
    run.Add(u"Define Component", {u"Tools", u"TRUE", u"All the tools"});
    // The component now goes by its translated name, yet its build size is still found through
    // "TOOLS", the name before translation.
    run.Add(u"Get Component Space", {u"Werkzeuge", u"SPACE"});
    run.Run();
    EXPECT_EQ(run.Value(u"SPACE"), u"5000");
    EXPECT_EQ(ComponentModel::Of(run.context).Description(2), u"Alle Werkzeuge");
}

// Builds a model from name=state definitions.
ComponentModel& Define(ModelFixture& f, const std::vector<std::pair<Text, bool>>& components) {
    auto& model = f.Model();
    for (const auto& [name, selected] : components) model.Define(name, u"", selected);
    return model;
}

// Each node as "parent/text#component:image", in creation order.
std::vector<Text> Shape(const ComponentTree& tree) {
    std::vector<Text> out;
    for (const ComponentNode& node : tree.nodes) {
        Text parent = node.parent == ComponentNode::kNone ? Text(u"-") : tree.nodes[node.parent].text;
        out.push_back(parent + u"/" + node.text + u"#" + FromInt(static_cast<int64_t>(node.component)) + u":" +
                      FromInt(node.image));
    }
    return out;
}

size_t NodeNamed(const ComponentTree& tree, TextView text) {
    for (size_t i = 0; i < tree.nodes.size(); ++i)
        if (tree.nodes[i].text == text) return i;
    // A missing node records a failure but returns 0, so the test goes on.
    ADD_FAILURE() << "no node " << ToUtf8(text);
    return 0;
}

TEST(ComponentTree, ShowsWhatIsNeitherDeletedNorConcealed) {
    ModelFixture f;
    auto& model = Define(f, {{u"App", true},
                             {u"App\\Help", false},
                             {u"Extras\\Fonts", true},  // no component "Extras": a grouping node
                             {u"Secret", true},
                             {u"Secret\\Key", true},
                             {u"Gone", true},
                             {u"Help\\Pages", true}});  // "Help" first matches App's child
    // Hiding Secret also conceals its child Secret\Key, so neither node appears.
    model.SetVisibility(u"Secret", false);
    model.Delete(u"Gone");
    // Gone (component 7) is deleted and left out. Extras appears only as a grouping node for
    // Extras\Fonts. Pages hangs under App's Help node, the first node named "Help", and no new
    // root is made for it.
    EXPECT_EQ(Shape(model.FillTree()), (std::vector<Text>{u"-/App#2:1", u"App/Help#3:0", u"-/Extras#0:0",
                                                          u"Extras/Fonts#4:1", u"Help/Pages#8:1"}));
    // Concealed components still count when selected.
    EXPECT_TRUE(model.IsConcealed(u"secret\\key"));
    // IsHidden holds only for the component made invisible itself, while IsConcealed also covers
    // the components below it; both lookups ignore case.
    EXPECT_FALSE(model.IsHidden(u"Secret\\Key"));
}

TEST(ComponentTree, PopupMenuRules) {
    struct Case {
        const char* what;
        const char16_t* node;
        ComponentMenuChoice choice;
        std::vector<Text> states;  // App, App\Tools, App\Tools\Fixed, App\Tools\Fixed\Deep, App\Tools\Free, Other
    } cases[] = {
        {"install one node also selects its ancestors", u"Free", ComponentMenuChoice::InstallNode,
         {u"TRUE", u"TRUE", u"FALSE", u"FALSE", u"TRUE", u"FALSE"}},
        {"an entire feature passes a fixed child and its subtree", u"Tools", ComponentMenuChoice::InstallFeature,
         {u"TRUE", u"TRUE", u"FALSE", u"FALSE", u"TRUE", u"FALSE"}},
        {"an unavailable feature clears the unlocked subtree", u"App", ComponentMenuChoice::FeatureUnavailable,
         {u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE"}},
        {"node only", u"App", ComponentMenuChoice::NodeOnlyUnavailable,
         {u"FALSE", u"TRUE", u"FALSE", u"FALSE", u"TRUE", u"FALSE"}},
    };
    // Each case starts from a fresh fixture, so no state carries over from the case before.
    for (const Case& c : cases) {
        ModelFixture f;
        auto& model = Define(f, {{u"App", false},
                                 {u"App\\Tools", false},
                                 {u"App\\Tools\\Fixed", false},
                                 {u"App\\Tools\\Fixed\\Deep", false},
                                 {u"App\\Tools\\Free", false},
                                 {u"Other", false}});
        // The two clearing choices need something selected to clear, so App, Tools and Free start
        // TRUE.
        if (c.choice == ComponentMenuChoice::FeatureUnavailable || c.choice == ComponentMenuChoice::NodeOnlyUnavailable)
            for (TextView name : {u"App", u"App\\Tools", u"App\\Tools\\Free"}) model.SetState(name, true);
        // Locks Fixed in its state, which shields Fixed and its child Deep from choices made on an
        // ancestor.
        model.SetChoice(u"App\\Tools\\Fixed", false);
        ComponentTree tree = model.FillTree();
        const size_t node = NodeNamed(tree, c.node);
        ASSERT_TRUE(model.MenuOpensOn(tree, node)) << c.what;
        model.ChooseFromMenu(tree, node, c.choice);
        // Drops the predefined component at index 0 so the states line up with the order listed in
        // the Case comment.
        std::vector<Text> states(model.States().begin() + 1, model.States().end());
        EXPECT_EQ(states, c.states) << c.what;
        // Node images follow the states they stand for.
        for (const ComponentNode& n : tree.nodes) {
            if (n.component == 0) continue;
            // Component numbers are 1-based, hence the - 1; the tree handed to ChooseFromMenu must
            // show the new states afterwards.
            EXPECT_EQ(n.image, IsTrue(model.States()[n.component - 1]) ? 1 : 0) << c.what;
        }
    }
    ModelFixture f;
    auto& model = Define(f, {{u"Base", true}, {u"Base\\Part", true}});
    model.SetChoice(u"Base", false);
    ComponentTree tree = model.FillTree();
    // Base is locked when this asks, so the menu stays shut on its child.
    EXPECT_FALSE(model.MenuOpensOn(tree, NodeNamed(tree, u"Part"))) << "locked through its parent";
    // Unlocking Base after FillTree is enough: MenuOpensOn reads the current choice, not the one
    // in force when the tree was filled.
    model.SetChoice(u"Base", true);
    EXPECT_TRUE(model.MenuOpensOn(tree, NodeNamed(tree, u"Part")));
}

TEST(ComponentList, ChecksGovernByNamePrefixAndLockedOnesSpringBack) {
    ModelFixture f;
    auto& model = Define(f, {{u"Tools", true}, {u"Toolset", true}, {u"Docs", true}, {u"Docs\\Pdf", true}, {u"Core", true}});
    model.SetChoice(u"Core", false);
    model.SetVisibility(u"Docs", false);
    auto items = model.FillList();
    ASSERT_EQ(items.size(), 3u);  // Tools, Toolset, Core: Docs is hidden, Docs\Pdf nested
    EXPECT_EQ(items[2].text, u"Core");
    // Unchecks every item, as a user clearing the whole list would.
    for (auto& item : items) item.checked = false;
    // Each item governs every component whose name begins with the item's text, so "Tools" also
    // clears "Toolset".
    model.ApplyListChecks(items);
    EXPECT_FALSE(model.IsSelected(u"Tools"));
    EXPECT_FALSE(model.IsSelected(u"Toolset"));  // governed by the item "Tools" too
    EXPECT_TRUE(model.IsSelected(u"Core"));
    // Core is locked, so it stays selected and its item is checked again.
    EXPECT_TRUE(items[2].checked) << "a locked component springs back";
}

TEST(ComponentStateFile, SaveAndLoadFeatureSelectionsThroughTheCommands) {
    CommandScript run;
    run.Add(u"Define Component", {u"Core", u"TRUE", u""});
    run.Add(u"Define Component", {u"Extras", u"TRUE", u""});
    run.Add(u"Define Component", {u"Extras\\Fonts", u"FALSE", u""});
    run.Add(u"Set Component Visibility", {u"Extras\\Fonts", u"FALSE"});
    run.Add(u"Set Component Choice", {u"Core", u"FALSE"});
    run.Set(u"TARGETDIR", u"C:\\Product");
    run.Set(u"ALLUSERS", u"TRUE");
    run.Set(u"STARTMENU", u"Product");
    // Set under this name, the variable is saved as NOTES among the persistent pairs, with its
    // value written exactly as given.
    run.Set(u"NOTES$QUIB$QUIB$TRUE", u"first$NEWLINE$second");
    run.Add(u"Save Feature Selections", {u"C:\\Setup\\choice.dat"});
    run.Run();

    const std::string bytes = run.fake.files.ReadWholeFile(u"C:\\Setup\\choice.dat").value_or("");
    ASSERT_FALSE(bytes.empty());
    // Sections end with "$": names, states, deleted, hidden, fixed, then name and size pairs (0
    // here, with no build sizes). After them come TARGETDIR, ALLUSERS, STARTMENU and the cached
    // source, which is empty here, then the persistent pairs and then the trailing pairs.
    const std::string expected =
        "QUIB-PREDEF-COMPONENT\r\nCore\r\nExtras\r\nExtras\\Fonts\r\n$\r\n"
        "TRUE\r\nTRUE\r\nTRUE\r\nFALSE\r\n$\r\n"
        "$\r\n"
        "Extras\\Fonts\r\n$\r\n"
        "Core\r\n$\r\n"
        "QUIB-PREDEF-COMPONENT\r\n0\r\nCore\r\n0\r\nExtras\r\n0\r\nExtras\\Fonts\r\n0\r\n$\r\n"
        "C:\\Product\r\nTRUE\r\nProduct\r\n\r\n"
        "NOTES\r\nfirst$NEWLINE$second\r\n"
        "QUIB64WOW\r\nWin32\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\nFALSE\r\n";
    EXPECT_EQ(bytes, expected);

    // A second run loads it over its own definitions, with a byte-order mark.
    CommandScript second;
    // The byte-order mark in front is skipped when the file is read.
    second.fake.files.AddFile(u"C:\\Setup\\choice.dat", "\xEF\xBB\xBF" + bytes);
    second.Add(u"Define Component", {u"CORE", u"FALSE", u""});
    second.Add(u"Define Component", {u"Extras\\Fonts", u"TRUE", u""});
    second.Add(u"Define Component", {u"New", u"TRUE", u""});
    // Loaded states replace the ones just defined, but each component keeps this run's spelling,
    // such as CORE. New, absent from the file, keeps its own state, and Extras, not defined here,
    // is not added.
    second.Add(u"Load Feature Selections", {u"C:\\Setup\\choice.dat"});
    second.Add(u"Load Feature Selections", {u"C:\\Setup\\missing.dat"});  // nothing
    second.Run();
    auto& model = ComponentModel::Of(second.context);
    EXPECT_EQ(StatesOf(model), (std::vector<Text>{u"QUIB-PREDEF-COMPONENT=TRUE", u"CORE=TRUE",
                                                  u"Extras\\Fonts=FALSE", u"New=TRUE"}));
    EXPECT_EQ(model.HiddenList(), std::vector<Text>{u"Extras\\Fonts"});
    // The hidden and fixed lists come back as the file spells them, so "Core", not "CORE".
    EXPECT_EQ(model.FixedList(), std::vector<Text>{u"Core"});
    EXPECT_EQ(second.Value(u"TARGETDIR"), u"C:\\Product");
    EXPECT_EQ(second.Value(u"STARTMENU"), u"Product");
    EXPECT_EQ(second.Value(u"NOTES"), u"first$NEWLINE$second");
    // The file's pairs restore NOTES and mark it as persistent for this run too.
    EXPECT_EQ(second.context.persistent_variables, std::vector<Text>{u"NOTES"});
}

TEST(ComponentStateFile, ReadsFilesCutShortAndWithoutTrailingPairs) {
    // An older layout: names A, states TRUE, three empty lists, sizes A 5, then the four values
    // C:\T, an empty line, Menu and D:\cache, then the pair X=1 and no trailing pairs.
    const auto old = ComponentStateFile::Read("A\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\nA\r\n5\r\n$\r\nC:\\T\r\n\r\nMenu\r\n"
                                              "D:\\cache\r\nX\r\n1\r\n");
    EXPECT_EQ(old.names, std::vector<Text>{u"A"});
    // sizes keeps names and sizes together in one flat list.
    EXPECT_EQ(old.sizes, (std::vector<Text>{u"A", u"5"}));
    EXPECT_EQ(old.cached_source, u"D:\\cache");
    ASSERT_EQ(old.persistent.size(), 1u);
    EXPECT_EQ(old.persistent[0].first, u"X");
    // Without the trailing pairs, no platform name is read.
    EXPECT_FALSE(old.platform_name.has_value());

    // Bare LF line endings are accepted, and a file that stops after the states leaves the later
    // lists empty.
    const auto cut = ComponentStateFile::Read("A\nB\n$\nTRUE\n");
    EXPECT_EQ(cut.names, (std::vector<Text>{u"A", u"B"}));
    EXPECT_EQ(cut.states, std::vector<Text>{u"TRUE"});
    EXPECT_TRUE(cut.fixed.empty());

    ComponentStateFile file;
    // A name with a non-ASCII letter must come back unchanged from Write and then Read.
    file.names = {u"Ä\\B"};
    file.states = {u"TRUE"};
    file.persistent = {{u"V", u"x"}};
    file.platform_name = u"x64";
    const auto again = ComponentStateFile::Read(file.Write());
    EXPECT_EQ(again.names, file.names);
    EXPECT_EQ(again.persistent, file.persistent);
    EXPECT_EQ(again.platform_name, file.platform_name);
    // override_cache was never set, so it reads back as empty text.
    EXPECT_EQ(again.override_cache, Text());
}

}  // namespace
}  // namespace zev

namespace zev {
namespace {

// A record with Old deleted, Core fixed, build sizes, a short-form cached source, the persistent
// pair NOTES, and trailing pairs for x64 and NATIVE_ENGINE TRUE.
constexpr char kRecord[] =
    "QUIB-PREDEF-COMPONENT\r\nCore\r\nDocs\r\nOld\r\n$\r\nTRUE\r\nTRUE\r\nFALSE\r\nTRUE\r\n$\r\nOld\r\n$\r\n$\r\nCore\r\n$\r\n"
    "QUIB-PREDEF-COMPONENT\r\n10\r\nCore\r\n300\r\nDocs\r\n5000\r\nOld\r\n70\r\n$\r\n"
    "D:\\Product\r\nTRUE\r\nProduct\r\nD:\\DATA~1\r\nNOTES\r\nkept\r\n"
    "QUIB64WOW\r\nx64\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\nTRUE\r\n";

TEST(MaintenanceRecord, LoadedDirectlyFromTheCompleteSetOfItsFolder) {
    CommandScript run;
    run.context.script = run.script.Build();
    // "stray.dat" lies beside the set and does not stop the set from being found.
    for (const char16_t* name : {u"zev.lib", u"product.exe", u"product.res", u"product.par", u"stray.dat"})
        run.fake.files.AddFile(Text(u"C:\\Cache\\R1\\") + name, "x");
    run.fake.files.AddFile(u"C:\\Cache\\R1\\product.dat", kRecord);
    // The result is the path of the set's state file, or empty text when the folder lacks the set.
    EXPECT_EQ(HasCompleteMaintenanceSet(run.fake.files, u"C:\\Cache\\R1"), u"C:\\Cache\\R1\\product.dat");
    EXPECT_EQ(HasCompleteMaintenanceSet(run.fake.files, u"C:\\Cache\\Nowhere"), u"");

    // The named file is missing: the set's state file is read instead.
    ASSERT_TRUE(LoadStateRecord(run.context, u"C:\\Cache\\R1\\setup.dat", true));
    auto& model = ComponentModel::Of(run.context);
    EXPECT_EQ(StatesOf(model), (std::vector<Text>{u"QUIB-PREDEF-COMPONENT=TRUE", u"Core=TRUE", u"Docs=FALSE",
                                                  u"Old=TRUE"}));
    EXPECT_EQ(model.DeletedList(), std::vector<Text>{u"Old"});
    EXPECT_EQ(model.FixedList(), std::vector<Text>{u"Core"});
    // The loader takes no sizes from the record.
    EXPECT_EQ(model.SizeOf(u"Core"), 0) << "sizes ignored";
    EXPECT_EQ(run.Value(u"TARGETDIR"), u"D:\\Product");
    EXPECT_EQ(run.Value(u"NOTES"), u"kept");
    EXPECT_EQ(run.Value(u"NATIVE_ENGINE"), u"TRUE");
    // "x64" in the trailing pairs sets the bitness mode.
    EXPECT_EQ(run.context.bitness_mode, BitnessMode::X64);
    // Selected and not deleted: the predefined component and Core.
    EXPECT_EQ(RecordedInstalledSize(ComponentStateFile::Read(kRecord)), 310);

    // Only the state file is there, with no complete set beside it, so LoadStateRecord fails.
    run.fake.files.AddFile(u"C:\\Cache\\R2\\product.dat", kRecord);  // no complete set
    EXPECT_FALSE(LoadStateRecord(run.context, u"C:\\Cache\\R2\\setup.dat", false));
}

TEST(MaintenanceRecord, UpdateInPlaceReplacesOnlyVariablesAndTrailingPairs) {
    CommandScript run;
    run.context.script = run.script.Build();
    run.fake.files.AddFile(u"C:\\Cache\\R1\\product.dat", kRecord);
    auto& model = ComponentModel::Of(run.context);
    // The new component and the new TARGETDIR are not written: everything before NOTES stays as it
    // was.
    model.Define(u"Other", u"", true);
    run.variables.AssignOrCreate(u"TARGETDIR", u"E:\\Elsewhere", u"test");
    run.variables.AssignOrCreate(u"NOTES", u"line one\r\nline two", u"test");
    run.variables.AssignOrCreate(u"NATIVE_ENGINE", u"FALSE", u"test");
    run.context.persistent_variables = {u"NOTES"};
    ASSERT_TRUE(UpdateStateInPlace(run.context, u"C:\\Cache\\R1\\product.dat").ok());
    // Everything before the persistent pairs is kept byte for byte. The pairs are written anew,
    // with NOTES's line break as $NEWLINE$, and the trailing pairs follow this context: Win32 and
    // NATIVE_ENGINE FALSE.
    const std::string expected = std::string(kRecord).substr(0, std::string(kRecord).find("NOTES")) +
                                 "NOTES\r\nline one$NEWLINE$line two\r\n"
                                 "QUIB64WOW\r\nWin32\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\nFALSE\r\n";
    EXPECT_EQ(run.fake.files.ReadWholeFile(u"C:\\Cache\\R1\\product.dat").value_or(""), expected);
    // No file named with an extra ".dat" is left behind beside the record.
    EXPECT_FALSE(run.fake.files.FileExists(u"C:\\Cache\\R1\\product.dat.dat"));

    // Nothing to update: no file is made.
    EXPECT_TRUE(UpdateStateInPlace(run.context, u"C:\\Cache\\R9\\product.dat").ok());
    EXPECT_FALSE(run.fake.files.FileExists(u"C:\\Cache\\R9\\product.dat"));

    // A failed write of the new content leaves the record as it was.
    run.fake.files.calls.FailCall(u"WriteWholeFile", 112);
    EXPECT_FALSE(UpdateStateInPlace(run.context, u"C:\\Cache\\R1\\product.dat").ok());
    EXPECT_EQ(run.fake.files.ReadWholeFile(u"C:\\Cache\\R1\\product.dat").value_or(""), expected);
}

TEST(MaintenanceRecord, FullWriteNamesTheDataFolderInShortForm) {
    CommandScript run;
    run.context.script = run.script.Build();
    // data_folder has no short form until SetShortPath gives it one, so the first write keeps it
    // as it is.
    run.context.folders.data_folder = u"C:\\Setup Files\\data\\";
    run.fake.files.AddFolder(u"C:\\Setup Files\\data");
    run.fake.files.AddFolder(u"C:\\Cache");
    ComponentModel::Of(run.context).Define(u"Core", u"", true);
    ASSERT_TRUE(SaveStateFull(run.context, u"C:\\Cache\\product.dat", false).ok());
    EXPECT_EQ(ComponentStateFile::Read(run.fake.files.ReadWholeFile(u"C:\\Cache\\product.dat").value_or("")).cached_source,
              u"C:\\Setup Files\\data\\") << "no short form: as it is";
    run.fake.files.SetShortPath(u"C:\\Setup Files\\data\\", u"C:\\SETUPF~1\\data\\");
    ASSERT_TRUE(SaveStateFull(run.context, u"C:\\Cache\\product.dat", false).ok());
    EXPECT_EQ(ComponentStateFile::Read(run.fake.files.ReadWholeFile(u"C:\\Cache\\product.dat").value_or("")).cached_source,
              u"C:\\SETUPF~1\\data\\");
    // With the last argument true, the cached source is written empty.
    ASSERT_TRUE(SaveStateFull(run.context, u"C:\\Cache\\product.dat", true).ok());
    EXPECT_EQ(ComponentStateFile::Read(run.fake.files.ReadWholeFile(u"C:\\Cache\\product.dat").value_or("")).cached_source,
              u"");
}

}  // namespace
}  // namespace zev
