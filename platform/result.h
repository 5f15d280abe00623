// The one carrier of a failure that the platform ports report: a Result holds either a
// value or an Error (a code with its message and the place in our code where the
// failure was recorded). Status is a Result without a value.
//
// Results are [[nodiscard]]: a caller that means to go on after a failure says so with
// IgnoreResult and a reason.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "script/text.h"

namespace zev {

// Whose numbering an error code follows.
enum class ErrorSource : uint8_t {
    System,   // a Windows system error code (GetLastError, registry status)
    Archive,  // a code of the archive library "zev.lib"
    Engine,   // the engine's own failure; the message says what happened, the code is 0
    OdbcInstaller,  // a code of the system's ODBC installer (1 to 23)
};

// Windows system error codes that callers tell apart.
namespace system_error {
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kBadNetworkPath = 53;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kFileExists = 80;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kDiskFull = 112;
inline constexpr uint32_t kDirectoryNotEmpty = 145;
inline constexpr uint32_t kAlreadyExists = 183;
inline constexpr uint32_t kNoUnicodeTranslation = 1113;
inline constexpr uint32_t kRequestAborted = 1235;
inline constexpr uint32_t kUnsupportedType = 1630;
}  // namespace system_error

struct Error {
    uint32_t code = 0;
    Text message;
    ErrorSource source = ErrorSource::System;
    // Where our code recorded the failure: for the setup log, never for a user's eyes.
    std::source_location where = std::source_location::current();

    // A system failure saying that a file, folder, registry key or value is missing.
    bool NotFound() const {
        return source == ErrorSource::System &&
               (code == system_error::kFileNotFound || code == system_error::kPathNotFound);
    }
    bool AccessDenied() const { return source == ErrorSource::System && code == system_error::kAccessDenied; }
    bool Is(ErrorSource from, uint32_t number) const { return source == from && code == number; }
    // "file:line" of where, for the setup log.
    Text Origin() const { return FromUtf8(where.file_name()) + u":" + FromInt(where.line()); }
    // Source, code and origin in one line, for the setup log.
    Text Describe() const {
        static const char16_t* const kSources[] = {u"system error ", u"archive library error ", u"engine error",
                                                   u"ODBC installer error "};
        Text text = kSources[static_cast<int>(source)];
        if (source != ErrorSource::Engine) text += FromInt(code);
        return text + u" at " + Origin();
    }
};

inline Error SystemError(uint32_t code, Text message, std::source_location where = std::source_location::current()) {
    return Error{code, std::move(message), ErrorSource::System, where};
}
inline Error ArchiveError(uint32_t code, Text message, std::source_location where = std::source_location::current()) {
    return Error{code, std::move(message), ErrorSource::Archive, where};
}
inline Error EngineError(Text message, std::source_location where = std::source_location::current()) {
    return Error{0, std::move(message), ErrorSource::Engine, where};
}

// Thrown where a failure ends the statement or the run. what() is the text a user may
// read; error() keeps the code and the origin for the setup log.
class PlatformFailure : public std::runtime_error {
public:
    PlatformFailure(TextView text, Error error) : std::runtime_error(ToUtf8(text)), error_(std::move(error)) {}
    const Error& error() const { return error_; }

private:
    Error error_;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
    template <typename U = T>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Result>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; a failed result throws its error as a PlatformFailure.
    T& value() & {
        ThrowIfFailed();
        return std::get<0>(state_);
    }
    const T& value() const& {
        ThrowIfFailed();
        return std::get<0>(state_);
    }
    T&& value() && {
        ThrowIfFailed();
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    template <typename U>
    T value_or(U&& fallback) const& {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    T value_or(U&& fallback) && {
        return ok() ? std::get<0>(std::move(state_)) : static_cast<T>(std::forward<U>(fallback));
    }

    // Only for a failed result.
    const Error& error() const { return std::get<1>(state_); }
    // The error code, 0 on success.
    uint32_t code() const { return ok() ? 0 : error().code; }

    // A success holding a value equal to the other side.
    template <typename U>
    friend bool operator==(const Result& result, const U& other)
        requires(!std::is_same_v<U, Result>)
    {
        return result.ok() && std::get<0>(result.state_) == other;
    }

private:
    void ThrowIfFailed() const {
        if (!ok()) throw PlatformFailure(error().message, error());
    }
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}
    static Result Success() { return Result(); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }
    uint32_t code() const { return ok() ? 0 : error_.code; }
    // Throws the error as a PlatformFailure whose text is context + ": " + its message
    // (or the message alone when context is empty).
    void OrThrow(TextView context = {}) const;

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

// The status of a result, its value dropped.
template <typename T>
Status StatusOf(const Result<T>& result) {
    if (result.ok()) return Status();
    return result.error();
}

// Drops a result on purpose. The reason says why a failure changes nothing here; it is
// read by people, not by the program.
template <typename T>
inline void IgnoreResult(const Result<T>&, std::string_view reason) {
    (void)reason;
}

// Throws the failure of a result with a user-facing text: context + ": " + message, or
// the message alone when context is empty.
[[noreturn]] inline void ThrowFailure(TextView context, const Error& error) {
    throw PlatformFailure(context.empty() ? error.message : Text(context) + u": " + error.message, error);
}

inline void Result<void>::OrThrow(TextView context) const {
    if (failed_) ThrowFailure(context, error_);
}

}  // namespace zev
