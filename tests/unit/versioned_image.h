// A small PE image with a version resource, for tests that read file versions.
#pragma once

#include <cstdint>
#include <string>

namespace zev::testing {

inline void Put16(std::string& image, size_t at, uint32_t value) {
    image[at] = static_cast<char>(value & 0xFF);
    image[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void Put32(std::string& image, size_t at, uint32_t value) {
    Put16(image, at, value & 0xFFFF);
    Put16(image, at + 2, value >> 16);
}

// A PE image with one resource section at file offset 0x400 (address 0x1000) holding a
// version resource with the file version most.least; without_resource leaves the
// resource directory entry empty.
inline std::string VersionedImage(uint32_t most, uint32_t least, bool pe32_plus = false, bool without_resource = false) {
    std::string image(0x600, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, 0x40);
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    Put16(image, 0x44, pe32_plus ? 0x8664 : 0x14C);
    Put16(image, 0x46, 1);
    const uint32_t optional_size = pe32_plus ? 0xF0 : 0xE0;
    Put16(image, 0x54, optional_size);
    const size_t optional = 0x58;
    Put16(image, optional, pe32_plus ? 0x20B : 0x10B);
    const size_t count_at = optional + (pe32_plus ? 108 : 92);
    Put32(image, count_at, 16);
    if (!without_resource) {
        Put32(image, count_at + 4 + 16, 0x1000);
        Put32(image, count_at + 4 + 20, 0x200);
    }
    const size_t section = optional + optional_size;
    image.replace(section, 5, ".rsrc");
    Put32(image, section + 8, 0x200);
    Put32(image, section + 12, 0x1000);
    Put32(image, section + 16, 0x200);
    Put32(image, section + 20, 0x400);

    const size_t resources = 0x400;
    Put16(image, resources + 14, 1);  // type directory: one id entry
    Put32(image, resources + 16, 16);
    Put32(image, resources + 20, 0x80000000u | 0x18);
    Put16(image, resources + 0x18 + 14, 1);  // name directory
    Put32(image, resources + 0x18 + 16, 1);
    Put32(image, resources + 0x18 + 20, 0x80000000u | 0x30);
    Put16(image, resources + 0x30 + 14, 1);  // language directory
    Put32(image, resources + 0x30 + 16, 0x409);
    Put32(image, resources + 0x30 + 20, 0x48);
    const size_t info = resources + 0x58;
    Put32(image, resources + 0x48, 0x1000 + 0x58);  // data entry
    Put32(image, resources + 0x48 + 4, 92);
    Put16(image, info, 92);
    Put16(image, info + 2, 52);
    const std::u16string key = u"VS_VERSION_INFO";
    for (size_t index = 0; index < key.size(); ++index) Put16(image, info + 6 + 2 * index, key[index]);
    Put32(image, info + 40, 0xFEEF04BD);
    Put32(image, info + 44, 0x10000);
    Put32(image, info + 48, most);
    Put32(image, info + 52, least);
    return image;
}

}  // namespace zev::testing
