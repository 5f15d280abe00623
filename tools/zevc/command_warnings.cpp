/*
 * Finds statements the engine would pass over silently: commands it does not know and parameters
 * beyond the last one a command reads. The known names are the command table's rows plus the first
 * value of each @plugin directive, and an unknown name gets a suggestion from a letter-case-blind
 * edit distance against all of them. Plug-in statements are checked against a fixed count of two
 * parameters instead of a table row.
 */
#include "tools/zevc/command_warnings.h"

#include <algorithm>

namespace zev::zevc {

namespace {

// Plug-in statements read the parameter text (1) and the library (2).
constexpr size_t kPluginParameterCount = 2;

// Edits farther than this are not taken for a misspelling.
constexpr size_t kMaxSuggestionDistance = 3;

// Insertions, deletions, substitutions and swaps of two neighbours, each counting one.
size_t EditDistance(TextView a, TextView b) {
    // A full (a+1) by (b+1) table, so time and memory grow with the product of the two lengths;
    // row 0 and column 0 hold the cost of building a prefix from nothing.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of two neighbours costs one edit, so "SETT" and "STET" are 1 apart, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string Quoted(TextView text) {
    return "\"" + ToUtf8(text) + "\"";
}

std::string ParameterWord(size_t count) {
    // SurplusParametersMessage passes 2 when a command reads nothing, so the text reads "no
    // parameters".
    return count == 1 ? " parameter" : " parameters";
}

bool IsCommentedOut(const SourceStatement& statement) {
    // Any disabled attribute counts, whatever its value; a flag counts only when its value is
    // exactly "C".
    if (statement.Find(u"disabled")) return true;
    const SourceAttribute* flag = statement.Find(u"flag");
    return flag && flag->value && flag->value->text == u"C";
}

std::string UnknownCommandMessage(TextView command, const std::vector<TextView>& known) {
    const Text suggestion = ClosestName(command, known);
    std::string message = "unknown command " + Quoted(command);
    if (suggestion.empty()) return message + "; the engine ignores it";
    return message + "; did you mean " + Quoted(suggestion) + "?";
}

std::string SurplusParametersMessage(TextView command, size_t reads, size_t given) {
    // Example: a command reading 1 parameter and given 3 yields "\"X\" reads only 1 parameter;
    // parameters 2 to 3 are ignored"; given 2 it names parameter 2 alone.
    std::string message = Quoted(command) + " reads " + (reads == 0 ? "no" : "only " + std::to_string(reads)) +
                          ParameterWord(reads == 0 ? 2 : reads) + "; ";
    if (given == reads + 1) return message + "parameter " + std::to_string(given) + " is ignored";
    return message + "parameters " + std::to_string(reads + 1) + " to " + std::to_string(given) + " are ignored";
}

}  // namespace

Text ClosestName(TextView unknown, const std::vector<TextView>& known) {
    const Text folded = ToUpper(unknown);
    TextView best;
    // Starting one above the limit means only names within 3 edits can win; the strict < below
    // keeps the first of equal candidates.
    size_t best_distance = kMaxSuggestionDistance + 1;
    for (TextView name : known) {
        const size_t distance = EditDistance(folded, ToUpper(name));
        if (distance < best_distance) {
            best = name;
            best_distance = distance;
        }
    }
    // A short name is not taken for a misspelling of a name it shares almost nothing with.
    if (best.empty() || best_distance >= folded.size()) return Text();
    return Text(best);
}

std::vector<SourceWarning> FindCommandWarnings(const SourceScript& source, const CommandTable& commands) {
    std::vector<TextView> plugins;
    for (const SourceDirective& directive : source.directives)
        if (directive.keyword == u"plugin" && !directive.values.empty()) plugins.push_back(directive.values[0].text);
    std::vector<TextView> known;
    for (const CommandRow* row : commands.Rows()) known.push_back(row->name);
    known.insert(known.end(), plugins.begin(), plugins.end());

    std::vector<SourceWarning> warnings;
    for (const SourceStatement& statement : source.statements) {
        if (IsCommentedOut(statement)) continue;
        const Text& command = statement.command.text;
        // The plug-in test comes before the table lookup, so a plug-in name that matches a table
        // row is still checked as a plug-in.
        const bool plugin = std::any_of(plugins.begin(), plugins.end(),
                                        [&](TextView name) { return EqualsNoCase(name, command); });
        size_t reads = kPluginParameterCount;
        if (!plugin) {
            const CommandRow* row = commands.Find(command);
            if (!row) {
                warnings.push_back({statement.command.at, UnknownCommandMessage(command, known)});
                continue;
            }
            // A row taking any number of parameters can have no surplus.
            if (row->parameter_count == kAnyParameterCount) continue;
            reads = row->parameter_count;
        }
        const size_t given = statement.parameters.size();
        // The warning points at the first ignored parameter, parameters[reads].
        if (given > reads)
            warnings.push_back({statement.parameters[reads].at, SurplusParametersMessage(command, reads, given)});
    }
    return warnings;
}

}  // namespace zev::zevc
