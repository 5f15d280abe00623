/*
 * Builds the raw bytes of registry values from text and numbers, and reads such bytes back. Text
 * is stored as UTF-16 units, low byte first, each string ending in a null unit; a multi-string
 * adds one more null unit after the last string. Numbers are stored little-endian in 4 or 8 bytes.
 * The two Read functions fetch a value through Registry::ReadValue and return kUnsupportedType
 * when the stored type does not match what they decode.
 */
#include "platform/platform.h"

namespace zev {

namespace {

// Writes each unit low byte first, so u'A' (0x0041) becomes 0x41, 0x00; the two extra reserved
// bytes hold the null unit the callers append.
std::string Utf16Bytes(TextView text) {
    std::string bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Byte i takes bits 8i to 8i+7, so 0x12345678 with size 4 gives 78 56 34 12; bits above size bytes
// are dropped.
std::string LittleEndian(uint64_t number, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return bytes;
}

// Reads at most size bytes and stops early on short data, so empty data gives 0 and a 2-byte value
// gives its 16 bits; bytes past size are ignored.
uint64_t ReadLittleEndian(const std::string& data, size_t size) {
    uint64_t number = 0;
    for (size_t i = 0; i < size && i < data.size(); ++i)
        number |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return number;
}

// The UTF-16 units of the data; an odd last byte is dropped.
Text Units(const std::string& data) {
    Text units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                         (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    return units;
}

}  // namespace

RegistryValue RegistryValue::String(TextView text) {
    return {RegistryType::String, Utf16Bytes(text) + std::string(2, '\0')};
}

RegistryValue RegistryValue::ExpandString(TextView text) {
    return {RegistryType::ExpandString, Utf16Bytes(text) + std::string(2, '\0')};
}

// Every string ends with a null unit, then one more closes the list; an empty vector gives just
// two zero bytes.
RegistryValue RegistryValue::MultiString(const std::vector<Text>& strings) {
    std::string bytes;
    for (const Text& text : strings) bytes += Utf16Bytes(text) + std::string(2, '\0');
    return {RegistryType::MultiString, bytes + std::string(2, '\0')};
}

RegistryValue RegistryValue::Dword(uint32_t number) {
    return {RegistryType::Dword, LittleEndian(number, 4)};
}

RegistryValue RegistryValue::Qword(uint64_t number) {
    return {RegistryType::Qword, LittleEndian(number, 8)};
}

RegistryValue RegistryValue::Binary(std::string_view bytes) {
    return {RegistryType::Binary, std::string(bytes)};
}

Text RegistryValue::AsText() const {
    Text units = Units(data);
    // Cuts at the first null unit, dropping the terminator and anything after it; data with no
    // null unit is returned whole.
    const size_t end = units.find(u'\0');
    if (end != Text::npos) units.resize(end);
    return units;
}

// For units "ab\0c\0\0" this gives "ab" and "c": after "c" the scan starts at the second null and
// stops.
std::vector<Text> RegistryValue::AsStrings() const {
    std::vector<Text> strings;
    const Text units = Units(data);
    size_t start = 0;
    while (start < units.size()) {
        size_t end = units.find(u'\0', start);
        // A last string with no terminator is still taken, up to the end of the data.
        if (end == Text::npos) end = units.size();
        // Two null units in a row end the list, so any strings stored after an empty one are not
        // returned.
        if (end == start) break;
        strings.push_back(units.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

uint32_t RegistryValue::AsDword() const {
    return static_cast<uint32_t>(ReadLittleEndian(data, 4));
}

uint64_t RegistryValue::AsQword() const {
    return ReadLittleEndian(data, 8);
}

Result<Text> ReadRegistryText(Registry& registry, RegistryView view, RegistryRoot root, TextView key, TextView name) {
    Result<RegistryValue> value = registry.ReadValue(view, root, key, name);
    // The read error is passed on unchanged, so callers can still test NotFound or AccessDenied on
    // it.
    if (!value) return value.error();
    if (!value->IsText()) return SystemError(system_error::kUnsupportedType, u"Data of this type is not supported.");
    return value->AsText();
}

Result<uint32_t> ReadRegistryDword(Registry& registry, RegistryView view, RegistryRoot root, TextView key,
                                   TextView name) {
    Result<RegistryValue> value = registry.ReadValue(view, root, key, name);
    if (!value) return value.error();
    // Only a stored Dword is accepted; a Qword or a 4-byte Binary value is refused, not
    // reinterpreted.
    if (value->type != RegistryType::Dword)
        return SystemError(system_error::kUnsupportedType, u"Data of this type is not supported.");
    return value->AsDword();
}

}  // namespace zev
