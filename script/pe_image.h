// The end of a Windows executable's image: where data appended to it begins; and the
// machine type an image is built for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zev {

// The largest (raw data offset + raw data size) over the section table of a PE
// image, read from its headers; nullopt when the bytes are not a PE image or its
// headers run past the end of the bytes. Only the headers need to be present.
std::optional<uint64_t> PeImageEnd(std::string_view bytes);

// The same for a file, reading only its headers; nullopt also when the file cannot
// be read.
std::optional<uint64_t> PeImageEndOfFile(const std::filesystem::path& path);

// Machine types of the file header.
namespace pe_machine {
inline constexpr uint16_t kI386 = 0x014C;
inline constexpr uint16_t kAmd64 = 0x8664;
inline constexpr uint16_t kArm64 = 0xAA64;
inline constexpr uint16_t kIa64 = 0x0200;
}  // namespace pe_machine

// Where the new header ("PE\0\0") starts, from the first 64 bytes of an image; nullopt
// when they are not the DOS header of one.
std::optional<uint32_t> PeNewHeaderOffset(std::string_view dos_header);
// The machine type from the bytes at the new header (at least its first 6 bytes);
// nullopt when they do not start with the signature.
std::optional<uint16_t> PeMachineType(std::string_view new_header);
// True for the machine types that 64-bit Windows runs without its 32-bit layer.
bool Is64BitMachine(uint16_t machine);

}  // namespace zev
