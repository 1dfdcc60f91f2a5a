/* A controlled mod that keeps a file in its save folder through the C runtime: writes it with
   fopen, lists the folder with _findfirst32, reads its status with _stat64 and asks _getcwd;
   each result goes to the debugger output. */
#include <direct.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

__declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);

__declspec(dllexport) void __cdecl keepSave(void) {
    char line[300];
    FILE* f = fopen("resource\\gd_PC\\SAVEDATA\\slot.txt", "w");
    const size_t written = f ? fwrite("saved!", 1, 6, f) : 0;
    if (f) fclose(f);
    sprintf(line, "wrote %u", (unsigned)written);
    OutputDebugStringA(line);
    struct _finddata32_t item;
    const intptr_t search = _findfirst32("resource\\gd_PC\\SAVEDATA\\*.txt", &item);
    if (search != -1) {
        do {
            sprintf(line, "found %s (%u bytes, attributes %x)", item.name, (unsigned)item.size, item.attrib);
            OutputDebugStringA(line);
        } while (_findnext32(search, &item) == 0);
        _findclose(search);
    }
    struct _stat64 status;
    if (_stat64("resource/gd_PC/SAVEDATA/slot.txt", &status) == 0) {
        sprintf(line, "status mode %o size %d", (unsigned)status.st_mode, (int)status.st_size);
        OutputDebugStringA(line);
    }
    char folder[64];
    sprintf(line, "cwd %s", _getcwd(folder, sizeof folder));
    OutputDebugStringA(line);
}

int __stdcall DllMain(void* base, unsigned reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
