// The engine's entry point: the setup run from process start to the end of the script,
// and the out-of-process extraction mode.
#pragma once

#include "platform/platform.h"
#include "script/variable_manager.h"

namespace zev {

// Process exit codes of start-up.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitRuntimeError = 11;
inline constexpr int kExitNoScript = 13;
inline constexpr int kExitResourceMissing = 14;
inline constexpr int kExitResourceUnreadable = 15;

// Out-of-process extraction exit codes.
inline constexpr int kExitControlFileMissing = 1;
inline constexpr int kExitArchiveMissing = 2;

// Removes a support folder and everything in it, as the end of a setup run does; a
// folder that does not exist is left alone.
void RemoveSupportFolderTree(FileSystem& files, TextView folder);

// Runs the process and returns its exit code.
int StubMain(Platform& platform, TVariableManager& variables);

// An end that nothing caught (a crash, an exception escaping a thread), reported for the
// run in progress, if any: LogUnexpectedEnd writes "  <Error>" + description +
// "</Error>" as the setup log's last line; ShowUnexpectedEnd shows "Runtime error in
// install: " + description unless the run is silent. The process then ends with
// kExitRuntimeError. Both may be called from any thread.
void LogUnexpectedEnd(TextView description);
void ShowUnexpectedEnd(TextView description);

}  // namespace zev
