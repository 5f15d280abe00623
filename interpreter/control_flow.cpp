/*
 * Moves the statement pointer for If blocks, loops, labels and the Wizard Loop, and evaluates the
 * conditions that drive them. Commands elsewhere set ControlFlow's skip flags; BeforeFetch
 * consumes them before the next statement is fetched, using FindBranchEnd to step over the
 * branches it skips. Loop partners are found by nesting-aware scans, and ControlFlow caches each
 * result per start index until Reset. Every scan counts only visible statements, and any scan that
 * runs off the end of the script throws a ScriptError. Labels must be registered with
 * BuildLabelTable before FindLabel can find them.
 */
#include "interpreter/control_flow.h"

#include <algorithm>

#include "interpreter/expression.h"
#include "interpreter/interpreter.h"
#include "platform/platform.h"
#include "script/substitution.h"

namespace zev {

namespace {

// Messages are pumped after this many statements examined by one partner search.
constexpr size_t kSearchPumpInterval = 313;

// Exact, case-sensitive comparison with the stored command name.
bool IsCommand(const StatementTable& script, size_t index, TextView command) {
    return script.Command(index) == command;
}

// The partner a loop opener or closer is searched for; empty for other commands.
TextView LoopEndOf(TextView head) {
    if (head == u"While") return u"Wend";
    if (head == u"Repeat") return u"Until";
    if (head == u"For Each") return u"Next";
    return {};
}

// The reverse of LoopEndOf, used when a search walks backward from a loop closer.
TextView LoopHeadOf(TextView end) {
    if (end == u"Wend") return u"While";
    if (end == u"Until") return u"Repeat";
    if (end == u"Next") return u"For Each";
    return {};
}

// Only a to z are folded: "abc" equals "ABC", but letters outside ASCII must match exactly.
bool EqualsAsciiNoCase(TextView left, TextView right) {
    if (left.size() != right.size()) return false;
    auto fold = [](char16_t c) -> char16_t { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
    for (size_t i = 0; i < left.size(); ++i)
        if (fold(left[i]) != fold(right[i])) return false;
    return true;
}

}  // namespace

// ---- ControlFlow ----

void ControlFlow::Reset() {
    // The label and partner caches are cleared too, so indices from an earlier script are never
    // reused.
    if_depth = 0;
    skip_to_else = false;
    skip_to_end = false;
    landed_on_else_if = false;
    wizard_ended = false;
    wizard_navigating = false;
    wizard_direction = 1;
    loop_kinds.clear();
    for_each_states.clear();
    labels_.clear();
    partners_.clear();
}

size_t ControlFlow::LoopPartner(const StatementTable& script, size_t from, SearchDirection direction,
                                TextView wanted, UserInterface* ui) {
    // A cached partner is reused only when both direction and wanted command match; any other
    // request searches again and replaces the entry for that start index.
    auto found = partners_.find(from);
    if (found != partners_.end() && found->second.direction == direction && found->second.wanted == wanted)
        return found->second.partner;
    // If the search throws, nothing is cached and the error reaches the caller.
    const size_t partner = FindLoopPartner(script, from, direction, wanted, ui);
    partners_.insert_or_assign(from, FoundPartner{direction, Text(wanted), partner});
    return partner;
}

void ControlFlow::BuildLabelTable(const StatementTable& script) {
    labels_.clear();
    // Only visible labels: the script check ignores the others, so a disabled label
    // of the same name must not capture the jump.
    for (size_t index = 0; index < script.StatementCount(); ++index)
        if (script.IsVisible(index) && IsCommand(script, index, u"Label"))
            labels_.emplace(ToUpper(script.ParameterOf(index, 1)), index);
}

size_t ControlFlow::FindLabel(TextView name) const {
    const auto found = labels_.find(ToUpper(name));
    // Returns npos for an unknown label; jumping is left to the caller.
    return found == labels_.end() ? npos : found->second;
}

size_t ControlFlow::FindForEachState(TextView name) const {
    // Linear, case-insensitive search that returns the first matching state.
    for (size_t i = 0; i < for_each_states.size(); ++i)
        if (EqualsNoCase(for_each_states[i].name, name)) return i;
    return npos;
}

void ControlFlow::BeforeFetch(Interpreter& interpreter) {
    const StatementTable& script = interpreter.script();
    // Searches from the current pointer: an Else is stepped past, an Else If is landed on and
    // flagged so its condition is tested, and an End is landed on.
    if (skip_to_else) {
        skip_to_else = false;
        const size_t stop = FindBranchEnd(script, interpreter.StatementPointer(), false);
        const TextView command = script.Command(stop);
        if (command == u"Else") {
            interpreter.SetStatementPointer(stop + 1);
        } else {
            if (command == u"Else If") landed_on_else_if = true;
            interpreter.SetStatementPointer(stop);
        }
    }
    // Checked after the Else skip, so when both flags are set the End search starts from where the
    // first skip left the pointer.
    if (skip_to_end) {
        skip_to_end = false;
        interpreter.SetStatementPointer(FindBranchEnd(script, interpreter.StatementPointer(), true));
    }
}

// ---- Scans ----

size_t FindBranchEnd(const StatementTable& script, size_t start, bool end_only) {
    // If and Wizard Loop both open a level that End closes; Else and Else If count only at depth
    // 0, so [If, Else, End, End] scanned from 0 returns 3.
    int depth = 0;
    for (size_t index = start; index < script.StatementCount(); ++index) {
        if (!script.IsVisible(index)) continue;
        const TextView command = script.Command(index);
        if (command == u"If" || command == u"Wizard Loop") {
            ++depth;
        } else if (command == u"End") {
            if (depth == 0) return index;
            --depth;
        } else if (!end_only && depth == 0 && (command == u"Else" || command == u"Else If")) {
            return index;
        }
    }
    throw ScriptError(end_only ? u"No matching \"End\" found for the If block"
                               : u"No matching \"Else\", \"Else If\" or \"End\" found for the If block");
}

size_t FindLoopPartner(const StatementTable& script, size_t from, SearchDirection direction, TextView wanted,
                       UserInterface* ui) {
    const bool forward = direction == SearchDirection::Forward;
    std::vector<TextView> inner;  // partners of the inner loops being passed over
    size_t examined = 0;
    size_t index = from;
    for (;;) {
        if (forward) {
            // The search starts at the neighbour of from, never at from itself.
            if (index + 1 >= script.StatementCount()) break;
            ++index;
        } else {
            // Also stops when from lies past the script's end, so a backward search from there
            // throws instead of indexing out of range.
            if (index == 0 || index > script.StatementCount()) break;
            --index;
        }
        // Every 313 examined statements, hidden ones included, pending messages are pumped if a UI
        // is given.
        if (ui && ++examined % kSearchPumpInterval == 0) ui->PumpPendingMessages();
        if (!script.IsVisible(index)) continue;
        const TextView command = script.Command(index);
        if (inner.empty()) {
            // Only at the outer level can wanted match; inside a nested loop, only the closing
            // partner of the most recently entered loop is expected.
            if (command == wanted) return index;
        } else if (command == inner.back()) {
            inner.pop_back();
            continue;
        }
        const TextView partner = forward ? LoopEndOf(command) : LoopHeadOf(command);
        // Forward from While, wanted "Wend", over [Repeat, Until, Wend]: Repeat pushes Until,
        // Until pops it, and Wend returns.
        if (!partner.empty()) inner.push_back(partner);
    }
    throw ScriptError(u"No matching \"" + Text(wanted) + u"\" found for the loop");
}

size_t FindWizardLoopEnd(const StatementTable& script, size_t wizard_loop) {
    // Takes the first visible End with no nesting count, unlike FindBranchEnd.
    for (size_t index = wizard_loop + 1; index < script.StatementCount(); ++index)
        if (script.IsVisible(index) && IsCommand(script, index, u"End")) return index;
    throw ScriptError(u"No matching \"End\" found for the Wizard Loop");
}

std::vector<size_t> WizardLoopStatements(const StatementTable& script, size_t wizard_loop) {
    std::vector<size_t> statements;
    const size_t end = FindWizardLoopEnd(script, wizard_loop);
    for (size_t index = wizard_loop + 1; index < end; ++index)
        if (script.IsVisible(index) && !IsCommand(script, index, u"Comment")) statements.push_back(index);
    return statements;
}

// ---- Conditions ----

Version4 ParseVersion(TextView text) {
    Version4 version;
    TextView rest = text;
    for (int64_t& part : version.part) {
        const size_t dot = rest.find(u'.');
        if (dot == TextView::npos) {
            part = ParseInteger32(rest).value_or(0);
            rest = {};
        } else {
            const TextView number = rest.substr(0, dot);
            const auto value = ParseInteger32(number);
            // Every part that is followed by a dot must be a 32-bit integer, so "1.x.3" throws; a
            // final part without a dot falls back to 0.
            if (!value) throw ConversionError(number);
            part = *value;
            rest.remove_prefix(dot + 1);
        }
    }
    return version;
}

bool VersionGreater(TextView left, TextView right) {
    const Version4 l = ParseVersion(left);
    const Version4 r = ParseVersion(right);
    // Parts are compared in order from the first and the first difference decides; equal versions
    // give false.
    for (int i = 0; i < 4; ++i)
        if (l.part[i] != r.part[i]) return l.part[i] > r.part[i];
    return false;
}

bool CompareValues(TextView operator_code, TextView left, TextView right) {
    if (operator_code == u"6") return VersionGreater(left, right);
    const auto left_number = ParseInteger32(left);
    const auto right_number = ParseInteger32(right);
    // When both sides parse as integers, codes 0, 1, 3 and 4 all become numeric equality and code
    // 2 numeric greater; "10" > "9" is true, but "10a" against "9" is compared as text and gives
    // false.
    const bool numbers = left_number && right_number;
    const bool equal_numbers = numbers && *left_number == *right_number;
    if (operator_code == u"0") return numbers ? equal_numbers : left == right;
    if (operator_code == u"1") return numbers ? equal_numbers : left.find(right) != TextView::npos;
    if (operator_code == u"2") return numbers ? *left_number > *right_number : left > right;
    if (operator_code == u"3")
        return numbers ? equal_numbers : ToUpper(left).find(ToUpper(right)) != Text::npos;
    if (operator_code == u"4") return numbers ? equal_numbers : EqualsAsciiNoCase(left, right);
    // Any operator code outside 0 to 6, or code 5 reaching here, gives false.
    return false;
}

Text VariableNameOf(TextView parameter) {
    // "$NAME$" gives "NAME"; a parameter that DollarFormName turns into nothing is used as
    // written.
    Text inner = DollarFormName(parameter);
    return inner.empty() ? Text(parameter) : inner;
}

bool EvaluateCondition(Interpreter& interpreter) {
    TVariableManager& variables = interpreter.variables();
    const Text first(interpreter.Parameter(1));
    const Text operator_code(interpreter.Parameter(2));
    bool result;
    if (operator_code == u"5") {
        // The existence test uses parameter 1 exactly as written, without VariableNameOf.
        result = variables.Exists(first);
    } else {
        // The variable's value is expanded once more, so references stored inside it are resolved
        // before comparing.
        const Text left = variables.Expand(variables.ValueOf(VariableNameOf(first)));
        const Text right = interpreter.Expanded(3);
        result = CompareValues(operator_code, left, right);
    }
    // A true parameter 4 inverts the outcome.
    return result != IsTrue(interpreter.Parameter(4));
}

}  // namespace zev
