// The conventions that tie dialog controls to the engine: roles by class and Tag,
// result tokens, texts, the destination fill, bound values, read-to-end detection,
// scroll bars and HTML links.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "script/variable_manager.h"
#include "ui/bound_values.h"
#include "ui/destination.h"
#include "ui/dialog_bindings.h"
#include "ui/dialog_texts.h"
#include "ui/html_links.h"
#include "ui/memo_scrolling.h"

namespace zev {
namespace {

// The registered list is checked at both ends, and every entry must pass the lookup. The
// lower-case "trzcheckbox" passes while "TCheckBox" fails, so matching ignores letter case but
// still needs a name that is on the list. A class that is not registered, or the empty name, is
// not a dialog control.
TEST(DialogBindings, RegisteredClassesIgnoreLetterCase) {
    EXPECT_EQ(kDialogControlClasses.front(), u"TLabel");
    EXPECT_EQ(kDialogControlClasses.back(), u"TAeroPngButton");
    // The class name is streamed with each failure, so a rejected entry can be told apart among
    // all the registered names.
    for (std::u16string_view name : kDialogControlClasses) EXPECT_TRUE(IsDialogControlClass(name)) << ToUtf8(name);
    EXPECT_TRUE(IsDialogControlClass(u"trzcheckbox"));
    EXPECT_FALSE(IsDialogControlClass(u"TForm"));
    EXPECT_FALSE(IsDialogControlClass(u"TCheckBox"));
    EXPECT_FALSE(IsDialogControlClass(u""));
    // The designer component is refused by name in any letter case, while an ordinary control name
    // such as Edit1 can be bound to a variable.
    EXPECT_FALSE(IsBindableComponent(u"cmpFormDesigner"));
    EXPECT_FALSE(IsBindableComponent(u"CMPFORMDESIGNER"));
    EXPECT_TRUE(IsBindableComponent(u"Edit1"));
}

// Each dialog result code maps to the token the script sees. Only the custom code uses the second
// argument: it upper-cases that control name, so "ReadmeButton" gives "READMEBUTTON". The
// installer-finished and pending codes, and an unknown number such as 3, give no token at all.
TEST(DialogBindings, ResultTokens) {
    struct Case {
        int code;
        std::optional<Text> token;
    };
    const Case cases[] = {
        {kDialogNotModal, u"NOTMODAL"}, {kDialogCancel, u"CANCEL"}, {kDialogNext, u"NEXT"},
        {kDialogBack, u"BACK"},         {kDialogCustom, u"READMEBUTTON"},
        {kDialogInstallerFinished, std::nullopt}, {kDialogPending, std::nullopt}, {3, std::nullopt},
    };
    // The same control name is passed for every row, so only the custom row can show it.
    for (const Case& c : cases) EXPECT_EQ(DialogResultToken(c.code, u"ReadmeButton"), c.token) << c.code;
}

// The second argument is the direction the loop had before. Cancel gives 0 (stop), Next gives 1
// and Back gives -1 whatever came before. The custom and installer-finished codes return the
// direction passed in, so a custom button pressed after a Back keeps the loop moving backward.
TEST(DialogBindings, NavigationDirection) {
    EXPECT_EQ(NavigationDirectionAfter(kDialogCancel, 1), 0);
    EXPECT_EQ(NavigationDirectionAfter(kDialogNext, -1), 1);
    EXPECT_EQ(NavigationDirectionAfter(kDialogBack, 1), -1);
    EXPECT_EQ(NavigationDirectionAfter(kDialogCustom, -1), -1);
    EXPECT_EQ(NavigationDirectionAfter(kDialogCustom, 1), 1);
    EXPECT_EQ(NavigationDirectionAfter(kDialogInstallerFinished, 1), 1);
}

// A click role needs both a button-like class and a Tag from 1 to 6. Buttons, labels, images and
// shapes qualify, matched in any case as "tshape" shows. Tags 0, 7 and 100 give None, and input
// classes such as TEdit, TRzCheckBox or TStaticText take no click role whatever their Tag.
TEST(DialogBindings, ClickRolesByClassAndTag) {
    struct Case {
        Text class_name;
        int64_t tag;
        ClickRole role;
    };
    const Case cases[] = {
        {u"TButton", 1, ClickRole::Next},
        {u"TBitBtn", 2, ClickRole::Back},
        {u"TSpeedButton", 3, ClickRole::Cancel},
        {u"TRzBmpButton", 4, ClickRole::BrowseDestination},
        {u"TAeroButton", 5, ClickRole::CustomResult},
        {u"TAeroBackButton", 6, ClickRole::BrowseFolderToVariable},
        {u"TAeroPngButton", 1, ClickRole::Next},
        {u"TLabel", 2, ClickRole::Back},
        {u"TGlowLabel", 1, ClickRole::Next},
        {u"TImage", 5, ClickRole::CustomResult},
        {u"tshape", 3, ClickRole::Cancel},
        {u"TButton", 0, ClickRole::None},
        {u"TButton", 7, ClickRole::None},
        {u"TButton", 100, ClickRole::None},
        {u"TEdit", 1, ClickRole::None},
        {u"TRzCheckBox", 1, ClickRole::None},
        {u"TStaticText", 1, ClickRole::None},
    };
    // Class and tag are streamed together, because the same class appears in several rows.
    for (const Case& c : cases) EXPECT_EQ(ClickRoleOf(c.class_name, c.tag), c.role) << ToUtf8(c.class_name) << c.tag;
}

// The role depends on the class family and the Tag together. Edits take Tags 1 to 4 as
// default-text roles and 100 as Mirror. File lists and shell combos take only 100. Directory lists
// and shell trees take 1 as the destination folder. Memos split 1 (readme) and 2 (licence). Static
// texts and glow labels take 1 to 6 as progress and information labels. A Tag outside a family's
// set (TEdit 5, TStaticText 7, TMemo 100) or an unlisted class such as TListBox gives None.
TEST(DialogBindings, ControlRolesByClassAndTag) {
    struct Case {
        Text class_name;
        int64_t tag;
        ControlRole role;
    };
    const Case cases[] = {
        {u"TEdit", 1, ControlRole::StartMenuDefault},
        {u"TEdit", 2, ControlRole::DestinationEdit},
        {u"TMaskEdit", 2, ControlRole::DestinationEdit},
        {u"TEdit", 3, ControlRole::UserNameDefault},
        {u"TMaskEdit", 4, ControlRole::CompanyDefault},
        {u"TEdit", 100, ControlRole::Mirror},
        {u"TEdit", 5, ControlRole::None},
        {u"TFileListBox", 100, ControlRole::Mirror},
        {u"TPTShellCombo", 100, ControlRole::Mirror},
        {u"TDirectoryListBox", 1, ControlRole::DestinationFolder},
        {u"TPTShellTree", 1, ControlRole::DestinationFolder},
        {u"TDriveComboBox", 2, ControlRole::None},
        {u"TMemo", 1, ControlRole::Readme},
        {u"TRichEdit", 2, ControlRole::Licence},
        {u"TMemo", 100, ControlRole::None},
        {u"THtmlViewer", 1, ControlRole::IndexPage},
        {u"TFlashFrame", 1, ControlRole::Movie},
        {u"TStaticText", 1, ControlRole::ProgressText},
        {u"TGlowLabel", 2, ControlRole::ComponentDescription},
        {u"TStaticText", 3, ControlRole::ComponentSize},
        {u"TStaticText", 4, ControlRole::RequiredSpace},
        {u"TGlowLabel", 5, ControlRole::FreeSpace},
        {u"TStaticText", 6, ControlRole::RemainingSpace},
        {u"TStaticText", 7, ControlRole::None},
        {u"TProgressBar", 1, ControlRole::ProgressPosition},
        {u"TGauge", 100, ControlRole::VariableProgress},
        {u"TTreeView", 1, ControlRole::ComponentModel},
        {u"TCheckListBox", 1, ControlRole::ComponentModel},
        {u"TListBox", 1, ControlRole::None},
        {u"TLabel", 1, ControlRole::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlRoleOf(c.class_name, c.tag), c.role) << ToUtf8(c.class_name) << c.tag;
    // Each edit default role has a placeholder that is substituted like any other dollar
    // reference. Mirror has no default text, so that row expects nullopt.
    EXPECT_EQ(EditDefaultText(ControlRole::StartMenuDefault), u"$STARTMENU$");
    EXPECT_EQ(EditDefaultText(ControlRole::DestinationEdit), u"$TARGETDIR$");
    EXPECT_EQ(EditDefaultText(ControlRole::UserNameDefault), u"$USERNAME$");
    EXPECT_EQ(EditDefaultText(ControlRole::CompanyDefault), u"$USERCOMPANY$");
    EXPECT_EQ(EditDefaultText(ControlRole::Mirror), std::nullopt);
    // The description and remaining-space roles count as information labels, while the Tag 1
    // progress text does not, even though all three share the static-text classes.
    EXPECT_TRUE(IsInformationLabel(ControlRole::ComponentDescription));
    EXPECT_TRUE(IsInformationLabel(ControlRole::RemainingSpace));
    EXPECT_FALSE(IsInformationLabel(ControlRole::ProgressText));
}

// Arrow keys turn pages only from button-like controls. Edits, track bars and shell lists are left
// out.
TEST(DialogBindings, ArrowKeys) {
    EXPECT_FALSE(ArrowKeysNavigate(u"TEdit"));
    EXPECT_FALSE(ArrowKeysNavigate(u"TTrackBar"));
    EXPECT_FALSE(ArrowKeysNavigate(u"TPTShellList"));
    EXPECT_TRUE(ArrowKeysNavigate(u"TButton"));
    EXPECT_TRUE(ArrowKeysNavigate(u"TRzCheckBox"));

    // ArrowKeyTarget scans the list in order for the first enabled button-like entry whose Tag is
    // 1 when going forward (true) or 2 when going back (false). Index 0 is an edit and index 1 is
    // disabled, so forward lands on 3 (the TBitBtn) and back on 2 (the TLabel), ahead of the later
    // TButton at 4. A list whose only candidate is disabled gives nullopt.
    const std::vector<ComponentSummary> components = {
        {u"TEdit", 1, true},     // not button-like
        {u"TButton", 1, false},  // disabled
        {u"TLabel", 2, true},
        {u"TBitBtn", 1, true},
        {u"TButton", 2, true},
    };
    EXPECT_EQ(ArrowKeyTarget(components, true), 3u);
    EXPECT_EQ(ArrowKeyTarget(components, false), 2u);
    EXPECT_EQ(ArrowKeyTarget({{u"TButton", 1, false}}, true), std::nullopt);
}

// Only the symbolic names are accepted, in any letter case ("russian_charset"), each giving its
// numeric font value. A bare number or a name without the _CHARSET suffix gives nullopt. The
// override reaches edits and gauges, but tab sheets, progress bars and picture buttons are passed
// over.
TEST(DialogBindings, CharacterSetOverride) {
    EXPECT_EQ(CharacterSetCode(u"ANSI_CHARSET"), 0);
    EXPECT_EQ(CharacterSetCode(u"russian_charset"), 204);
    EXPECT_EQ(CharacterSetCode(u"OEM_CHARSET"), 255);
    EXPECT_EQ(CharacterSetCode(u"MAC_CHARSET"), 77);
    EXPECT_EQ(CharacterSetCode(u"RUSSIAN"), std::nullopt);
    EXPECT_EQ(CharacterSetCode(u"204"), std::nullopt);
    EXPECT_FALSE(TakesCharacterSetOverride(u"TTabSheet"));
    EXPECT_FALSE(TakesCharacterSetOverride(u"TProgressBar"));
    EXPECT_FALSE(TakesCharacterSetOverride(u"TAeroPngButton"));
    EXPECT_TRUE(TakesCharacterSetOverride(u"TEdit"));
    EXPECT_TRUE(TakesCharacterSetOverride(u"TGauge"));
}

// The counter records how often the translation callback is asked. It stays at 1 across the two
// calls for one control, which shows that the lookup happens only when a key is first seen.
TEST(DialogTexts, BaseTextIsFixedAtFirstSight) {
    DialogTextTable table;
    int asked = 0;
    const DialogTranslation none = [&](TextView, TextView) -> std::optional<Text> {
        ++asked;
        return std::nullopt;
    };
    // The first call for a key stores the design text passed in, since the translation has no
    // answer.
    EXPECT_EQ(table.BaseText(u"welcome.dfm", u"Label1", u"Install $PRODUCT$", none), u"Install $PRODUCT$");
    // The control now shows a substituted text; the base stays the design text.
    EXPECT_EQ(table.BaseText(u"WELCOME.DFM", u"label1", u"Install Demo", none), u"Install $PRODUCT$");
    // The second call differs only in letter case and shows substituted text. It returns the
    // stored design text and does not ask the translation again.
    EXPECT_EQ(asked, 1);
    // The same control name on another dialog is another key.
    EXPECT_EQ(table.BaseText(u"finish.dfm", u"Label1", u"Done", none), u"Done");
    EXPECT_EQ(table.Count(), 2u);

    // When a translation answers for a key on its first sight, that answer becomes the stored base
    // text.
    const DialogTranslation german = [](TextView dialog, TextView control) -> std::optional<Text> {
        if (dialog == u"ready.dfm" && control == u"Label1") return Text(u"Bereit");
        return std::nullopt;
    };
    EXPECT_EQ(table.BaseText(u"ready.dfm", u"Label1", u"Ready", german), u"Bereit");
    // Find uses the same case-insensitive key and returns nullopt for a control never seen.
    EXPECT_EQ(table.Find(u"READY.dfm", u"LABEL1"), u"Bereit");
    EXPECT_EQ(table.Find(u"ready.dfm", u"Label2"), std::nullopt);
}

// Dollar references are expanded from the variables, and an unknown one such as $UNKNOWN$ is left
// as written. When a translation is given, it is expanded in place of the base text.
TEST(DialogTexts, DisplayTextSubstitutesTranslationOrBase) {
    TVariableManager variables;
    variables.SetItem(u"PRODUCT", u"Demo");
    EXPECT_EQ(DisplayText(u"Install $PRODUCT$ $UNKNOWN$", std::nullopt, variables), u"Install Demo $UNKNOWN$");
    EXPECT_EQ(DisplayText(u"Install $PRODUCT$", Text(u"$PRODUCT$ installieren"), variables), u"Demo installieren");
}

// ItemsText joins items with CRLF and keeps empty items. DisplayItems splits on CR, LF or CRLF and
// drops empty lines, so {a, "", c} does not come back unchanged.
TEST(DialogTexts, ListItems) {
    EXPECT_EQ(ItemsText({u"a", u"", u"c"}), u"a\r\n\r\nc");
    EXPECT_EQ(DisplayItems(u"a\r\n\r\nc\nd\r"), (std::vector<Text>{u"a", u"c", u"d"}));
    EXPECT_EQ(DisplayItems(u""), std::vector<Text>{});
}

// An empty or "FALSE" flag makes sure the wizard suffix is present: it is added once and not
// doubled. A "TRUE" flag in any letter case strips the suffix, and a caption without it is left
// alone.
TEST(DialogTexts, BrandedCaption) {
    EXPECT_EQ(BrandedCaption(u"Setup", u""), u"Setup - Quorvane Wizard");
    EXPECT_EQ(BrandedCaption(u"Setup - Quorvane Wizard", u"FALSE"), u"Setup - Quorvane Wizard");
    EXPECT_EQ(BrandedCaption(u"Setup - Quorvane Wizard", u"true"), u"Setup");
    EXPECT_EQ(BrandedCaption(u"Setup", u"TRUE"), u"Setup");
}

// Candidates run from the language-specific name to the plain one. A rich-edit licence tries both
// .rtf names before the .txt names; a memo tries only .txt; an empty language leaves only the
// plain name. The missing-document hint lists the same candidates in the same order.
TEST(DialogTexts, DocumentFilesAndHints) {
    EXPECT_EQ(DocumentFileNames(DocumentKind::Readme, DocumentControl::Memo, u"German"),
              (std::vector<Text>{u"readme.German.txt", u"readme.txt"}));
    EXPECT_EQ(DocumentFileNames(DocumentKind::Licence, DocumentControl::RichEdit, u"German"),
              (std::vector<Text>{u"license.German.rtf", u"license.rtf", u"license.German.txt", u"license.txt"}));
    EXPECT_EQ(DocumentFileNames(DocumentKind::Licence, DocumentControl::Memo, u""),
              (std::vector<Text>{u"license.txt"}));
    EXPECT_EQ(MissingDocumentHint(DocumentKind::Readme, DocumentControl::Memo, u"English"),
              u"Add a readme.English.txt or readme.txt file to your project as a support file/creative to "
              u"display it here.");
    EXPECT_EQ(MissingDocumentHint(DocumentKind::Licence, DocumentControl::RichEdit, u"English"),
              u"Add a license.English.rtf or license.rtf, or license.English.txt or license.txt file to your "
              u"project as a support file/creative to display it here.");
    EXPECT_EQ(IndexPageFileNames(u"French"), (std::vector<Text>{u"index.French.htm", u"index.htm"}));
    EXPECT_EQ(MovieFileNames(u""), std::vector<Text>{u"movie.swf"});

    // FirstExistingFile tries each candidate under the folder prefix in order. With license.rtf
    // and license.German.txt both present, the rich-edit list finds the plain .rtf first, because
    // every .rtf name comes before any .txt name. The memo list, which holds only .txt names,
    // finds the German text.
    fake::FakeFileSystem files;
    files.AddFolder(u"C:\\Temp\\zev1");
    files.AddFile(u"C:\\Temp\\zev1\\license.rtf", "{\\rtf1}");
    files.AddFile(u"C:\\Temp\\zev1\\license.German.txt", "Lizenz");
    EXPECT_EQ(FirstExistingFile(files, u"C:\\Temp\\zev1\\",
                                DocumentFileNames(DocumentKind::Licence, DocumentControl::RichEdit, u"German")),
              u"C:\\Temp\\zev1\\license.rtf");
    EXPECT_EQ(FirstExistingFile(files, u"C:\\Temp\\zev1\\",
                                DocumentFileNames(DocumentKind::Licence, DocumentControl::Memo, u"German")),
              u"C:\\Temp\\zev1\\license.German.txt");
    EXPECT_EQ(FirstExistingFile(files, u"C:\\Temp\\zev1\\", IndexPageFileNames(u"German")), std::nullopt);
}

// The destination is walked up to the nearest folder that exists, which becomes the base; the rest
// becomes the tail, keeping its trailing backslash. When nothing exists, the walk stops at the
// drive root ("Q:\\"), a bare drive ("Q:"), the UNC share, a lone backslash, or, for a relative
// path, an empty base. Existence ignores case, but the base keeps the destination's own spelling,
// as the lower-case row shows.
TEST(Destination, NearestExistingAncestorAndTail) {
    fake::FakeFileSystem files;
    files.AddFolder(u"C:\\Program Files\\Maker");
    files.AddFolder(u"C:\\Data");
    struct Case {
        Text destination;
        Text base;
        Text tail;
    };
    const Case cases[] = {
        {u"C:\\Program Files\\Other\\Product", u"C:\\Program Files", u"Other\\Product"},
        {u"C:\\Program Files\\Maker\\Product\\", u"C:\\Program Files\\Maker", u"Product\\"},
        {u"C:\\program files\\maker", u"C:\\program files\\maker", u""},
        {u"C:\\Data\\", u"C:\\Data", u""},
        {u"C:\\Missing\\Deeper", u"C:\\", u"Missing\\Deeper"},
        {u"Q:\\Apps\\Product", u"Q:\\", u"Apps\\Product"},
        {u"Q:", u"Q:", u""},
        {u"\\\\server\\share\\Apps\\Product", u"\\\\server\\share", u"Apps\\Product"},
        {u"\\Apps\\Product", u"\\", u"Apps\\Product"},
        {u"Apps\\Product", u"", u"Apps\\Product"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        // The parts also carry the destination unchanged, so a caller gets the whole and its split
        // from one call.
        const DestinationParts parts = SplitAtExistingAncestor(files, c.destination);
        EXPECT_EQ(parts.destination, c.destination);
        EXPECT_EQ(parts.base, c.base) << ToUtf8(c.destination);
        EXPECT_EQ(parts.tail, c.tail) << ToUtf8(c.destination);
    }
}

// TARGETDIR is expanded before it is split. "$PROGRAMFILESDIR$" already ends in a backslash, and
// the template adds another, yet the destination reads "C:\\Program Files\\Maker\\Product" with a
// single separator. An unset TARGETDIR gives an empty destination.
TEST(Destination, CurrentDestinationFromTargetDir) {
    fake::FakeFileSystem files;
    files.AddFolder(u"C:\\Program Files");
    TVariableManager variables;
    EXPECT_EQ(CurrentDestination(files, variables).destination, u"");
    variables.SetItem(u"PROGRAMFILESDIR", u"C:\\Program Files\\");
    variables.SetItem(u"TARGETDIR", u"$PROGRAMFILESDIR$\\Maker\\Product");
    const DestinationParts parts = CurrentDestination(files, variables);
    EXPECT_EQ(parts.destination, u"C:\\Program Files\\Maker\\Product");
    EXPECT_EQ(parts.base, u"C:\\Program Files");
    EXPECT_EQ(parts.tail, u"Maker\\Product");
}

// The tail is placed under the picked folder with exactly one separator, even when the pick ends
// in a backslash or is a drive root. A destination that already lies under the pick, compared by
// whole folder names without case, is kept as it is. So "c:\\program files" and "C:\\" keep it,
// but "C:\\Program" does not count as a parent of "C:\\Program Files". An empty tail yields the
// pick plus a backslash, unless the destination is empty too. An empty pick keeps the destination.
TEST(Destination, FillMovesTheTailUnderThePickedFolder) {
    struct Case {
        Text destination;
        Text tail;
        Text picked;
        Text result;
    };
    const Case cases[] = {
        {u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"D:\\Apps", u"D:\\Apps\\Maker\\Product"},
        {u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"D:\\Apps\\", u"D:\\Apps\\Maker\\Product"},
        {u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"D:\\", u"D:\\Maker\\Product"},
        // Already inside the picked folder: kept.
        {u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"c:\\program files", u"C:\\Program Files\\Maker\\Product"},
        {u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"C:\\Program Files\\Maker\\Product",
         u"C:\\Program Files\\Maker\\Product"},
        {u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"C:\\", u"C:\\Program Files\\Maker\\Product"},
        // A folder whose name merely begins the same way is another folder.
        {u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"C:\\Program", u"C:\\Program\\Maker\\Product"},
        {u"", u"", u"D:\\Apps", u"D:\\Apps"},
        {u"C:\\Existing", u"", u"D:\\Apps", u"D:\\Apps\\"},
        {u"C:\\Program Files\\Maker\\Product", u"Maker\\Product", u"", u"C:\\Program Files\\Maker\\Product"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DestinationFill(c.destination, c.tail, c.picked), c.result) << ToUtf8(c.picked);
}

// A selection is stored as each item followed by $NEWLINE$, and an empty selection as the empty
// string. ValueLines splits on the marker in any letter case and on CR or LF, dropping empty
// pieces, so a trailing marker or line break adds nothing.
TEST(BoundValues, ListSelectionsRoundTrip) {
    EXPECT_EQ(ItemListValue({u"x", u"y"}), u"x$NEWLINE$y$NEWLINE$");
    EXPECT_EQ(ItemListValue({}), u"");
    EXPECT_EQ(ValueLines(u"x$NEWLINE$y$newline$\r\nz\n"), (std::vector<Text>{u"x", u"y", u"z"}));

    // A value equal to a whole item selects only that item, even when the item contains the
    // marker, as "x$NEWLINE$y" selecting index 2 shows. Otherwise each stored line selects the
    // items equal to it, with case mattering ("Y" selects nothing). The order of lines is
    // irrelevant: "z, x" checks 0 and 3.
    const std::vector<Text> items = {u"x", u"y", u"x$NEWLINE$y", u"z"};
    EXPECT_EQ(ItemsSelectedByValue(items, u"y"), std::vector<size_t>{1});
    EXPECT_EQ(ItemsSelectedByValue(items, u"x$NEWLINE$y"), std::vector<size_t>{2});
    // What a list box stored comes back as it was left.
    EXPECT_EQ(ItemsSelectedByValue(items, ItemListValue({u"y"})), std::vector<size_t>{1});
    EXPECT_EQ(ItemsSelectedByValue(items, ItemListValue({u"x", u"z"})), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(ItemsSelectedByValue(items, u"Y"), std::vector<size_t>{});
    EXPECT_EQ(ItemsCheckedByValue(items, u"z$NEWLINE$x$NEWLINE$"), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(ItemsCheckedByValue(items, u""), std::vector<size_t>{});

    // The drop-down lookup ignores case and gives nullopt when no item matches.
    EXPECT_EQ(DropDownItemForValue({u"Typical", u"Custom"}, u"CUSTOM"), 1u);
    EXPECT_EQ(DropDownItemForValue({u"Typical", u"Custom"}, u"Full"), std::nullopt);
}

// The text is read as a whole number after trimming spaces, and the result is clamped into 0 to
// 100 (-5 gives 0, 250 gives 100). Anything that does not parse as such a number, including "4.5",
// letters, or a value too large to read, puts the bar at 100.
TEST(BoundValues, ProgressBarPosition) {
    struct Case {
        Text progress;
        int position;
    };
    const Case cases[] = {
        {u"0", 0}, {u"42", 42}, {u"100", 100}, {u"-5", 0}, {u"250", 100}, {u" 7 ", 7},
        {u"4.5", 100}, {u"abc", 100}, {u"99999999999999999999", 100},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressBarPosition(c.progress), c.position) << ToUtf8(c.progress);
}

// A drive letter becomes its root path, and component paths join the node names from the top level
// down with backslashes.
TEST(BoundValues, DrivesAndComponentPaths) {
    EXPECT_EQ(DriveRootValue(u'D'), u"D:\\");
    EXPECT_EQ(ComponentPath({u"Program", u"Help", u"German"}), u"Program\\Help\\German");
    EXPECT_EQ(ComponentPath({u"Program"}), u"Program");
}

// The read-to-end check runs after key, vertical-scroll and wheel messages, but not after other
// messages. When the second argument equals kReadToEndMaxLength the check is off, while another
// length such as 1048576 leaves it on.
TEST(MemoScrolling, ReadToEnd) {
    EXPECT_TRUE(ReadToEndChecksAfter(ScrollMessage::KeyDown, 0));
    EXPECT_TRUE(ReadToEndChecksAfter(ScrollMessage::VerticalScroll, 1048576));
    EXPECT_TRUE(ReadToEndChecksAfter(ScrollMessage::MouseWheel, 0));
    EXPECT_FALSE(ReadToEndChecksAfter(ScrollMessage::Other, 0));
    EXPECT_FALSE(ReadToEndChecksAfter(ScrollMessage::MouseWheel, kReadToEndMaxLength));

    // The rows fit the rule position plus page reaching the maximum. With maximum 99 and page 10,
    // position 89 gives 99 and counts, while 88 gives 98 and does not. A maximum below the page (5
    // against 10) counts at once. With a page of 0, the position itself must reach the maximum.
    struct Case {
        int32_t maximum;
        int32_t position;
        uint32_t page;
        bool at_end;
    };
    const Case cases[] = {
        {99, 0, 10, false},  {99, 89, 10, true},   {99, 88, 10, false}, {99, 90, 10, true},
        {5, 0, 10, true},    {0, 3, 0, true},      {99, 99, 0, true},   {99, 98, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrolledToEnd(c.maximum, c.position, c.page), c.at_end) << c.maximum << " " << c.position;
}

// The widths use the 6-pixel average. Fifty characters make 300 pixels and fill a 300-pixel
// client. Forty-nine make 294, which still needs a bar against 295 but not against 296, so a
// horizontal bar comes once the text is within one pixel of the width. Lines use 13 pixels against
// 130: ten lines fill it, five do not. Word wrap never adds a horizontal bar, and bars the design
// already has are kept.
TEST(MemoScrolling, FittedScrollBars) {
    // Average width 6 pixels (372 / 62), lines 13 pixels, client 300 x 130.
    const MemoMeasure base{372, 13, 40, 5, false, 300, 130, {}};
    struct Case {
        const char* name;
        MemoMeasure measure;
        ScrollBars bars;
    };
    // Each case starts from a copy of the base and changes only the fields it is about.
    const auto with = [&](auto change) {
        MemoMeasure m = base;
        change(m);
        return m;
    };
    const Case cases[] = {
        {"fits", base, {false, false}},
        {"long line reaches the width", with([](MemoMeasure& m) { m.longest_line = 50; }), {true, false}},
        {"line reaches the width exactly", with([](MemoMeasure& m) { m.longest_line = 49; m.client_width = 295; }),
         {true, false}},
        {"one pixel to spare", with([](MemoMeasure& m) { m.longest_line = 49; m.client_width = 296; }),
         {false, false}},
        {"word wrap never scrolls sideways",
         with([](MemoMeasure& m) { m.longest_line = 500; m.word_wrap = true; }), {false, false}},
        {"lines reach the height", with([](MemoMeasure& m) { m.line_count = 10; }), {false, true}},
        {"both", with([](MemoMeasure& m) { m.line_count = 11; m.longest_line = 80; }), {true, true}},
        {"design bars stay", with([](MemoMeasure& m) { m.design = {true, true}; }), {true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(FittedScrollBars(c.measure), c.bars) << c.name;
}

// Relative links are resolved against the page's folder, and parameters are split off at the first
// space or '?'. Targets ending in .exe run and targets ending in .wav play, in any letter case.
// File URLs are decoded to a Windows path, with a "D|" drive and %20 handled. Pages, fragments,
// ftp links and the "ab:tool.exe" form are all followed in the viewer, with no file or parameters.
TEST(HtmlLinks, HotSpots) {
    struct Case {
        Text link;
        HotSpotAction action;
        Text file;
        Text parameters;
    };
    const Text page = u"C:\\Temp\\zev1\\index.htm";
    const Case cases[] = {
        {u"setup.exe /silent", HotSpotAction::RunProgram, u"C:\\Temp\\zev1\\setup.exe", u"/silent"},
        {u"tools\\run.EXE?a=1", HotSpotAction::RunProgram, u"C:\\Temp\\zev1\\tools\\run.EXE", u"a=1"},
        {u"D:\\media\\chime.wav", HotSpotAction::PlaySound, u"D:\\media\\chime.wav", u""},
        {u"file:///D:/Media/My%20Tool.exe -x", HotSpotAction::RunProgram, u"D:\\Media\\My Tool.exe", u"-x"},
        {u"FILE://D|/media/a.WAV", HotSpotAction::PlaySound, u"D:\\media\\a.WAV", u""},
        {u"page2.htm", HotSpotAction::FollowInViewer, u"", u""},
        {u"#top", HotSpotAction::FollowInViewer, u"", u""},
        {u"ftp://host/file", HotSpotAction::FollowInViewer, u"", u""},
        {u"ab:tool.exe", HotSpotAction::FollowInViewer, u"", u""},
    };
    for (const Case& c : cases) {
        // The page path supplies the folder that relative program links are resolved under.
        const HotSpot spot = ClassifyHotSpot(c.link, page);
        EXPECT_EQ(spot.action, c.action) << ToUtf8(c.link);
        EXPECT_EQ(spot.file, c.file) << ToUtf8(c.link);
        EXPECT_EQ(spot.parameters, c.parameters) << ToUtf8(c.link);
    }
    // http and https in any letter case, and mailto addresses, go to the shell with the address
    // kept exactly as written.
    const Text addresses[] = {u"http://example.com/a.exe", u"HTTPS://example.com/", u"mailto:support@example.com"};
    for (const Text& address : addresses) {
        const HotSpot spot = ClassifyHotSpot(address, page);
        EXPECT_EQ(spot.action, HotSpotAction::OpenWithShell) << ToUtf8(address);
        EXPECT_EQ(spot.address, address);
    }
}

// The file scheme is stripped, a "C|" drive becomes "C:", and slashes become backslashes. A host
// form keeps the host as the first path part. Percent escapes are decoded as UTF-8 bytes, so
// "%C3%A9" gives é. A '%' without two hex digits after it stays literal, and a byte that is not
// valid UTF-8 becomes U+FFFD.
TEST(HtmlLinks, FileUrlToPath) {
    EXPECT_EQ(FileUrlToPath(u"file:///C|/Temp/next%20page.htm"), u"C:\\Temp\\next page.htm");
    EXPECT_EQ(FileUrlToPath(u"file://server/share/a.htm"), u"server\\share\\a.htm");
    EXPECT_EQ(FileUrlToPath(u"caf%C3%A9.htm"), u"caf\u00e9.htm");
    EXPECT_EQ(FileUrlToPath(u"100%.htm"), u"100%.htm");
    EXPECT_EQ(FileUrlToPath(u"a%2"), u"a%2");
    EXPECT_EQ(FileUrlToPath(u"%FF"), u"\uFFFD");
}

}  // namespace
}  // namespace zev
