// The name a program path is started by on Windows: a path of 260 characters or more as its
// full extended-length form, which CreateProcessW reads whatever its length.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32.h"

namespace {

const std::wstring kDeep = [] {
    std::wstring path;
    for (int i = 0; i < 6; ++i) path += L"\\" + std::wstring(50, L'd') + L" " + std::to_wstring(i);
    return path;
}();

TEST(StartablePath, AShortPathStaysAsGiven) {
    for (const std::wstring path : {L"C:\\games\\zprx.exe", L"zprx.exe", L"C:/games/../zprx.exe"})
        EXPECT_EQ(platform::win32::startablePath(path), path);
}

TEST(StartablePath, ALongPathTakesItsFullExtendedForm) {
    struct Case {
        std::wstring path, startable;
    } cases[] = {
        {L"C:" + kDeep + L"\\zprx.exe", L"\\\\?\\C:" + kDeep + L"\\zprx.exe"},
        // Separators and dot parts made what the system makes of them: the extended form takes
        // the name as it stands.
        {L"C:/x/.." + kDeep + L"/./zprx.exe", L"\\\\?\\C:" + kDeep + L"\\zprx.exe"},
        {L"\\\\server\\share" + kDeep + L"\\zprx.exe", L"\\\\?\\UNC\\server\\share" + kDeep + L"\\zprx.exe"},
        {L"\\\\?\\C:" + kDeep + L"\\zprx.exe", L"\\\\?\\C:" + kDeep + L"\\zprx.exe"},
    };
    for (const Case& c : cases) {
        ASSERT_GE(c.path.size(), 260u);
        EXPECT_EQ(platform::win32::startablePath(c.path), c.startable);
    }
}

}  // namespace
