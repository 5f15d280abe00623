/*
 * Installs process-wide handlers for unhandled system exceptions, std::terminate and SIGABRT, and
 * turns each of them into one reported, non-zero exit. Each handler records its kind of failure in
 * static storage without allocating, then calls EndUnexpectedly. There the first thread to arrive
 * starts a report thread with its own reserved stack and the others sleep for ever. The report
 * thread logs, signals an event, then shows the message. The failing thread waits a bounded time
 * for the log, then for the whole report, and terminates the process with the configured exit
 * code. InstallUnexpectedEndHandlers must run first so that the callbacks and exit code are in
 * place.
 */
#include "platform/win32/unexpected_end.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>

#include "platform/win32/scoped_handle.h"

namespace zev::win32 {

namespace {

// 10,000 ms bounds only the wait for the log line; after it the process ends even if the log
// callback is still running.
constexpr DWORD kLogTimeoutMilliseconds = 10'000;
// 256 * 1024 = 262,144 bytes. With STACK_SIZE_PARAM_IS_A_RESERVATION this is reserved address
// space, not memory committed up front.
constexpr SIZE_T kReportStackSize = 256 * 1024;
// Stack kept in reserve on the main thread for the handler of its own overflow.
constexpr ULONG kStackGuarantee = 64 * 1024;

// Chooses which text Description builds from the statics below.
enum class EndKind { SystemException, CppException, Abort };

// Filled by the failing thread before the report starts, without touching the heap: after
// a stack overflow or a heap failure the failing thread can do little else.
UnexpectedEndReport report;
// Set by the first failing thread through exchange, so only one thread ever creates the report
// thread.
std::atomic<bool> ending{false};
EndKind end_kind = EndKind::SystemException;
// Read only for SystemException. Both stay 0 when the filter receives no exception record.
uint32_t exception_code = 0;
uintptr_t exception_address = 0;
// Zero-initialised, and strncpy copies at most 511 bytes, so the last byte always stays a
// terminator.
char exception_text[512] = {};
// A manual-reset event that the report thread sets once the log step is over.
HANDLE logged_event = nullptr;

// Fixed width, four bits per digit from the top down. With a 64-bit value the shift starts at 60,
// so 0x1A gives "000000000000001A".
Text HexText(uintptr_t value) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    Text out;
    for (int shift = static_cast<int>(sizeof(value) * 8) - 4; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
    return out;
}

// Runs on the report thread. It reads the statics the failing thread wrote before creating that
// thread.
Text Description() {
    switch (end_kind) {
        case EndKind::SystemException: return DescribeSystemException(exception_code, exception_address);
        case EndKind::CppException:
            if (exception_text[0] == '\0') return u"Unhandled exception";
            return u"Unhandled exception: " + FromUtf8(exception_text);
        case EndKind::Abort: break;
    }
    return u"The engine was aborted";
}

// The text is built once, so the log and the message agree. The event is set even when no log
// callback exists, so the wait ends at once.
DWORD WINAPI ReportThread(void*) {
    const Text description = Description();
    if (report.log) report.log(description);
    SetEvent(logged_event);
    if (report.show) report.show(description);
    return 0;
}

[[noreturn]] void EndUnexpectedly() {
    // Only the first failing thread reports; any other waits for it to end the process.
    if (ending.exchange(true)) {
        // Never returns, so a second crash cannot continue past its handler while the first thread
        // ends the process.
        for (;;) Sleep(INFINITE);
    }
    logged_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = logged_event ? CreateThread(nullptr, kReportStackSize, ReportThread, nullptr,
                                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                                 : nullptr;
    // When the event or thread cannot be created, the process ends at once without a report.
    if (thread) {
        // The message may wait for the user; the log line may not wait for ever.
        if (WaitForSingleObject(logged_event, kLogTimeoutMilliseconds) == WAIT_OBJECT_0)
            WaitForSingleObject(thread, INFINITE);
    }
    // report.exit_code defaults to 1 unless InstallUnexpectedEndHandlers was given another value.
    TerminateProcess(GetCurrentProcess(), report.exit_code);
    for (;;) Sleep(INFINITE);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* information) {
    end_kind = EndKind::SystemException;
    if (information && information->ExceptionRecord) {
        exception_code = information->ExceptionRecord->ExceptionCode;
        exception_address = reinterpret_cast<uintptr_t>(information->ExceptionRecord->ExceptionAddress);
    }
    EndUnexpectedly();
}

// current_exception is non-null only when terminate was reached by an escaping exception.
// Rethrowing is the only way to reach what(); a non-std exception leaves the text empty.
void OnTerminate() {
    end_kind = EndKind::CppException;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            std::strncpy(exception_text, error.what(), sizeof(exception_text) - 1);
        } catch (...) {
        }
    }
    EndUnexpectedly();
}

// Any argument leads to the same abort description.
void OnAbort(int) {
    end_kind = EndKind::Abort;
    EndUnexpectedly();
}

}  // namespace

Text DescribeSystemException(uint32_t code, uintptr_t address) {
    switch (code) {
        case EXCEPTION_STACK_OVERFLOW: return u"Stack overflow";
        case EXCEPTION_ACCESS_VIOLATION: return u"Access violation at address " + HexText(address);
        default: return u"Exception " + HexText(code) + u" at address " + HexText(address);
    }
}

// The callbacks are copied before any handler is installed, so a failure right after installation
// already finds them.
void InstallUnexpectedEndHandlers(const UnexpectedEndReport& handlers) {
    report = handlers;
    SetUnhandledExceptionFilter(OnUnhandledException);
    std::set_terminate(OnTerminate);
    std::signal(SIGABRT, OnAbort);
    using GuaranteeFunction = BOOL(WINAPI*)(ULONG*);
    // The stack guarantee call is looked up at run time; when it is absent the step is skipped.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto guarantee = kernel ? reinterpret_cast<GuaranteeFunction>(
                                  reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadStackGuarantee")))
                            : nullptr;
    // In/out parameter: the previous guarantee is written back and ignored. The guarantee applies
    // to the calling thread only.
    ULONG size = kStackGuarantee;
    if (guarantee) guarantee(&size);
}

}  // namespace zev::win32
