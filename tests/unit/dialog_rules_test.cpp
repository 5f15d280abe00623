// Rules files: how a line is taken apart, and what evaluation reads and assigns.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/dialog_bindings.h"
#include "ui/dialog_rules.h"
#include "ui/form_description.h"
#include "ui/memo_scrolling.h"

namespace zev {
namespace {

// Controls as a table of control.property -> text, names without regard to case. Every
// assignment is recorded.
class FakeControls final : public ControlProperties {
public:
    // Upper-cases each key as it is stored, so later lookups match control and property names
    // written in any letter case.
    FakeControls(std::initializer_list<std::pair<const Text, Text>> properties) {
        for (const auto& [key, value] : properties) values_[ToUpper(key)] = value;
    }
    // Looks up the joined, upper-cased key; a missing control or property reads as the empty text,
    // which the "missing control" and "missing property" cases rely on.
    Text GetProperty(TextView control, TextView property) override {
        auto found = values_.find(Key(control, property));
        return found == values_.end() ? Text() : found->second;
    }
    // Only keys already in the table can change; an assignment to an unknown control or property
    // is dropped and not recorded, which is why "assignment to a missing control does nothing"
    // expects an empty list.
    void SetProperty(TextView control, TextView property, TextView value) override {
        auto found = values_.find(Key(control, property));
        if (found == values_.end()) return;
        found->second = Text(value);
        // Records the names as the rule spelled them, not upper-cased, so the case-insensitivity
        // test expects "NEXT.enabled=True".
        assignments.push_back(Text(control) + u"." + Text(property) + u"=" + Text(value));
    }
    // Successful assignments in the order they happened, each as "control.property=value"; the
    // evaluation cases compare against this list.
    std::vector<Text> assignments;

private:
    // Joins with a dot and upper-cases the whole, so "checkbox1"/"CHECKED" and
    // "CheckBox1"/"Checked" give one key.
    static Text Key(TextView control, TextView property) {
        return ToUpper(Text(control) + u"." + Text(property));
    }
    std::map<Text, Text> values_;
};

TEST(DialogRules, LineIsTakenApartAtItsSeparators) {
    // As these expectations show, the dot splits control from property, " = " or " <> " ends the
    // property, ")  THEN  " with two blanks on each side ends the condition value, and the text
    // between " := " and ";" is the assigned value.
    const auto rule = ParseDialogRule(u"IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;");
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->condition_control, u"CheckBox1");
    EXPECT_EQ(rule->condition_property, u"Checked");
    EXPECT_FALSE(rule->negated);
    EXPECT_EQ(rule->condition_value, u"True");
    EXPECT_EQ(rule->target_control, u"Button1");
    EXPECT_EQ(rule->target_property, u"Enabled");
    EXPECT_EQ(rule->assigned_value, u"True");

    // Lower-case "if" still parses, and the "  x" after the closing semicolon is ignored.
    const auto negated = ParseDialogRule(u"if (Memo1.MaxLength <> 2147483647)  THEN  Accept.Enabled := False;  x");
    ASSERT_TRUE(negated.has_value());
    EXPECT_TRUE(negated->negated);
    EXPECT_EQ(negated->condition_value, u"2147483647");
    EXPECT_EQ(negated->assigned_value, u"False");

    // The first four characters are skipped whatever they are; pieces keep their blanks.
    const auto odd = ParseDialogRule(u"xxxxEdit1.Text =  a b )  THEN  Label1.Caption :=  Edit1.Text ;");
    // The condition value is everything between " = " and ")", so the extra blanks around "a b"
    // remain.
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->condition_control, u"Edit1");
    EXPECT_EQ(odd->condition_value, u" a b ");
    EXPECT_EQ(odd->assigned_value, u" Edit1.Text ");

    // Whichever operator comes first decides.
    const auto first_equals = ParseDialogRule(u"IF (A.B = x <> y)  THEN  C.D := 1;");
    ASSERT_TRUE(first_equals.has_value());
    EXPECT_FALSE(first_equals->negated);
    EXPECT_EQ(first_equals->condition_value, u"x <> y");
    const auto first_differs = ParseDialogRule(u"IF (A.B <> x = y)  THEN  C.D := 1;");
    ASSERT_TRUE(first_differs.has_value());
    EXPECT_TRUE(first_differs->negated);
    EXPECT_EQ(first_differs->condition_value, u"x = y");

    // An empty condition value.
    const auto empty = ParseDialogRule(u"IF (Edit1.Text = )  THEN  Next.Enabled := False;");
    // " = " followed directly by ")" leaves nothing between them, which is still a rule.
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->condition_value, u"");
}

TEST(DialogRules, LinesWithoutEverySeparatorAreNoRules) {
    // Each line lacks one separator or spells it differently: no dot in the condition, "==",
    // single blanks around THEN, lower-case "then" (THEN is matched exactly, unlike the skipped
    // "IF ("), no dot in the target, "=" for ":=", no ";", an empty or too-short line, or no THEN
    // at all.
    const Text lines[] = {
        u"",
        u"IF (",
        u"IF (CheckBox1Checked = True)  THEN  Button1.Enabled := True;",
        u"IF (CheckBox1.Checked == True)  THEN  Button1.Enabled := True;",
        u"IF (CheckBox1.Checked = True) THEN Button1.Enabled := True;",
        u"IF (CheckBox1.Checked = True)  then  Button1.Enabled := True;",
        u"IF (CheckBox1.Checked = True)  THEN  Button1Enabled := True;",
        u"IF (CheckBox1.Checked = True)  THEN  Button1.Enabled = True;",
        u"IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True",
        u"// IF (CheckBox1.Checked = True)",
    };
    for (const Text& line : lines) EXPECT_FALSE(ParseDialogRule(line).has_value()) << ToUtf8(line);
}

TEST(DialogRules, RulesFileKeepsLineNumbersAndListsUnreadableLines) {
    const DialogRules rules = ReadDialogRules(
        "\xEF\xBB\xBFIF (A.B = 1)  THEN  C.D := 2;\r\n"
        "\r\n"
        "not a rule\n"
        "   \t\n"
        "IF (E.F <> 1)  THEN  G.H := 3;");
    ASSERT_EQ(rules.rules.size(), 2u);
    EXPECT_EQ(rules.rules[0].line_number, 1u);
    EXPECT_EQ(rules.rules[0].condition_control, u"A");
    EXPECT_EQ(rules.rules[1].line_number, 5u);
    EXPECT_EQ(rules.unreadable_lines, std::vector<size_t>{3});
}

TEST(DialogRules, Evaluation) {
    struct Case {
        const char* name;
        std::vector<Text> lines;
        std::vector<Text> assignments;
    };
    // A worked case: "1.5" contains a dot, so it is read as control "1", property "5". No such
    // control exists, so the comparison is Version.Caption "1.5" against "" and fails. In the
    // licence case, Memo1.MaxLength is "0": the first rule fails and the <> rule assigns False.
    const Case cases[] = {
        {"condition holds",
         {u"IF (CheckBox1.Checked = True)  THEN  Next.Enabled := True;"},
         {u"Next.Enabled=True"}},
        {"condition fails",
         {u"IF (CheckBox1.Checked = False)  THEN  Next.Enabled := True;"},
         {}},
        {"negated rule holds when the texts differ",
         {u"IF (CheckBox1.Checked <> False)  THEN  Next.Enabled := False;"},
         {u"Next.Enabled=False"}},
        {"negated rule fails when they are equal",
         {u"IF (CheckBox1.Checked <> True)  THEN  Next.Enabled := False;"},
         {}},
        {"comparison counts letter case",
         {u"IF (CheckBox1.Checked = TRUE)  THEN  Next.Enabled := True;"},
         {}},
        {"control and property names ignore letter case",
         {u"IF (checkbox1.CHECKED = True)  THEN  NEXT.enabled := True;"},
         {u"NEXT.enabled=True"}},
        {"condition value names another control's property",
         {u"IF (Edit1.Text = Edit2.Text)  THEN  Label1.Caption := same;"},
         {u"Label1.Caption=same"}},
        {"assigned value names another control's property",
         {u"IF (CheckBox1.Checked = True)  THEN  Label1.Caption := Edit1.Text;"},
         {u"Label1.Caption=C:\\Product"}},
        {"a value with a dot is always a property reference",
         {u"IF (Version.Caption = 1.5)  THEN  Label1.Caption := matched;"},
         {}},
        {"missing control reads as the empty text",
         {u"IF (Missing.Text = )  THEN  Label1.Caption := empty;"},
         {u"Label1.Caption=empty"}},
        {"missing property reads as the empty text",
         {u"IF (CheckBox1.Missing = )  THEN  Label1.Caption := empty;"},
         {u"Label1.Caption=empty"}},
        {"assignment to a missing control does nothing",
         {u"IF (CheckBox1.Checked = True)  THEN  Missing.Enabled := True;"},
         {}},
        {"later rules see earlier assignments",
         {u"IF (CheckBox1.Checked = True)  THEN  Next.Enabled := True;",
          u"IF (Next.Enabled = True)  THEN  Label1.Caption := ready;",
          u"IF (Label1.Caption = ready)  THEN  Next.Enabled := False;"},
         {u"Next.Enabled=True", u"Label1.Caption=ready", u"Next.Enabled=False"}},
        {"unreadable lines are passed over",
         {u"IF (CheckBox1.Checked = True) THEN Next.Enabled := True;",
          u"IF (CheckBox1.Checked = True)  THEN  Label1.Caption := x;"},
         {u"Label1.Caption=x"}},
        {"read to the end of the licence",
         {u"IF (Memo1.MaxLength = 2147483647)  THEN  Accept.Enabled := True;",
          u"IF (Memo1.MaxLength <> 2147483647)  THEN  Accept.Enabled := False;"},
         {u"Accept.Enabled=False"}},
    };
    for (const Case& c : cases) {
        // A fresh table for each case keeps one case's assignments from reaching the next.
        FakeControls controls{
            {u"CheckBox1.Checked", u"True"},  {u"Next.Enabled", u"False"},   {u"Label1.Caption", u""},
            {u"Edit1.Text", u"C:\\Product"}, {u"Edit2.Text", u"C:\\Product"}, {u"Version.Caption", u"1.5"},
            {u"Memo1.MaxLength", u"0"},       {u"Accept.Enabled", u"True"},
        };
        // Unreadable lines are dropped while parsing. The rules then run in list order, each
        // reading the current values, so within one call a rule sees what earlier rules assigned.
        EvaluateDialogRules(ParseDialogRules(c.lines), controls);
        EXPECT_EQ(controls.assignments, c.assignments) << c.name;
    }
}

TEST(DialogRules, ResolveValue) {
    FakeControls controls{{u"Edit1.Text", u"abc"}};
    // Text without a dot comes back unchanged. Any dot makes it a lookup, so "Edit1.Text.More" and
    // "." find nothing and give the empty text, not themselves.
    EXPECT_EQ(ResolveRuleValue(u"plain", controls), u"plain");
    EXPECT_EQ(ResolveRuleValue(u"Edit1.Text", controls), u"abc");
    EXPECT_EQ(ResolveRuleValue(u"edit1.text", controls), u"abc");
    EXPECT_EQ(ResolveRuleValue(u"Edit1.Text.More", controls), u"");
    EXPECT_EQ(ResolveRuleValue(u".", controls), u"");
}

// The controls of a description with their design values in text form; an assignment
// gives an existing control the property whether the description set it or not.
class DescriptionControls final : public ControlProperties {
public:
    // Collects each visited object's properties as text under upper-cased names.
    explicit DescriptionControls(const FormObject& root) {
        root.ForEachDescendant([&](const FormObject& object) {
            // operator[] creates an entry even for an object with no properties, so assignments to
            // that control are still kept.
            auto& properties = controls_[ToUpper(object.name)];
            for (const FormProperty& property : object.properties)
                properties[ToUpper(property.name)] = FormValueText(property.value);
        });
    }
    Text GetProperty(TextView control, TextView property) override {
        auto found = controls_.find(ToUpper(control));
        if (found == controls_.end()) return Text();
        auto value = found->second.find(ToUpper(property));
        return value == found->second.end() ? Text() : value->second;
    }
    // Unlike FakeControls, an existing control accepts any property name and nothing is recorded;
    // unknown controls are ignored.
    void SetProperty(TextView control, TextView property, TextView value) override {
        auto found = controls_.find(ToUpper(control));
        if (found != controls_.end()) found->second[ToUpper(property)] = Text(value);
    }

private:
    std::map<Text, std::map<Text, Text>> controls_;
};

TEST(DialogRules, LicencePageEnablesAcceptAfterReadingToTheEnd) {
    const FormDescriptionResult page = ReadDialogDescription(
        "object Licence: TPoolTemplate\n"
        "  Caption = 'Licence agreement'\n"
        "  object Memo1: TMemo\n"
        "    ReadOnly = True\n"
        "    Tag = 2\n"
        "    MaxLength = 0\n"
        "  end\n"
        "  object Accept: TRzRadioButton\n"
        "    Hint = 'LICENCE_ACCEPTED'\n"
        "    Enabled = False\n"
        "    Checked = False\n"
        "  end\n"
        "  object Next: TButton\n"
        "    Tag = 1\n"
        "    Enabled = False\n"
        "  end\n"
        "end\n");
    ASSERT_TRUE(page.ok()) << ToUtf8(FormatFormDescriptionError(page.error));
    const DialogRules rules = ReadDialogRules(
        "IF (Memo1.MaxLength = 2147483647)  THEN  Accept.Enabled := True;\r\n"
        "IF (Accept.Checked = True)  THEN  Next.Enabled := True;\r\n"
        "IF (Accept.Checked = False)  THEN  Next.Enabled := False;\r\n");
    // The trailing CRLF after the third rule does not count as an unreadable line.
    ASSERT_TRUE(rules.unreadable_lines.empty());

    const FormObject* memo = page.root->FindObject(u"Memo1");
    // Tag 2 on the memo and Tag 1 on the button select the licence and Next roles, as the page's
    // handling expects.
    ASSERT_EQ(ControlRoleOf(memo->class_name, *memo->IntegerOf(u"Tag")), ControlRole::Licence);
    const FormObject* next = page.root->FindObject(u"Next");
    ASSERT_EQ(ClickRoleOf(next->class_name, *next->IntegerOf(u"Tag")), ClickRole::Next);

    DescriptionControls controls(*page.root);
    // Initially MaxLength is 0, so Accept stays disabled, and Accept.Checked is False, so the
    // third rule keeps Next disabled.
    EvaluateDialogRules(rules, controls);
    EXPECT_EQ(controls.GetProperty(u"Accept", u"Enabled"), u"False");

    // Scrolling part of the way leaves Accept disabled; reaching the end enables it.
    const auto scroll_to = [&](int32_t position) {
        // Reads the current MaxLength back from the controls, so a memo already marked as read is
        // checked the same way.
        const int32_t max_length = static_cast<int32_t>(*ParseInt(controls.GetProperty(u"Memo1", u"MaxLength")));
        // Returns early unless this message, given that maximum length, calls for the end-of-text
        // check.
        if (!ReadToEndChecksAfter(ScrollMessage::VerticalScroll, max_length)) return;
        // With these fixed arguments, position 100 does not count as the end and 180 does, as the
        // assertions after each call show.
        if (!ScrolledToEnd(199, position, 20)) return;
        controls.SetProperty(u"Memo1", u"MaxLength", FromInt(kReadToEndMaxLength));
        EvaluateDialogRules(rules, controls);
    };
    scroll_to(100);
    EXPECT_EQ(controls.GetProperty(u"Accept", u"Enabled"), u"False");
    scroll_to(180);
    EXPECT_EQ(controls.GetProperty(u"Accept", u"Enabled"), u"True");
    // Next stays disabled because Accept.Checked is still False and the third rule keeps assigning
    // False.
    EXPECT_EQ(controls.GetProperty(u"Next", u"Enabled"), u"False");

    controls.SetProperty(u"Accept", u"Checked", u"True");
    // Rules do not rerun by themselves; every property change needs another evaluation before the
    // dependent controls follow it.
    EvaluateDialogRules(rules, controls);
    EXPECT_EQ(controls.GetProperty(u"Next", u"Enabled"), u"True");
    controls.SetProperty(u"Accept", u"Checked", u"False");
    EvaluateDialogRules(rules, controls);
    EXPECT_EQ(controls.GetProperty(u"Next", u"Enabled"), u"False");
}

}  // namespace
}  // namespace zev
