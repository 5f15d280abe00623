/*
 * Keeps the texts a dialog's controls were loaded with and derives what is shown from them.
 * DialogTextTable stores one base text per dialog file and control. That text is fixed on the
 * first request, either from the translation callback or from the loaded text, and DisplayText
 * expands it, or a given translation, against the variables. The other helpers convert item lists
 * to and from a single text and brand captions. They also list candidate document, index page and
 * movie file names, most specific first, for FirstExistingFile to search.
 */
#include "ui/dialog_texts.h"

#include "interpreter/text_file.h"
#include "script/substitution.h"

namespace zev {

namespace {

// Both parts are upper-cased, so lookups ignore letter case: "main.dlg" with "Label1" and
// "MAIN.DLG" with "label1" share the key "MAIN.DLG.LABEL1".
Text TableKey(TextView dialog_file, TextView control) {
    Text key = ToUpper(dialog_file);
    key.push_back(u'.');
    key += ToUpper(control);
    return key;
}

Text BaseName(DocumentKind kind) { return kind == DocumentKind::Readme ? u"readme" : u"license"; }

}  // namespace

const Text& DialogTextTable::BaseText(TextView dialog_file, TextView control, TextView loaded_text,
                                      const DialogTranslation& translation) {
    Text key = TableKey(dialog_file, control);
    auto found = texts_.find(key);
    // Once stored, the base text stays fixed; later loaded_text arguments and the translation are
    // ignored.
    if (found != texts_.end()) return found->second;
    std::optional<Text> translated = translation ? translation(dialog_file, control) : std::nullopt;
    return texts_.emplace(std::move(key), translated ? std::move(*translated) : Text(loaded_text)).first->second;
}

std::optional<Text> DialogTextTable::Find(TextView dialog_file, TextView control) const {
    auto found = texts_.find(TableKey(dialog_file, control));
    if (found == texts_.end()) return std::nullopt;
    return found->second;
}

Text DisplayText(TextView base_text, const std::optional<Text>& translation, const TVariableManager& variables) {
    return Expand(translation ? TextView(*translation) : base_text, variables);
}

Text ItemsText(const std::vector<Text>& items) {
    Text text;
    for (size_t i = 0; i < items.size(); ++i) {
        // Items are joined with carriage return plus line feed, which DisplayItems splits again,
        // though empty items do not survive the round trip.
        if (i > 0) text += u"\r\n";
        text += items[i];
    }
    return text;
}

std::vector<Text> DisplayItems(TextView display_text) {
    std::vector<Text> items;
    for (Text& line : SplitLines(display_text))
        if (!line.empty()) items.push_back(std::move(line));
    return items;
}

Text BrandedCaption(TextView caption, TextView quiblogo_value) {
    // A QUIBLOGO value of TRUE, in any letter case, removes every occurrence of the suffix;
    // otherwise the suffix is appended only when it is absent.
    if (EqualsNoCase(quiblogo_value, u"TRUE")) return ReplaceAll(caption, kBrandingSuffix, u"");
    if (caption.find(kBrandingSuffix) != TextView::npos) return Text(caption);
    return Text(caption) + kBrandingSuffix;
}

std::vector<Text> DocumentFileNames(DocumentKind kind, DocumentControl control, TextView language) {
    const Text base = BaseName(kind);
    std::vector<Text> names;
    const auto add = [&](TextView extension) {
        if (!language.empty()) names.push_back(base + u"." + Text(language) + Text(extension));
        names.push_back(base + Text(extension));
    };
    // For Readme, RichEdit and language "de", the order is readme.de.rtf, readme.rtf,
    // readme.de.txt, readme.txt; the language-specific names are dropped when the language is
    // empty.
    if (control == DocumentControl::RichEdit) add(u".rtf");
    add(u".txt");
    return names;
}

Text MissingDocumentHint(DocumentKind kind, DocumentControl control, TextView language) {
    const Text base = BaseName(kind);
    Text hint = u"Add a " + base + u"." + Text(language);
    if (control == DocumentControl::RichEdit) hint += u".rtf or " + base + u".rtf, or " + base + u"." + Text(language);
    hint += u".txt or " + base + u".txt file to your project as a support file/creative to display it here.";
    return hint;
}

std::vector<Text> IndexPageFileNames(TextView language) {
    std::vector<Text> names;
    if (!language.empty()) names.push_back(u"index." + Text(language) + u".htm");
    names.push_back(u"index.htm");
    return names;
}

std::vector<Text> MovieFileNames(TextView language) {
    std::vector<Text> names;
    if (!language.empty()) names.push_back(u"movie." + Text(language) + u".swf");
    names.push_back(u"movie.swf");
    return names;
}

std::optional<Text> FirstExistingFile(FileSystem& files, TextView folder, const std::vector<Text>& names) {
    for (const Text& name : names) {
        // The folder is joined without a separator, so it must already end with one; the first
        // existing name in list order wins.
        Text path = Text(folder) + name;
        if (files.FileExists(path)) return path;
    }
    return std::nullopt;
}

}  // namespace zev
