/*
 * Turns the values contracts compare into readable text and records failed checks with the file
 * name, line and any context set on the Checker. Check, Equal, Succeeded and FailsWith all end in
 * Fail, which formats the place and appends the message to the list that Failures hands back to
 * the runner. AllContracts joins the five port lists in a fixed order, and the runners see the
 * contracts in that order.
 */
#include "tests/contract/contract.h"

#include <cstdio>

namespace zev::contract {

std::string Show(const Text& text) {
    // The text is converted to UTF-8 and wrapped in double quotes, so an empty text still shows as
    // "" in a failure message.
    return "\"" + ToUtf8(text) + "\"";
}

std::string Show(TextView text) {
    return Show(Text(text));
}

std::string Show(const char16_t* text) {
    return Show(Text(text));
}

std::string Show(const std::string& bytes) {
    std::string shown = "bytes[";
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The byte is cast to unsigned char so that bytes above 0x7F print as two hex digits, not
        // as a sign-extended int; the four-byte buffer holds those two digits and the terminator.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[i]));
        // Bytes are separated by single spaces with none before the first, so "on" shows as
        // bytes[6F 6E] and an empty string as bytes[].
        shown += (i ? " " : "") + std::string(hex);
    }
    return shown + "]";
}

std::string Show(const std::vector<Text>& texts) {
    std::string shown = "{";
    for (size_t i = 0; i < texts.size(); ++i) shown += (i ? ", " : "") + Show(texts[i]);
    return shown + "}";
}

std::string Show(RegistryType type) {
    // The type shows as its underlying number, for example "type 4".
    return "type " + std::to_string(static_cast<uint32_t>(type));
}

std::string Show(const RegistryValue& value) {
    return Show(value.type) + " " + Show(value.data);
}

std::string Show(bool value) {
    return value ? "true" : "false";
}

bool Checker::Check(bool condition, std::string_view what, std::source_location where) {
    if (!condition) Fail(std::string(what), where);
    return condition;
}

void Checker::Fail(std::string message, std::source_location where) {
    std::string place = where.file_name();
    const size_t slash = place.find_last_of("/\\");
    if (slash != std::string::npos) place = place.substr(slash + 1);
    std::string failure = place + ":" + std::to_string(where.line()) + ": ";
    if (!context_.empty()) failure += "[" + context_ + "] ";
    failures_.push_back(failure + message);
}

std::string Checker::ShowError(const Error& error) {
    static const char* const kSources[] = {"system error ", "archive library error ", "engine error ",
                                           "ODBC installer error "};
    // The error's source picks the prefix by its integer value, so source 2 with code 5 and
    // message "x" reads "engine error 5 (x)".
    return kSources[static_cast<int>(error.source)] + std::to_string(error.code) + " (" + ToUtf8(error.message) + ")";
}

std::vector<Contract> AllContracts() {
    std::vector<Contract> all;
    for (auto part : {FileSystemContracts, RegistryContracts, SystemContracts, ArchiveContracts, ConfigurationContracts}) {
        const std::vector<Contract> contracts = part();
        all.insert(all.end(), contracts.begin(), contracts.end());
    }
    return all;
}

}  // namespace zev::contract
