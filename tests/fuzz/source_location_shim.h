// Included before every C++ source of the fuzz build. clang 14 with the GNU C++ library
// 12 has no std::source_location (the library's header needs a compiler built-in that
// arrived in clang 15); this stands in for it with the built-ins clang 14 has, so the
// fuzz build compiles the same sources as the others. Any other compiler or library
// that has the real one leaves it alone.
#pragma once

#include <version>

#if !defined(__cpp_lib_source_location) && defined(__clang__)
#include <cstdint>

namespace std {

struct source_location {
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             uint_least32_t line = __builtin_LINE()) noexcept {
        source_location here;
        here.file_ = file;
        here.function_ = function;
        here.line_ = line;
        return here;
    }
    constexpr source_location() noexcept = default;
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr uint_least32_t line() const noexcept { return line_; }
    constexpr uint_least32_t column() const noexcept { return 0; }

private:
    const char* file_ = "";
    const char* function_ = "";
    uint_least32_t line_ = 0;
};

}  // namespace std

#define __cpp_lib_source_location 201907L
#endif
