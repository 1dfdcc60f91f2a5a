/* A controlled mod that keeps its save file as mods of the PC release do: written with
   CreateFileW and WriteFile, read back with fopen and fread and with ReadFile, the folder
   listed with FindFirstFileW, a copy moved and deleted, and what it saw printed. */
#include <stdio.h>
#include <windows.h>

__declspec(dllexport) void __cdecl save(void) {
    static const WCHAR* const slot = L"resource\\gd_PC\\SAVEDATA\\slot.bin";
    HANDLE h = CreateFileW(slot, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD done = 0;
    WriteFile(h, "level 7, 1234 rings", 19, &done, NULL);
    CloseHandle(h);
    printf("wrote %lu bytes\n", (unsigned long)done);

    char text[32] = {0};
    FILE* f = fopen("resource/gd_PC/SAVEDATA/slot.bin", "rb");
    const size_t got = f ? fread(text, 1, sizeof text - 1, f) : 0;
    if (f) fclose(f);
    printf("fread %u: %s\n", (unsigned)got, text);

    char again[8] = {0};
    h = CreateFileW(slot, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ReadFile(h, again, 5, &done, NULL);
    CloseHandle(h);
    printf("ReadFile %lu: %s\n", (unsigned long)done, again);

    h = CreateFileW(L"resource\\gd_PC\\SAVEDATA\\copy.bin", GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    CloseHandle(h);
    MoveFileExW(L"resource\\gd_PC\\SAVEDATA\\copy.bin", L"resource\\gd_PC\\SAVEDATA\\moved.bin", 0);
    WIN32_FIND_DATAW item;
    HANDLE search = FindFirstFileW(L"resource\\gd_PC\\SAVEDATA\\*.bin", &item);
    int count = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do ++count;
        while (FindNextFileW(search, &item));
        FindClose(search);
    }
    printf("listed %d files\n", count);
    printf("deleted %d\n", DeleteFileW(L"resource\\gd_PC\\SAVEDATA\\moved.bin"));
}

BOOL WINAPI DllMain(HINSTANCE base, DWORD reason, LPVOID reserved) {
    (void)base; (void)reason; (void)reserved;
    return TRUE;
}
