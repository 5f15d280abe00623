// The texts a dialog shows: the run's table of base texts, the display text made from
// a base text at Prepare, the caption's branding, and the files (with their stand-in
// hints) that readme, licence, index-page and movie controls show.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"
#include "script/variable_manager.h"

namespace zev {

// The translation of a dialog text in the active language's dialog texts: nothing when
// no language is active or it has no such text.
using DialogTranslation = std::function<std::optional<Text>(TextView dialog_file, TextView control)>;

// One table per run from dialog file name + "." + control name (letter case ignored) to
// the control's base text. A key gets its base text the first time it is seen and keeps
// it for the rest of the run, so that a text substituted at one display is not taken as
// the design text at the next. For the form itself the control name is the dialog file
// name; for lists the text is the item list, one item per line.
class DialogTextTable {
public:
    // The base text of the key, registered now when new: the translation when there is
    // one, else the text the control has after loading.
    const Text& BaseText(TextView dialog_file, TextView control, TextView loaded_text,
                         const DialogTranslation& translation);
    std::optional<Text> Find(TextView dialog_file, TextView control) const;
    size_t Count() const { return texts_.size(); }

private:
    std::unordered_map<Text, Text> texts_;
};

// What a control shows: the translation (falling back to the base text) with engine
// variables substituted.
Text DisplayText(TextView base_text, const std::optional<Text>& translation, const TVariableManager& variables);

// Lists: their text is their items, one per line.
Text ItemsText(const std::vector<Text>& items);
// The items a list shows for a display text: one per line, empty ones removed.
std::vector<Text> DisplayItems(TextView display_text);

// The caption's branding suffix: removed when QUIBLOGO is "TRUE" (any case), appended
// when absent otherwise.
inline constexpr char16_t kBrandingSuffix[] = u" - Quorvane Wizard";
Text BrandedCaption(TextView caption, TextView quiblogo_value);

// ---- Files shown by memo, rich edit, HTML viewer and flash frame ----

enum class DocumentKind { Readme, Licence };
enum class DocumentControl { Memo, RichEdit };

// The file names tried, in order, in the dialogs folder. A memo reads "readme." +
// language + ".txt" then "readme.txt"; a rich edit tries ".rtf" before ".txt". The
// licence files are named "license". Without an active language (empty) the
// language-specific names are left out.
std::vector<Text> DocumentFileNames(DocumentKind kind, DocumentControl control, TextView language);
// The text shown when none of them exists.
Text MissingDocumentHint(DocumentKind kind, DocumentControl control, TextView language);

std::vector<Text> IndexPageFileNames(TextView language);
inline constexpr char16_t kMissingIndexPageHint[] =
    u"Add an index.htm file to your project to display it here, along with any other additional "
    u"support/linked files.";
std::vector<Text> MovieFileNames(TextView language);
inline constexpr char16_t kMissingMovieHint[] = u"Add a movie.swf file to your project to display it here.";

// The path of the first name that exists as a file in folder (which ends with a
// backslash); nothing when none does.
std::optional<Text> FirstExistingFile(FileSystem& files, TextView folder, const std::vector<Text>& names);

}  // namespace zev
