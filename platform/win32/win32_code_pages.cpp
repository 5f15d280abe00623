// Conversions between text and the bytes of Windows code pages.
#include <climits>
#include <string>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

namespace {

// Code pages for which WideCharToMultiByte takes no flags (stateful and UTF encodings).
bool TakesNoConversionFlags(uint32_t code_page) {
    return code_page == 42 || code_page == 65000 || code_page == 65001 ||
           (code_page >= 50220 && code_page <= 50229) || (code_page >= 57002 && code_page <= 57011);
}

Error Failure(DWORD code, std::source_location where = std::source_location::current()) {
    return SystemError(code, SystemErrorText(code), where);
}

}  // namespace

Result<Text> Win32SystemInfo::DecodeCodePage(uint32_t code_page, std::string_view bytes) {
    if (!IsValidCodePage(code_page) || bytes.size() > static_cast<size_t>(INT_MAX))
        return Failure(ERROR_INVALID_PARAMETER);
    if (bytes.empty()) return Text();
    const int length = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return LastError();
    Text text(static_cast<size_t>(length), u'\0');
    if (MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()),
                            reinterpret_cast<wchar_t*>(text.data()), length) != length)
        return LastError();
    return text;
}

Result<std::string> Win32SystemInfo::EncodeCodePage(uint32_t code_page, TextView text) {
    if (!IsValidCodePage(code_page) || text.size() > static_cast<size_t>(INT_MAX))
        return Failure(ERROR_INVALID_PARAMETER);
    if (text.empty()) return std::string();
    const DWORD flags = TakesNoConversionFlags(code_page) ? 0 : WC_NO_BEST_FIT_CHARS;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int count = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(code_page, flags, wide, count, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return LastError();
    std::string bytes(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(code_page, flags, wide, count, bytes.data(), length, nullptr, nullptr) != length)
        return LastError();
    // A character the code page lacks comes out as its default character or a look-alike;
    // only a conversion that reads back unchanged is exact.
    const Result<Text> back = DecodeCodePage(code_page, bytes);
    if (!back || *back != text) return Failure(ERROR_NO_UNICODE_TRANSLATION);
    return bytes;
}

}  // namespace zev::win32
