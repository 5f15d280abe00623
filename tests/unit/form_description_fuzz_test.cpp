// Random, mutated and cut-off descriptions and rules files: the readers answer each with
// a tree or with an error inside the text, never with a crash, an exception or a hang.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/dialog_bindings.h"
#include "ui/dialog_rules.h"
#include "ui/form_description.h"

namespace zev {
namespace {

const std::string kSeed =
    "\xEF\xBB\xBF"
    "object Form1: TPoolTemplate\r\n"
    "  Left = -8\r\n"
    "  Color = $00FFEEDD\r\n"
    "  Caption = 'Setup of '#39'Caf\xC3\xA9'#39' '#$263A +\r\n"
    "    ' continued'\r\n"
    "  Font.Style = [fsBold, fsItalic]\r\n"
    "  TextHeight = 1.25E+01\r\n"
    "  object Panel1: TPanel [0]\n"
    "    Align = alClient\n"
    "    object Memo1: TMemo\n"
    "      Lines.Strings = (\n"
    "        'one'\n"
    "        'it''s two'\n"
    "        ( 1 2.5 [x] ))\n"
    "    end\n"
    "    inline Frame1: TPanel\n"
    "      inherited Label1: TLabel\n"
    "        Tag = 2\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "  object Tree: TTreeView\n"
    "    Columns = <\n"
    "      item [1]\n"
    "        Width = 10\n"
    "        Sub = < item end >\n"
    "      end>\n"
    "    Picture.Data = {\n"
    "      0954506E67496D616765\r\n"
    "      89504E47}\n"
    "  end\n"
    "end\n";

// Bytes that matter to the reader.
const char kInteresting[] = "'#$+-.,:;=[](){}<>_ \t\r\n0123456789AaEeFfxz\xC3\xA9\xFF";

std::string Mutate(std::string text, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < edits; ++k) {
        const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        const char byte = random() % 4 == 0 ? static_cast<char>(random() % 256)
                                            : kInteresting[random() % (sizeof kInteresting - 1)];
        switch (random() % 5) {
            case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
            case 1: if (at < text.size()) text.erase(at, 1 + random() % 8); break;
            case 2: if (at < text.size()) text[at] = byte; break;
            case 3: {  // repeat a slice, which builds nesting and long tokens
                if (at >= text.size()) break;
                const std::string slice = text.substr(at, 1 + random() % 12);
                for (int i = 0; i < 1 + static_cast<int>(random() % 40); ++i) text.insert(at, slice);
                break;
            }
            default: text = text.substr(0, at); break;
        }
    }
    return text;
}

// The length in UTF-16 code units of each line of the decoded text, as the reader
// counts lines (line feed, carriage return + line feed, lone carriage return).
std::vector<size_t> LineLengths(const std::string& bytes) {
    Text text = FromUtf8(bytes);
    if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);
    std::vector<size_t> lengths{0};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            lengths.push_back(0);
        } else {
            ++lengths.back();
        }
    }
    return lengths;
}

// A failure must point at a character of its line (or just after the line's last) and
// say why.
void ExpectSoundResult(const FormDescriptionResult& result, const std::string& text) {
    if (result.ok()) return;
    const std::vector<size_t> lengths = LineLengths(text);
    EXPECT_GE(result.error.position.line, 1u) << text;
    ASSERT_LE(result.error.position.line, lengths.size()) << text;
    EXPECT_GE(result.error.position.column, 1u) << text;
    EXPECT_LE(result.error.position.column, lengths[result.error.position.line - 1] + 1) << text;
    EXPECT_FALSE(result.error.message.empty()) << text;
}

TEST(FormDescriptionFuzz, SeedIsReadable) {
    const FormDescriptionResult result = ReadDialogDescription(kSeed);
    EXPECT_TRUE(result.ok()) << ToUtf8(FormatFormDescriptionError(result.error));
}

TEST(FormDescriptionFuzz, EveryCutOfTheSeedGivesAnError) {
    // Only the whole seed (up to its last "end") is a description.
    const size_t complete = kSeed.rfind("end") + 3;
    for (size_t length = 0; length < complete; ++length) {
        const std::string cut = kSeed.substr(0, length);
        const FormDescriptionResult result = ReadFormDescription(cut);
        EXPECT_FALSE(result.ok()) << cut;
        ExpectSoundResult(result, cut);
    }
}

TEST(FormDescriptionFuzz, MutatedDescriptions) {
    std::mt19937 random(20261212);
    size_t readable = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string text = Mutate(kSeed, random);
        const FormDescriptionResult result = ReadDialogDescription(text);
        ExpectSoundResult(result, text);
        if (result.ok()) {
            ++readable;
            // Whatever is read can be walked and asked.
            size_t objects = 0;
            result.root->ForEachDescendant([&](const FormObject& object) {
                ++objects;
                for (const FormProperty& property : object.properties) FormValueText(property.value);
            });
            EXPECT_LE(objects, text.size());
            EXPECT_EQ(result.root->FindObject(u"NoSuchObject"), nullptr);
        }
    }
    EXPECT_GT(readable, 0u);
}

TEST(FormDescriptionFuzz, RandomBytes) {
    std::mt19937 random(77);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 200, '\0');
        for (char& c : text)
            c = random() % 2 ? kInteresting[random() % (sizeof kInteresting - 1)] : static_cast<char>(random());
        if (round % 2 == 0) text = "object A: TB\n  P = " + text;
        ExpectSoundResult(ReadFormDescription(text), text);
    }
}

TEST(DialogRulesFuzz, MutatedRules) {
    const std::string seed =
        "IF (CheckBox1.Checked = True)  THEN  Next.Enabled := True;\r\n"
        "IF (Memo1.MaxLength <> 2147483647)  THEN  Accept.Enabled := Edit1.Text;\n";
    class Controls final : public ControlProperties {
    public:
        Text GetProperty(TextView control, TextView property) override { return Text(control) + Text(property); }
        void SetProperty(TextView, TextView, TextView) override {}
    } controls;
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        const DialogRules rules = ReadDialogRules(Mutate(seed, random));
        EvaluateDialogRules(rules, controls);
    }
}

}  // namespace
}  // namespace zev
