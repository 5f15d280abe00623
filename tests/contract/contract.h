// Contract tests of the platform ports. Each contract states, once, what Windows does
// when a port is called, and runs twice: natively on the fake platform (a gtest target)
// and under Wine on the Win32 adapters (a small Windows program that an end-to-end test
// runs), so that the fake cannot drift from the system it stands for.
//
// A contract gets a workspace of its own and reports through a Checker; it uses no
// test framework, since the Windows program has none.
#pragma once

#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/platform.h"

namespace zev {
struct AccessEntry;
}

namespace zev::contract {

struct Workspace {
    Platform& platform;
    Text folder;         // an existing, empty folder of the contract's own; trailing backslash
    Text key;            // a registry key of the contract's own below HKEY_CURRENT_USER and
                         // HKEY_LOCAL_MACHINE, in both views ("Software\...", absent at the start)
    Text computer_name;  // this computer's name, as a remote registry connection takes it
    // A program that runs as a service (tests/contract/test_service_main.cpp): it
    // reports running, accepts stop, pause and continue, and ends when stopped.
    Text service_program;
    // The adapters run under Wine, which lacks a few things Windows does (each check
    // that depends on one says which); the fake always stands for Windows.
    bool wine = false;
};

// Readable forms of the values contracts compare.
std::string Show(const Text& text);
std::string Show(TextView text);
std::string Show(const char16_t* text);
std::string Show(const std::string& bytes);
std::string Show(const std::vector<Text>& texts);
std::string Show(const RegistryValue& value);
std::string Show(RegistryType type);
std::string Show(bool value);
std::string Show(LinkShowState state);
std::string Show(ServiceState state);
std::string Show(ServiceStartType type);
std::string Show(ServiceErrorControl control);
std::string Show(const AccessEntry& entry);
std::string Show(const std::vector<AccessEntry>& entries);
template <typename T>
    requires std::is_arithmetic_v<T>
std::string Show(T number) {
    return std::to_string(number);
}

class Checker {
public:
    // Records a failure when the condition does not hold; returns the condition.
    bool Check(bool condition, std::string_view what, std::source_location where = std::source_location::current());
    template <typename A, typename B>
    bool Equal(const A& actual, const B& expected, std::string_view what,
               std::source_location where = std::source_location::current()) {
        if (actual == expected) return true;
        Fail(std::string(what) + ": got " + Show(actual) + ", expected " + Show(expected), where);
        return false;
    }
    // A result that succeeded; its error is recorded otherwise.
    template <typename T>
    bool Succeeded(const Result<T>& result, std::string_view what,
                   std::source_location where = std::source_location::current()) {
        if (result.ok()) return true;
        Fail(std::string(what) + ": failed with " + ShowError(result.error()), where);
        return false;
    }
    // A result that failed with the given system (or archive library) code.
    template <typename T>
    bool FailsWith(const Result<T>& result, uint32_t code, std::string_view what,
                   std::source_location where = std::source_location::current()) {
        if (!result.ok() && result.code() == code) return true;
        Fail(std::string(what) + ": expected failure " + std::to_string(code) + ", got " +
                 (result.ok() ? std::string("success") : ShowError(result.error())),
             where);
        return false;
    }
    void Fail(std::string message, std::source_location where = std::source_location::current());

    // Prefixed to every failure recorded while it is set, e.g. "32-bit view".
    void SetContext(std::string context) { context_ = std::move(context); }
    const std::vector<std::string>& Failures() const { return failures_; }

private:
    static std::string ShowError(const Error& error);
    std::string context_;
    std::vector<std::string> failures_;
};

using ContractFunction = void (*)(Workspace& workspace, Checker& check);

struct Contract {
    const char* name;  // "Port.Behavior"
    ContractFunction run;
};

// For test frameworks that print their parameters.
inline void PrintTo(const Contract& contract, std::ostream* out) {
    *out << contract.name;
}

std::vector<Contract> FileSystemContracts();
std::vector<Contract> RegistryContracts();
std::vector<Contract> SystemContracts();  // system information, processes, libraries
std::vector<Contract> ArchiveContracts();
std::vector<Contract> ConfigurationContracts();  // shell links, services, ODBC, broadcast, security
std::vector<Contract> AllContracts();
// Windows and controls; they need a display, so they are not among AllContracts.
std::vector<Contract> FormWindowContracts();

// The two registry views, with a name for failure messages.
struct NamedView {
    RegistryView view;
    const char* name;
};
inline constexpr NamedView kBothViews[] = {{RegistryView::Bits32, "32-bit view"}, {RegistryView::Bits64, "64-bit view"}};

}  // namespace zev::contract
