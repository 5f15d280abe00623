/*
 * Reads the fixed file version from a Windows PE image, and converts versions between four numbers
 * and dotted text. ImageReader::Read checks the DOS and PE headers, fills sections_ from the
 * section table, then follows the resource data directory. ReadAt maps a relative virtual address
 * to a file range through sections_, so Read must fill sections_ before any ReadAt. FindEntry
 * walks the resource tree through its type, name and language levels, and FixedFileVersion takes
 * the two version words from the block it reaches. ReadFileVersion turns every failure along that
 * path into 0.0.0.0.
 */
#include "interpreter/file_version.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/expression.h"

namespace zev {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionResourceType = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Upper bounds of what is read, so that a damaged header cannot ask for gigabytes.
constexpr size_t kMaxHeaderBytes = 0x10000;
constexpr size_t kMaxVersionResourceBytes = 0x100000;
constexpr uint32_t kMaxSections = 96;

// Little-endian 16-bit read; the caller must make sure the bytes at and at + 1 exist.
uint16_t Get16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// Little-endian 32-bit read built from two 16-bit halves, low half first.
uint32_t Get32(const std::string& bytes, size_t at) {
    return Get16(bytes, at) | (static_cast<uint32_t>(Get16(bytes, at + 2)) << 16);
}

// One 40-byte section header entry, cut down to what ReadAt needs to map addresses to file
// offsets.
struct Section {
    uint32_t virtual_address;
    uint32_t virtual_size;
    uint32_t raw_size;
    uint32_t raw_offset;
};

class ImageReader {
public:
    ImageReader(FileSystem& files, TextView path) : files_(files), path_(path) {}

    std::optional<VersionQuadruple> Read() {
        const auto dos = files_.ReadFileRange(path_, 0, 0x40);
        // The DOS header must be whole and start with "MZ"; its 32-bit word at 0x3C gives the file
        // offset of the PE headers.
        if (!dos || dos->size() < 0x40 || dos->compare(0, 2, "MZ") != 0) return std::nullopt;
        const uint32_t pe_offset = Get32(*dos, 0x3C);
        const auto headers = files_.ReadFileRange(path_, pe_offset, kMaxHeaderBytes);
        // At most kMaxHeaderBytes are read from there, and the signature plus the 24 bytes before
        // the optional header must be present.
        if (!headers || headers->size() < 24 || headers->compare(0, 4, std::string("PE\0\0", 4)) != 0)
            return std::nullopt;
        const uint32_t section_count = Get16(*headers, 6);
        const uint32_t optional_size = Get16(*headers, 20);
        const size_t optional = 24;
        // All section headers must lie within the bytes read: for example, 5 sections and a
        // 240-byte optional header need 24 + 240 + 200 = 464 bytes.
        if (section_count > kMaxSections || headers->size() < optional + optional_size + 40 * section_count ||
            optional_size < 2)
            return std::nullopt;
        const uint16_t magic = Get16(*headers, optional);
        size_t count_at = 0;
        // The magic word decides where the data directory count word sits, since the two header
        // layouts place it at different offsets.
        if (magic == kPe32Magic) count_at = optional + 92;
        else if (magic == kPe32PlusMagic) count_at = optional + 108;
        else return std::nullopt;
        // The 8-byte directory slot at index 2 must fit inside the optional header, and the count
        // word must say that slot exists.
        if (count_at + 4 + 8 * (kResourceDirectoryIndex + 1) > optional + optional_size) return std::nullopt;
        if (Get32(*headers, count_at) <= kResourceDirectoryIndex) return std::nullopt;
        const size_t directory = count_at + 4 + 8 * kResourceDirectoryIndex;
        const uint32_t resource_rva = Get32(*headers, directory);
        const uint32_t resource_size = Get32(*headers, directory + 4);
        if (resource_rva == 0 || resource_size == 0) return std::nullopt;
        // Fields go into Section in the order ReadAt uses them; the header stores the virtual size
        // at +8, before the virtual address at +12.
        for (uint32_t index = 0; index < section_count; ++index) {
            const size_t at = optional + optional_size + 40 * index;
            sections_.push_back({Get32(*headers, at + 12), Get32(*headers, at + 8), Get32(*headers, at + 16),
                                 Get32(*headers, at + 20)});
        }
        return ReadVersionResource(resource_rva, resource_size);
    }

private:
    // Up to length bytes of the image at a relative virtual address.
    std::optional<std::string> ReadAt(uint32_t rva, size_t length) {
        for (const Section& section : sections_) {
            // A section spans the larger of its virtual and raw sizes, so an address past the raw
            // data still matches this section but has no file bytes, and the read fails instead of
            // trying a later section.
            const uint64_t extent = std::max(section.virtual_size, section.raw_size);
            if (rva < section.virtual_address || rva >= section.virtual_address + extent) continue;
            const uint64_t inside = rva - section.virtual_address;
            if (inside >= section.raw_size) return std::nullopt;
            // Example: virtual address 0x2000, raw size 0x400 and raw offset 0x600 with rva 0x2100
            // give inside 0x100, file offset 0x700 and at most 0x300 bytes.
            const size_t available = static_cast<size_t>(section.raw_size - inside);
            // A file that cannot be read has no version to report.
            Result<std::string> bytes =
                files_.ReadFileRange(path_, section.raw_offset + inside, std::min(length, available));
            if (!bytes) return std::nullopt;
            return std::move(*bytes);
        }
        return std::nullopt;
    }

    // The entry of a resource directory (offset within the resource data) with the given
    // id, or its first entry when id is empty: the entry's data offset word.
    static std::optional<uint32_t> FindEntry(const std::string& data, uint32_t directory,
                                             std::optional<uint32_t> id) {
        // A directory is a 16-byte header whose two 16-bit counts at +12 and +14 add up to its
        // entry count; 8-byte entries follow, each a name word and an offset word, and named and
        // id entries are searched alike.
        if (static_cast<uint64_t>(directory) + 16 > data.size()) return std::nullopt;
        const uint32_t count = static_cast<uint32_t>(Get16(data, directory + 12)) + Get16(data, directory + 14);
        for (uint32_t index = 0; index < count; ++index) {
            const uint64_t at = static_cast<uint64_t>(directory) + 16 + 8 * index;
            if (at + 8 > data.size()) return std::nullopt;
            const uint32_t name = Get32(data, static_cast<size_t>(at));
            // With no id the first entry in table order wins, which picks one name and one
            // language.
            if (!id || name == *id) return Get32(data, static_cast<size_t>(at) + 4);
        }
        return std::nullopt;
    }

    std::optional<VersionQuadruple> ReadVersionResource(uint32_t rva, uint32_t size) {
        // The resource section is read in one piece, capped at 64 MiB; every offset in the tree
        // below is relative to its start.
        const auto data = ReadAt(rva, std::min<size_t>(size, 64u << 20));
        if (!data) return std::nullopt;
        // The high bit of an entry's offset word marks a subdirectory; the remaining bits are its
        // offset within the resource data.
        constexpr uint32_t kSubdirectory = 0x80000000u;
        const auto type = FindEntry(*data, 0, kVersionResourceType);
        if (!type || !(*type & kSubdirectory)) return std::nullopt;
        const auto name = FindEntry(*data, *type & ~kSubdirectory, std::nullopt);
        if (!name || !(*name & kSubdirectory)) return std::nullopt;
        const auto language = FindEntry(*data, *name & ~kSubdirectory, std::nullopt);
        // The language level must end in a data entry, not a subdirectory, whose first two words
        // are the version block's rva and size.
        if (!language || (*language & kSubdirectory) || static_cast<uint64_t>(*language) + 8 > data->size())
            return std::nullopt;
        const uint32_t version_rva = Get32(*data, *language);
        const uint32_t version_size = Get32(*data, *language + 4);
        const auto version = ReadAt(version_rva, std::min<size_t>(version_size, kMaxVersionResourceBytes));
        if (!version) return std::nullopt;
        return FixedFileVersion(*version);
    }

    // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO" and its
    // terminator, padding to 32 bits, then the fixed block.
    static std::optional<VersionQuadruple> FixedFileVersion(const std::string& info) {
        static constexpr char16_t kKey[] = u"VS_VERSION_INFO";
        // Skips the three leading 16-bit words; the 15 UTF-16 characters of the key are then
        // compared one by one.
        size_t at = 6;
        for (const char16_t c : TextView(kKey)) {
            if (at + 2 > info.size() || Get16(info, at) != c) return std::nullopt;
            at += 2;
        }
        at += 2;  // terminator
        // Rounds up to a multiple of 4: after the key and its terminator at is 38, which becomes
        // 40.
        at = (at + 3) & ~size_t{3};
        // The value length word must cover the 52-byte fixed block, and the block must begin with
        // the signature.
        if (Get16(info, 2) < 52 || at + 52 > info.size() || Get32(info, at) != kFixedInfoSignature)
            return std::nullopt;
        const uint32_t most = Get32(info, at + 8);
        const uint32_t least = Get32(info, at + 12);
        // For example, most 0x00010002 and least 0x00030004 give 1.2.3.4.
        return VersionQuadruple{most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF};
    }

    FileSystem& files_;
    Text path_;
    std::vector<Section> sections_;
};

// Parses a dotted field; a negative result wraps on the cast to uint32_t.
uint32_t Field(TextView text) {
    const std::optional<int32_t> value = ParseInteger32(text);
    if (!value) throw ConversionError(text);
    return static_cast<uint32_t>(*value);
}

}  // namespace

VersionQuadruple ReadFileVersion(FileSystem& files, TextView path) {
    // Any failure, from an unreadable file to a missing resource, gives 0.0.0.0.
    return ImageReader(files, path).Read().value_or(VersionQuadruple{0, 0, 0, 0});
}

VersionQuadruple ParseVersionText(TextView text) {
    VersionQuadruple version{0, 0, 0, 0};
    TextView rest = text;
    for (uint32_t& field : version) {
        if (rest.empty()) {
            field = 0;
            continue;
        }
        // A field followed by a dot must parse or ConversionError is thrown; only the last field
        // falls back to 0 when it doesn't parse.
        const size_t dot = rest.find(u'.');
        if (dot != TextView::npos) {
            field = Field(rest.substr(0, dot));
            rest = rest.substr(dot + 1);
        } else {
            const std::optional<int32_t> value = ParseInteger32(rest);
            field = value ? static_cast<uint32_t>(*value) : 0;
            rest = TextView();
        }
    }
    return version;
}

Text VersionText(const VersionQuadruple& version) {
    Text text;
    for (size_t index = 0; index < version.size(); ++index) {
        if (index) text += u'.';
        text += FromInt(version[index]);
    }
    return text;
}

}  // namespace zev
