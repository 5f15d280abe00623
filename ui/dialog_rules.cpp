/*
 * Turns the lines of a rules file into DialogRule records and applies them to a shown dialog's
 * controls. ReadDialogRules splits the bytes into lines, and ParseDialogRules keeps each line that
 * ParseDialogRule accepts, with its 1-based number, while listing the other non-blank lines as
 * unreadable. EvaluateDialogRules then walks the kept rules in file order against a
 * ControlProperties. It reads values through ResolveRuleValue and writes a property only when a
 * rule's condition decides so.
 */
#include "ui/dialog_rules.h"

#include "interpreter/text_file.h"

namespace zev {

namespace {

constexpr size_t kSkippedPrefix = 4;
constexpr std::u16string_view kEquals = u" = ";
constexpr std::u16string_view kDiffers = u" <> ";
constexpr std::u16string_view kThen = u")  THEN  ";
constexpr std::u16string_view kAssign = u" := ";

// A line made only of characters at or below 0x20 (spaces, tabs, control characters), or an empty
// line, is blank rather than unreadable.
bool IsBlankLine(TextView line) {
    for (char16_t c : line)
        if (c > 0x20) return false;
    return true;
}

}  // namespace

std::optional<DialogRule> ParseDialogRule(TextView line) {
    // Lines shorter than the skipped prefix cannot hold a rule.
    if (line.size() < kSkippedPrefix) return std::nullopt;
    const TextView rest = line.substr(kSkippedPrefix);

    const size_t dot = rest.find(u'.');
    if (dot == TextView::npos) return std::nullopt;
    const size_t equals = rest.find(kEquals, dot + 1);
    const size_t differs = rest.find(kDiffers, dot + 1);
    if (equals == TextView::npos && differs == TextView::npos) return std::nullopt;
    DialogRule rule;
    // When only " <> " is present, equals is npos and differs is smaller, so the rule is negated;
    // when only " = " is present, differs is npos and the rule is plain.
    rule.negated = differs < equals;
    const size_t op = rule.negated ? differs : equals;
    const size_t op_length = rule.negated ? kDiffers.size() : kEquals.size();

    const size_t then = rest.find(kThen, op + op_length);
    if (then == TextView::npos) return std::nullopt;
    const size_t target_dot = rest.find(u'.', then + kThen.size());
    if (target_dot == TextView::npos) return std::nullopt;
    const size_t assign = rest.find(kAssign, target_dot + 1);
    if (assign == TextView::npos) return std::nullopt;
    const size_t end = rest.find(u';', assign + kAssign.size());
    if (end == TextView::npos) return std::nullopt;

    // With "IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;", rest starts at
    // "CheckBox1", giving the pieces CheckBox1, Checked, True, Button1, Enabled and True.
    rule.condition_control = Text(rest.substr(0, dot));
    rule.condition_property = Text(rest.substr(dot + 1, op - dot - 1));
    rule.condition_value = Text(rest.substr(op + op_length, then - op - op_length));
    rule.target_control = Text(rest.substr(then + kThen.size(), target_dot - then - kThen.size()));
    rule.target_property = Text(rest.substr(target_dot + 1, assign - target_dot - 1));
    rule.assigned_value = Text(rest.substr(assign + kAssign.size(), end - assign - kAssign.size()));
    return rule;
}

DialogRules ParseDialogRules(const std::vector<Text>& lines) {
    DialogRules result;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto rule = ParseDialogRule(lines[i])) {
            rule->line_number = i + 1;
            result.rules.push_back(std::move(*rule));
        } else if (!IsBlankLine(lines[i])) {
            result.unreadable_lines.push_back(i + 1);
        }
    }
    return result;
}

DialogRules ReadDialogRules(std::string_view bytes) { return ParseDialogRules(ReadFileLines(bytes)); }

Text ResolveRuleValue(TextView value, ControlProperties& controls) {
    const size_t dot = value.find(u'.');
    if (dot == TextView::npos) return Text(value);
    return controls.GetProperty(value.substr(0, dot), value.substr(dot + 1));
}

void EvaluateDialogRules(const DialogRules& rules, ControlProperties& controls) {
    for (const DialogRule& rule : rules.rules) {
        // Both sides are read before any write, so a rule's own assignment cannot affect its
        // condition; later rules do see it.
        const Text expected = ResolveRuleValue(rule.condition_value, controls);
        const Text actual = controls.GetProperty(rule.condition_control, rule.condition_property);
        // The rule is skipped when the comparison matches the negation flag. For example, a plain
        // rule whose texts differ, or a negated rule whose texts are equal.
        if ((actual == expected) == rule.negated) continue;
        controls.SetProperty(rule.target_control, rule.target_property,
                             ResolveRuleValue(rule.assigned_value, controls));
    }
}

}  // namespace zev
