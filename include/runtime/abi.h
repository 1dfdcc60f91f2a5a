// Game-module interface version and the macros that pick the side of the interface.
// This header is compiled by the runtime and, freestanding, by the game module.
#pragma once

// Bumped whenever rt::GameModule or anything of ctx.h the module relies on changes.
#define ZPRX_GAME_ABI 5

#if defined(ZPRX_GAME_DLL)
#  if defined(_WIN32)
#    define RT_API __declspec(dllimport)
#    define RT_MODULE_EXPORT extern "C" __declspec(dllexport)
#  else
#    define RT_API __attribute__((visibility("default")))
#    define RT_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#  endif
#else
#  if defined(_WIN32)
     // zprx.exe exports them under the names the module imports (src/runtime/exports.def).
#    define RT_API
#  else
#    define RT_API __attribute__((visibility("default")))
#  endif
#  define RT_MODULE_EXPORT extern "C"
#endif

namespace rt {
inline constexpr unsigned kGameAbi = ZPRX_GAME_ABI;
// The module's file, beside the runtime's program file.
#if defined(_WIN32)
inline constexpr const char* kModuleFile = "zprx_game.dll";
#else
inline constexpr const char* kModuleFile = "zprx_game.so";
#endif
}
