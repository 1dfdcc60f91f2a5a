/* The SDK's DVD library as the program links it: path look-up in the file table the runtime
   placed, the current directory and file reads stay guest code; the runtime replaces the
   absolute reads and the cancels with host code. */
#include "dvd.h"

#define SDK __attribute__((noinline, noipa, used))

typedef struct FstEntry {
    unsigned nameWord; /* directory flag in the top byte, name offset below */
    unsigned offsetOrParent;
    unsigned lengthOrEnd;
} FstEntry;

static int s_currentDir;

static FstEntry* fst(void) { return *(FstEntry**)0x80000038; }
static const char* names(void) { return (const char*)(fst() + fst()[0].lengthOrEnd); }

SDK int OSEnableInterrupts(void) { return 0; }
SDK int DVDReadAbsAsyncPrio(DVDCommandBlock* block, void* addr, int length, unsigned offset, DVDCBCallback cb,
                            int prio) {
    (void)block, (void)addr, (void)length, (void)offset, (void)cb, (void)prio;
    return 0;
}
SDK int DVDCancel(DVDCommandBlock* block) { return block != 0; }
SDK int DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback cb) { return block != 0 && cb != 0; }

/* One path component against a name: the component ends at '/' or the string's end. */
static int sameName(const char* component, const char* name) {
    while (*component && *component != '/' && *component == *name) ++component, ++name;
    return (*component == 0 || *component == '/') && *name == 0;
}

SDK int DVDConvertPathToEntrynum(const char* path) {
    FstEntry* t = fst();
    int dir = *path == '/' ? 0 : s_currentDir;
    while (*path == '/') ++path;
    while (*path) {
        int found = -1;
        for (int i = dir + 1; i < (int)t[dir].lengthOrEnd;) {
            if (sameName(path, names() + (t[i].nameWord & 0xFFFFFF))) {
                found = i;
                break;
            }
            i = (t[i].nameWord >> 24) ? (int)t[i].lengthOrEnd : i + 1;
        }
        if (found < 0) return -1;
        while (*path && *path != '/') ++path;
        while (*path == '/') ++path;
        if (*path && !(t[found].nameWord >> 24)) return -1;
        dir = found;
    }
    return dir;
}

SDK int DVDChangeDir(const char* path) {
    int entry = DVDConvertPathToEntrynum(path);
    if (entry < 0 || !(fst()[entry].nameWord >> 24)) return 0;
    s_currentDir = entry;
    return 1;
}

int DVDOpen(const char* path, DVDFileInfo* file) {
    int entry = DVDConvertPathToEntrynum(path);
    if (entry < 0 || (fst()[entry].nameWord >> 24)) return 0;
    file->startAddr = fst()[entry].offsetOrParent;
    file->length = fst()[entry].lengthOrEnd;
    file->callback = 0;
    return 1;
}

static void fileReadDone(int result, DVDCommandBlock* block) {
    DVDFileInfo* file = (DVDFileInfo*)block;
    if (file->callback) file->callback(result, file);
}

int DVDReadAsyncPrio(DVDFileInfo* file, void* addr, int length, int offset, DVDCallback cb, int prio) {
    file->callback = cb;
    return DVDReadAbsAsyncPrio(&file->cb, addr, length, file->startAddr + offset, fileReadDone, prio);
}

/* Waits for the completion, which arrives as an interrupt at the loop's back edge. */
int DVDReadPrio(DVDFileInfo* file, void* addr, int length, int offset, int prio) {
    if (!DVDReadAbsAsyncPrio(&file->cb, addr, length, file->startAddr + offset, 0, prio)) return -1;
    while (file->cb.state == 1) {}
    return file->cb.state == 0 ? (int)file->cb.transferredSize : -1;
}
