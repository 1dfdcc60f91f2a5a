// What the realistic mods share: a formatted line out through OutputDebugStringA, and the
// check of a data import that the linker reached through a pseudo-relocation.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
int importedDataResolved(void);
#ifdef __cplusplus
}
#endif
