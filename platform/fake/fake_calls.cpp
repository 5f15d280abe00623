/*
 * Records the calls made to the in-memory fakes and makes chosen calls fail with planned error
 * codes. FailCall and FailNextCalls add plans. Each fake call goes through FakeCallLog::Enter,
 * which logs the operation and subject, counts down the matching plans and returns an Error for a
 * plan that reached zero. The error's message comes from SystemMessage, OdbcInstallerMessage or an
 * archive text, depending on the error source. Texts, Calls and Count read the log back, and plans
 * and the log are kept under one lock.
 */
#include "platform/fake/fake_calls.h"

#include <algorithm>
#include <iterator>

namespace zev::fake {

// Looks the code up in a fixed table of message texts; a code the table lacks gets a numbered text
// such as "System error 999.".
Text SystemMessage(uint32_t code) {
    struct Known {
        uint32_t code;
        const char16_t* message;
    };
    static const Known kKnown[] = {
        {1, u"Incorrect function."},
        {2, u"The system cannot find the file specified."},
        {3, u"The system cannot find the path specified."},
        {5, u"Access is denied."},
        {31, u"A device attached to the system is not functioning."},
        {32, u"The process cannot access the file because it is being used by another process."},
        {50, u"The request is not supported."},
        {53, u"The network path was not found."},
        {87, u"The parameter is incorrect."},
        {112, u"There is not enough space on the disk."},
        {123, u"The filename, directory name, or volume label syntax is incorrect."},
        {126, u"The specified module could not be found."},
        {145, u"The directory is not empty."},
        {80, u"The file exists."},
        {183, u"Cannot create a file when that file already exists."},
        {267, u"The directory name is invalid."},
        {1009, u"The configuration registry database is corrupt."},
        {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
        {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
        {1630, u"Data of this type is not supported."},
        {1053, u"The service did not respond to the start or control request in a timely fashion."},
        {1056, u"An instance of the service is already running."},
        {1060, u"The specified service does not exist as an installed service."},
        {1061, u"The service cannot accept control messages at this time."},
        {1062, u"The service has not been started."},
        {1072, u"The specified service has been marked for deletion."},
        {1073, u"The specified service already exists."},
        {1307, u"This security ID may not be assigned as the owner of this object."},
        {1338, u"The security descriptor structure is invalid."},
        {1460, u"This operation returned because the timeout period expired."},
        {1814, u"The specified resource name cannot be found in the image file."},
        {1722, u"The RPC server is unavailable."},
        {1235, u"The request was aborted."},
        {1700, u"The string binding is invalid."},
    };
    for (const Known& known : kKnown)
        if (known.code == code) return known.message;
    return u"System error " + FromInt(code) + u".";
}

Text OdbcInstallerMessage(uint32_t code) {
    static const char16_t* const kMessages[] = {
        u"General installer error",         u"Invalid buffer length",      u"Invalid window handle",
        u"Invalid string",                  u"Invalid type of request",    u"Component not found",
        u"Invalid name parameter",          u"Invalid attribute string",   u"Invalid DSN",
        u"Invalid INF file",                u"Request failed",             u"Invalid install path",
        u"Could not load the driver or translator setup library",          u"Invalid parameter sequence",
        u"Invalid log file",                u"The user canceled",          u"Could not increment or decrement the component usage count",
        u"Could not create the requested data source",                     u"Error writing system information",
        u"Could not remove the data source", u"Out of memory",             u"Output string truncated",
        u"Driver-specific error",
    };
    // Installer codes 1 to 23 index the table from one, so code 1 gives its first entry; 0 and
    // codes past the table get a numbered text.
    if (code >= 1 && code <= std::size(kMessages)) return kMessages[code - 1];
    return u"ODBC installer error " + FromInt(code) + u".";
}

// A plan fails the nth later call of the operation whose subject contains subject_filter, matched
// without case. An empty filter matches every subject, and nth 0 counts as 1.
void FakeCallLog::FailCall(TextView operation, uint32_t code, unsigned nth, TextView subject_filter) {
    std::lock_guard guard(lock_);
    plans_.push_back({Text(operation), Text(subject_filter), code, std::max(nth, 1u)});
}

void FakeCallLog::FailNextCalls(TextView operation, uint32_t code, unsigned count, TextView subject_filter) {
    // Adds count separate plans with nth 1 to count, so each of the next count matching calls
    // fails, one plan per call.
    for (unsigned nth = 1; nth <= count; ++nth) FailCall(operation, code, nth, subject_filter);
}

void FakeCallLog::ClearFailures() {
    std::lock_guard guard(lock_);
    plans_.clear();
}

std::vector<Text> FakeCallLog::Texts() const {
    std::lock_guard guard(lock_);
    std::vector<Text> texts;
    texts.reserve(calls_.size());
    for (const FakeCall& call : calls_) texts.push_back(call.Describe());
    return texts;
}

std::vector<FakeCall> FakeCallLog::Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

// Counts the logged calls whose operation equals the given one exactly.
size_t FakeCallLog::Count(TextView operation) const {
    std::lock_guard guard(lock_);
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const FakeCall& call) { return call.operation == operation; }));
}

void FakeCallLog::Clear() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

std::optional<Error> FakeCallLog::Enter(TextView operation, TextView subject, ErrorSource source) {
    // on_enter runs before the lock is taken, so the callback never runs while this log holds its
    // lock.
    if (on_enter) on_enter(FakeCall{Text(operation), Text(subject)});
    std::lock_guard guard(lock_);
    // Every call is logged, whether or not a plan fails it.
    calls_.push_back({Text(operation), Text(subject)});
    std::optional<Error> failure;
    for (Plan& plan : plans_) {
        if (plan.operation != operation) continue;
        if (!plan.subject_filter.empty() && FindNoCase(subject, plan.subject_filter) == TextView::npos) continue;
        // Each matching plan counts down on every call, even a call another plan already fails.
        // When several plans reach zero together, the first one planned supplies the error and the
        // rest are used up.
        if (--plan.remaining == 0 && !failure) {
            // The source picks the message: archive codes get a numbered text, installer codes get
            // OdbcInstallerMessage and all others get SystemMessage.
            const Text message = source == ErrorSource::Archive
                                     ? u"The archive library failed with code " + FromInt(plan.code) + u"."
                                 : source == ErrorSource::OdbcInstaller ? OdbcInstallerMessage(plan.code)
                                                                        : SystemMessage(plan.code);
            failure = Error{plan.code, message, source};
        }
    }
    // Plans that reached zero are dropped, so each plan fails at most one call.
    std::erase_if(plans_, [](const Plan& plan) { return plan.remaining == 0; });
    return failure;
}

}  // namespace zev::fake
