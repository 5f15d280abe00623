// The rules file of a dialog (its description's path + ".zevf"): lines that let one
// control's property drive another's, for example
//
//   IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;
//   IF (Memo1.MaxLength <> 2147483647)  THEN  Accept.Enabled := False;
//
// A line is read by position, not by grammar: its first four characters are skipped;
// the rest is split at the first ".", then at the first " = " or " <> " after it
// (whichever comes first; " <> " negates the rule), at the first ")  THEN  " after that,
// at the next ".", at the next " := " and at the next ";". The pieces are taken exactly
// as they stand, blanks included. A line that lacks any of these separators is no rule.
//
// Evaluation runs the rules in file order, each seeing what earlier ones assigned. A
// condition value or assigned value that contains "." names a control property
// (control "." property, split at the first ".") whose current text is used instead;
// any other value is literal. The condition holds when the text of the left-hand
// property equals the value exactly (letter case counts), or differs from it for a
// negated rule; then the value is assigned to the right-hand property.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "script/text.h"

namespace zev {

// The controls of a shown dialog as the rules see them: properties read and written in
// text form, control and property names compared without regard to letter case.
class ControlProperties {
public:
    virtual ~ControlProperties() = default;
    // The property's current text; empty when the control or the property does not exist.
    virtual Text GetProperty(TextView control, TextView property) = 0;
    // Sets the property from text; does nothing when the control or the property does
    // not exist.
    virtual void SetProperty(TextView control, TextView property, TextView value) = 0;
};

struct DialogRule {
    Text condition_control;
    Text condition_property;
    bool negated = false;
    Text condition_value;
    Text target_control;
    Text target_property;
    Text assigned_value;
    size_t line_number = 0;  // 1-based line in the rules file
};

// The rule a line holds, or nothing when the line is no rule.
std::optional<DialogRule> ParseDialogRule(TextView line);

struct DialogRules {
    std::vector<DialogRule> rules;
    // 1-based numbers of the lines that are not blank and hold no rule; they take no part
    // in evaluation.
    std::vector<size_t> unreadable_lines;
};

DialogRules ParseDialogRules(const std::vector<Text>& lines);
// The lines of a rules file's bytes: UTF-8, a leading byte-order mark skipped, each of
// carriage return + line feed, line feed and carriage return ending a line.
DialogRules ReadDialogRules(std::string_view bytes);

// A value of a rule: the text of the property it names when it contains ".", else itself.
Text ResolveRuleValue(TextView value, ControlProperties& controls);

void EvaluateDialogRules(const DialogRules& rules, ControlProperties& controls);

}  // namespace zev
