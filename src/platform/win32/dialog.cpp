/*
 * Shows an information box with an OK button; it has no owner window and blocks until dismissed.
 */
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

void showMessageBox(const char* title, const char* text) {
    const std::wstring wideTitle = win32::wide(title), wideText = win32::wide(text);
    MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

}  // namespace platform
