#include "modhost/win/api.h"

#include <map>
#include <mutex>
#include <string>

#include "modhost/win/handlers.h"

namespace mh {

namespace {

using namespace win;

constexpr ApiRow kWin32Rows[] = {
    {"MultiByteToWideChar", multiByteToWideChar},
    {"WideCharToMultiByte", wideCharToMultiByte},
    {"GetLastError", getLastError},
    {"SetLastError", setLastErrorHandler},
    {"FormatMessageA", formatMessageA},
    {"FormatMessageW", formatMessageW},
    {"OutputDebugStringA", outputDebugStringA},
    {"OutputDebugStringW", outputDebugStringW},
    {"lstrlenA", lstrlenA},
    {"lstrlenW", lstrlenW},
    {"MessageBoxA", messageBoxA},
    {"MessageBoxW", messageBoxW},
    {"GetSystemTimeAsFileTime", getSystemTimeAsFileTime},
    {"GetSystemTimePreciseAsFileTime", getSystemTimeAsFileTime},
    {"QueryPerformanceCounter", queryPerformanceCounter},
    {"QueryPerformanceFrequency", queryPerformanceFrequency},
    {"GetTickCount", getTickCount},
    {"GetTickCount64", getTickCount64},
    {"FileTimeToSystemTime", fileTimeToSystemTime},
    {"GetSystemTime", getSystemTime},
    {"GetLocalTime", getSystemTime},
    {"SetSystemTime", setSystemTime},
    {"GetSystemTimeAdjustment", getSystemTimeAdjustment},
    {"InitializeSListHead", initializeSListHead},
    {"RaiseException", raiseException},
    {"RtlUnwind", rtlUnwind},
    {"GetAsyncKeyState", getKeyState},
    {"GetKeyState", getKeyState},
    {"GetActiveWindow", getActiveWindow},
    {"FindWindowA", findWindowA},
    {"D3DXMatrixOrthoRH", d3dxMatrixOrthoRH},
    {"wsprintfW", wsprintfW},
    {"wsprintfA", wsprintfA},
};

std::map<std::string, Handler, std::less<>>& registry() {
    static std::map<std::string, Handler, std::less<>> map;
    return map;
}

}  // namespace

const std::span<const ApiRow> kWin32Api = kWin32Rows;
const std::span<const ApiRow> kCxxApi;

void apiRegistryInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto table : {kWin32Api, kCrtApi, kCxxApi})
            for (const ApiRow& row : table) registry()[row.name] = row.handler;
    });
}

Handler apiLookup(const char*, const char* name) {
    apiRegistryInit();
    const auto found = registry().find(std::string_view(name));
    return found == registry().end() ? nullptr : found->second;
}

}  // namespace mh
