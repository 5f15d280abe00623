// What every fake port shares: a log of the calls made to it and planned failures.
// A test plans "the 3rd WriteWholeFile from now fails with 112" and the fake answers
// that call with the system's code and message instead of doing the work.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace zev::fake {

// The message Windows gives for a system error code (English), for the codes the fake
// produces or a test plans; "System error N." for any other.
Text SystemMessage(uint32_t code);
// The message of an ODBC installer error code (1 to 23), as the installer words it.
Text OdbcInstallerMessage(uint32_t code);

struct FakeCall {
    Text operation;  // the port's member function, e.g. "WriteWholeFile"
    Text subject;    // what it was asked about: a path, a registry key, an archive

    Text Describe() const { return subject.empty() ? operation : operation + u" " + subject; }
};

class FakeCallLog {
public:
    // The nth matching call from now on (1: the next) fails with code. A call matches
    // when its operation is the one named and, when subject_filter is given, its subject
    // contains that text (letter case ignored). Several plans count independently.
    void FailCall(TextView operation, uint32_t code, unsigned nth = 1, TextView subject_filter = {});
    // The next count matching calls fail with code.
    void FailNextCalls(TextView operation, uint32_t code, unsigned count, TextView subject_filter = {});
    // Drops every plan that has not come due.
    void ClearFailures();

    // Every call in order, as "operation subject".
    std::vector<Text> Texts() const;
    std::vector<FakeCall> Calls() const;
    // How many calls of an operation were made.
    size_t Count(TextView operation) const;
    void Clear();

    // Called as each call enters, before anything is recorded or done; a test may throw
    // from it to end the work at that call (a process killed there).
    std::function<void(const FakeCall& call)> on_enter;

    // For the fake itself: records a call and returns the failure planned for it, if any.
    // source: whose codes the port reports (the archive library has its own).
    std::optional<Error> Enter(TextView operation, TextView subject, ErrorSource source = ErrorSource::System);

private:
    struct Plan {
        Text operation;
        Text subject_filter;
        uint32_t code;
        unsigned remaining;  // matching calls until the one that fails
    };
    mutable std::mutex lock_;
    std::vector<FakeCall> calls_;
    std::vector<Plan> plans_;
};

}  // namespace zev::fake
