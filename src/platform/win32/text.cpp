/*
 * Converts between UTF-8 and UTF-16 strictly: malformed text fails instead of gaining replacement
 * characters, and a failed conversion leaves the output empty.
 */
#include "platform/win32/win32.h"

namespace platform::win32 {

bool widen(const std::string& text, std::wstring& out) {
    out.clear();
    // The system call treats a zero length as an error, so empty text succeeds here.
    if (text.empty()) return true;
    if (text.size() > 0x7FFFFFFF) return false;
    const int length = static_cast<int>(text.size());
    // The first call only measures: four UTF-8 bytes outside the basic plane become two UTF-16
    // units.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), n) != n) {
        out.clear();
        return false;
    }
    return true;
}

bool narrow(const std::wstring& text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    if (text.size() > 0x7FFFFFFF) return false;
    const int length = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), n, nullptr, nullptr) != n) {
        out.clear();
        return false;
    }
    return true;
}

// Malformed text gives an empty string, which callers can't tell from empty input; use widen()
// where that matters.
std::wstring wide(const std::string& text) {
    std::wstring out;
    widen(text, out);
    return out;
}

}  // namespace platform::win32
