/*
 * Decides whether launching a batch program would give the command interpreter parameter text that
 * it reads as its own syntax.
 */
#include "platform/launch_safety.h"

namespace zev {

bool CommandInterpreterWouldSplit(TextView program, TextView parameters) {
    // Trailing spaces and dots are removed before the extension test, so "run.bat. " still counts
    // as a batch file.
    TextView name = program;
    while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.remove_suffix(1);
    if (!EndsWithNoCase(name, u".bat") && !EndsWithNoCase(name, u".cmd")) return false;
    // One listed character anywhere is enough: parameters "a&b" return true.
    return parameters.find_first_of(u"&|<>^%\"\r\n") != TextView::npos;
}

}  // namespace zev
