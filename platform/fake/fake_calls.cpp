#include "platform/fake/fake_calls.h"

#include <algorithm>

namespace zev::fake {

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
        {1814, u"The specified resource name cannot be found in the image file."},
        {1722, u"The RPC server is unavailable."},
        {1235, u"The request was aborted."},
        {1700, u"The string binding is invalid."},
    };
    for (const Known& known : kKnown)
        if (known.code == code) return known.message;
    return u"System error " + FromInt(code) + u".";
}

void FakeCallLog::FailCall(TextView operation, uint32_t code, unsigned nth, TextView subject_filter) {
    std::lock_guard guard(lock_);
    plans_.push_back({Text(operation), Text(subject_filter), code, std::max(nth, 1u)});
}

void FakeCallLog::FailNextCalls(TextView operation, uint32_t code, unsigned count, TextView subject_filter) {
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
    if (on_enter) on_enter(FakeCall{Text(operation), Text(subject)});
    std::lock_guard guard(lock_);
    calls_.push_back({Text(operation), Text(subject)});
    std::optional<Error> failure;
    for (Plan& plan : plans_) {
        if (plan.operation != operation) continue;
        if (!plan.subject_filter.empty() && FindNoCase(subject, plan.subject_filter) == TextView::npos) continue;
        if (--plan.remaining == 0 && !failure) {
            const Text message = source == ErrorSource::Archive
                                     ? u"The archive library failed with code " + FromInt(plan.code) + u"."
                                     : SystemMessage(plan.code);
            failure = Error{plan.code, message, source};
        }
    }
    std::erase_if(plans_, [](const Plan& plan) { return plan.remaining == 0; });
    return failure;
}

}  // namespace zev::fake
