// What the program, message and restart commands compute apart from their statements:
// the message presentations and their answers, the launch lines, and the resume entries
// of a restart.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

// ---- messages ----

// The question of a "MessageBox" statement. Below Windows 6 a message box: the title is
// its caption. From 6 on a task dialog: the wizard caption is its caption and the title
// its main instruction. An icon or button number outside the table gives no icon, OK.
MessageQuestion MessageBoxQuestion(bool task_dialog, TextView wizard_caption, TextView title, TextView text,
                                   int64_t icon, int64_t buttons);
// The answer as the script stores it: "OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES"
// or "NO". A task dialog's Cancel of the abort/retry/ignore set is "ABORT", its Close
// "IGNORE"; a dialog closed without a button "CANCEL".
Text MessageAnswerText(const MessageQuestion& question, MessageAnswer answer);
// The taskbar state while the question is up: the error state for an error box with an
// OK button only, the paused state otherwise.
TaskbarState TaskbarStateWhileAsking(int64_t icon, int64_t buttons);

// Balloon times are 10 to 30 seconds.
uint32_t BalloonSeconds(int64_t seconds);

// ---- launches ----

// A double quote, the program, a double quote and a space, then the parameters.
Text QuotedCommandLine(TextView program, TextView parameters);
// The script's show-mode number; any other value shows the window normally.
ShowMode ShowModeOf(int64_t number);
// The entries of environment lines split at each CR LF; empty lines give none.
std::vector<Text> EnvironmentEntriesOf(TextView lines);

// ---- restarts ----

inline constexpr char16_t kRunOnceKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\";
inline constexpr char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\";

// The value name of the resume entries: the 8 characters of the product code after its
// first (the first group of its GUID without the brace).
Text ResumeEntryName(TextView product_code);
// The data of a resume entry: the starting file's path in double quotes, so that a path
// with blanks names that file and nothing shorter, then a space and the command line
// when there is one.
Text ResumeEntryCommand(TextView starting_path, TextView command_line);
// Removes the resume entries of a product from Run and RunOnce under HKLM and HKCU;
// missing ones are no failure.
void RemoveResumeEntries(Registry& registry, TextView product_code);

}  // namespace zev
