/*
 * Each direction asks the Windows converter twice: first without a buffer, for the length needed,
 * then to fill a string of exactly that size.
 */
#pragma once

// UTF-8, the library's text, to and from UTF-16, the text of the Windows calls.

#include <windows.h>

#include <string>
#include <string_view>

namespace console {

inline std::wstring utf16_from_utf8(std::string_view utf8) {
    // The converter takes a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    // The length is passed explicitly, so n counts no terminating null: the two bytes of "é" give
    // 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), n);
    return wide;
}

inline std::string utf8_from_utf16(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    // With CP_UTF8 the last two arguments must be null, or the call fails.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

}  // namespace console
