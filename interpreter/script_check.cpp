#include "interpreter/script_check.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "interpreter/expression.h"
#include "interpreter/predefined_variables.h"
#include "script/substitution.h"

namespace zev {

Text ScriptCheckFailure::Describe() const {
    return u"statement " + FromInt(static_cast<int64_t>(statement) + 1) + u": " + rule;
}

namespace {

constexpr char16_t kPersistenceMarker[] = u"$QUIB$QUIB$";

enum class BlockKind { If, WizardLoop, While, Repeat, ForEach };

struct OpenBlock {
    BlockKind kind;
    size_t statement;
    Text loop_variable;  // For Each: the variable the loop defines, when it did
};

Text Quoted(TextView text) {
    return u"\"" + Text(text) + u"\"";
}

TextView OpenerName(BlockKind kind) {
    switch (kind) {
        case BlockKind::If: return u"If";
        case BlockKind::WizardLoop: return u"Wizard Loop";
        case BlockKind::While: return u"While";
        case BlockKind::Repeat: return u"Repeat";
        case BlockKind::ForEach: break;
    }
    return u"For Each";
}

TextView CloserName(BlockKind kind) {
    switch (kind) {
        case BlockKind::If:
        case BlockKind::WizardLoop: return u"End";
        case BlockKind::While: return u"Wend";
        case BlockKind::Repeat: return u"Until";
        case BlockKind::ForEach: break;
    }
    return u"Next";
}

std::optional<BlockKind> OpenerKind(TextView command) {
    if (command == u"If") return BlockKind::If;
    if (command == u"Wizard Loop") return BlockKind::WizardLoop;
    if (command == u"While") return BlockKind::While;
    if (command == u"Repeat") return BlockKind::Repeat;
    if (command == u"For Each") return BlockKind::ForEach;
    return std::nullopt;
}

bool IsCloser(TextView command) {
    return command == u"End" || command == u"Wend" || command == u"Until" || command == u"Next";
}

bool Closes(TextView closer, BlockKind kind) {
    return closer == CloserName(kind);
}

bool IsCondition(TextView command) {
    return command == u"If" || command == u"Else If" || command == u"While" || command == u"Until";
}

bool IsLegalFileName(TextView name) {
    for (char16_t c : name)
        if (c < 32 || TextView(u"<>:\"/\\|?*").find(c) != TextView::npos) return false;
    return true;
}

// The variable named by a parameter in plain or dollar form.
Text NameOf(TextView parameter) {
    Text inner = DollarFormName(parameter);
    return inner.empty() ? Text(parameter) : inner;
}

class ScriptChecker {
public:
    ScriptChecker(const StatementTable& script, const CommandTable& commands, TVariableManager& variables)
        : script_(script), commands_(commands), variables_(variables) {}

    std::vector<ScriptCheckFailure> Run() {
        variables_.RemoveAll();
        for (const PredefinedVariable& variable : PredefinedVariables())
            variables_.AssignOrCreate(variable.name, u"", u"Compilation");
        DefinePersistentVariables();
        for (size_t index = 0; index < script_.StatementCount(); ++index)
            if (script_.IsVisible(index)) CheckStatement(index);
        // A closer that did not match has already been reported; the blocks it left
        // open would only repeat that finding.
        if (!block_mismatch_)
            for (const OpenBlock& block : open_)
                Fail(block.statement, Quoted(OpenerName(block.kind)) + u" is not closed by " +
                                          Quoted(CloserName(block.kind)));
        for (const auto& [statement, label] : jumps_)
            if (!labels_.contains(label))
                Fail(statement, u"\"GoTo Label\" target " + Quoted(label) + u" is not a defined label");
        return std::move(failures_);
    }

private:
    Text P(size_t index, size_t n) const { return Text(script_.ParameterOf(index, n)); }

    void Fail(size_t statement, Text rule) { failures_.push_back({statement, std::move(rule)}); }

    void Define(TextView name) {
        if (name.empty()) return;
        variables_.SetItem(name, u"");
        const Text inner = DollarFormName(name);
        if (!inner.empty()) variables_.SetItem(inner, u"");
    }

    bool IsDefined(TextView parameter) const {
        return !parameter.empty() && variables_.Exists(NameOf(parameter));
    }

    // Variables kept in the maintenance state may be read before their Set Variable.
    void DefinePersistentVariables() {
        for (size_t index = 0; index < script_.StatementCount(); ++index) {
            if (!script_.IsVisible(index) || script_.Command(index) != u"Set Variable") continue;
            const Text first = P(index, 1);
            const size_t marker = first.find(kPersistenceMarker);
            if (marker == Text::npos) continue;
            if (TextView(first).substr(marker + std::size(kPersistenceMarker) - 1) == u"TRUE")
                Define(TextView(first).substr(0, marker));
        }
    }

    bool InsideWizardLoop() const { return !open_.empty() && open_.back().kind == BlockKind::WizardLoop; }

    bool InsideLoop() const {
        return std::any_of(open_.begin(), open_.end(), [](const OpenBlock& block) {
            return block.kind == BlockKind::While || block.kind == BlockKind::Repeat ||
                   block.kind == BlockKind::ForEach;
        });
    }

    void CheckStatement(size_t index) {
        const TextView command = script_.Command(index);
        if (InsideWizardLoop() && command != u"End" && command != u"Display Dialog" && command != u"Comment")
            Fail(index, Quoted(command) + u" may not stand inside a Wizard Loop; only \"Display Dialog\" and "
                                          u"\"Comment\" may");
        if (IsCondition(command)) CheckCondition(index, command);
        if (const auto kind = OpenerKind(command)) {
            Open(index, *kind);
        } else if (IsCloser(command)) {
            Close(index, command);
        } else if (command == u"Break" || command == u"Continue") {
            if (!InsideLoop()) Fail(index, Quoted(command) + u" must stand inside a While, Repeat or For Each loop");
        } else if (command == u"Label") {
            CheckLabel(index);
        } else if (command == u"GoTo Label") {
            jumps_.emplace_back(index, ToUpper(P(index, 1)));
        }
        const CommandRow* row = commands_.Find(command);
        if (row) CheckReads(index, *row);
        CheckOtherParameters(index, command);
        if (row) DefineResults(index, *row);
    }

    void Open(size_t index, BlockKind kind) {
        OpenBlock block{kind, index, {}};
        if (kind == BlockKind::ForEach) {
            const Text name = NameOf(P(index, 1));
            if (name.empty()) {
                Fail(index, u"\"For Each\" needs a loop variable");
            } else if (variables_.Exists(name)) {
                const bool enclosing = std::any_of(open_.begin(), open_.end(), [&](const OpenBlock& outer) {
                    return outer.kind == BlockKind::ForEach && EqualsNoCase(outer.loop_variable, name);
                });
                Fail(index, enclosing ? u"\"For Each\" variable " + Quoted(name) + u" is the variable of an "
                                                                                    u"enclosing \"For Each\""
                                      : u"\"For Each\" variable " + Quoted(name) + u" is already defined before "
                                                                                    u"the loop");
            } else {
                Define(name);
                block.loop_variable = name;
            }
        }
        open_.push_back(std::move(block));
    }

    void Close(size_t index, TextView command) {
        if (open_.empty()) {
            Fail(index, Quoted(command) + u" closes no open block");
            block_mismatch_ = true;
            return;
        }
        const OpenBlock& innermost = open_.back();
        if (!Closes(command, innermost.kind)) {
            Fail(index, Quoted(command) + u" does not close the innermost open block, " +
                            Quoted(OpenerName(innermost.kind)) + u" at statement " +
                            FromInt(static_cast<int64_t>(innermost.statement) + 1));
            block_mismatch_ = true;
            return;
        }
        if (!innermost.loop_variable.empty()) variables_.RemoveIfExists(innermost.loop_variable);
        open_.pop_back();
    }

    void CheckLabel(size_t index) {
        const Text name = ToUpper(P(index, 1));
        if (!open_.empty())
            Fail(index, u"\"Label\" " + Quoted(name) + u" may not stand inside a block");
        if (!labels_.emplace(name, index).second)
            Fail(index, u"\"Label\" " + Quoted(name) + u" is defined twice");
    }

    void CheckCondition(size_t index, TextView command) {
        const Text first = P(index, 1);
        if (first.empty()) {
            Fail(index, Quoted(command) + u" needs a variable in parameter 1");
            return;
        }
        if (P(index, 2) == u"5") return;
        if (!IsDefined(first))
            Fail(index, Quoted(command) + u" reads variable " + Quoted(NameOf(first)) + u", which is not defined");
        const Text third = DollarFormName(P(index, 3));
        if (!third.empty() && !variables_.Exists(third))
            Fail(index, Quoted(command) + u" compares with variable " + Quoted(third) + u", which is not defined");
    }

    // The variable name in a parameter, as the row says to take it.
    Text NamedVariable(size_t index, const VariableParameter& variable) const {
        Text name = P(index, variable.parameter);
        switch (variable.part) {
            case NamePart::Whole: break;
            case NamePart::BeforeBar: name.resize(std::min(name.size(), name.find(u'|'))); break;
            case NamePart::BeforePersistenceMarker:
                name.resize(std::min(name.size(), name.find(kPersistenceMarker)));
                break;
        }
        return name;
    }

    void CheckReads(size_t index, const CommandRow& row) {
        for (const VariableParameter& read : row.variables) {
            if (read.parameter == 0 || read.use != VariableUse::Reads) continue;
            const Text name = NamedVariable(index, read);
            if (name.empty() && !NameIsRequired(index, read)) continue;
            if (!IsDefined(name))
                Fail(index, Quoted(row.name) + u" reads variable " + Quoted(NameOf(name)) + u" in parameter " +
                                FromInt(read.parameter) + u", which is not defined");
        }
    }

    void CheckOtherParameters(size_t index, TextView command) {
        if (command == u"Display Dialog") {
            if (P(index, 1).empty()) Fail(index, u"\"Display Dialog\" needs a dialog name");
        } else if (command == u"Web Media Block") {
            const Text name = P(index, 1);
            if (!IsLegalFileName(name)) Fail(index, u"Web Media Block name must be a legal file name");
            if (!name.empty() && P(index, 2).empty())
                Fail(index, u"Web Media Block must have at least one download URL");
        } else if (command == u"Delete Files") {
            if (!IsTrue(P(index, 3)) && !IsTrue(P(index, 4)))
                Fail(index, u"\"Delete Files\" must delete files or folders: parameter 3 or 4 must be TRUE");
        } else if (command == u"Install Files") {
            if (P(index, 3).empty()) Fail(index, u"\"Install Files\" needs a target folder");
        } else if (command == u"Evaluate Expression") {
            try {
                if (!IsValidExpression(variables_.ExpandQuoted(P(index, 1))))
                    Fail(index, u"\"Evaluate Expression\" expression is not valid: " + P(index, 1));
            } catch (const ExpressionNestingError& error) {
                Fail(index, u"\"Evaluate Expression\" expression is not valid: " + FromUtf8(error.what()));
            }
        }
    }

    // Whether a statement must name a variable in the parameter; where it need not, an
    // empty parameter names none.
    bool NameIsRequired(size_t index, const VariableParameter& variable) const {
        switch (variable.required) {
            case NameRequired::Always: return true;
            case NameRequired::Never: return false;
            case NameRequired::WhenFirstIsTrue: return IsTrue(P(index, 1));
            case NameRequired::UnlessSeeding: {
                const Text operation = P(index, 3);
                return operation != u"13" && operation != u"14";
            }
            case NameRequired::UnlessNextNamesOne: break;
        }
        return P(index, variable.parameter + 1).empty();
    }

    void DefineResults(size_t index, const CommandRow& row) {
        for (const VariableParameter& result : row.variables) {
            if (result.parameter == 0 || result.use != VariableUse::Creates) continue;
            const Text name = NamedVariable(index, result);
            if (!name.empty()) {
                Define(name);
            } else if (NameIsRequired(index, result)) {
                Text where = FromInt(result.parameter);
                if (result.required == NameRequired::UnlessNextNamesOne)
                    where += u" or " + FromInt(result.parameter + 1);
                Fail(index, Quoted(row.name) + u" needs a result variable in parameter " + where);
            }
        }
    }

    const StatementTable& script_;
    const CommandTable& commands_;
    TVariableManager& variables_;
    std::vector<ScriptCheckFailure> failures_;
    std::vector<OpenBlock> open_;
    std::unordered_map<Text, size_t> labels_;
    std::vector<std::pair<size_t, Text>> jumps_;
    bool block_mismatch_ = false;
};

}  // namespace

std::vector<ScriptCheckFailure> CheckScriptAll(const StatementTable& script, const CommandTable& commands,
                                               TVariableManager& variables) {
    auto failures = ScriptChecker(script, commands, variables).Run();
    std::stable_sort(failures.begin(), failures.end(), [](const ScriptCheckFailure& a, const ScriptCheckFailure& b) {
        return a.statement < b.statement;
    });
    return failures;
}

std::optional<ScriptCheckFailure> CheckScript(const StatementTable& script, const CommandTable& commands,
                                              TVariableManager& variables) {
    // Findings come in the order the scan meets them: a closer that does not match
    // is reported where it stands, not at the opener it left unclosed.
    auto failures = ScriptChecker(script, commands, variables).Run();
    if (failures.empty()) return std::nullopt;
    return std::move(failures.front());
}

}  // namespace zev
