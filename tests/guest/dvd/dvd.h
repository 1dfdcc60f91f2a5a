/* What the DVD test program sees of the console SDK's DVD library. */
#pragma once

typedef struct DVDCommandBlock DVDCommandBlock;
typedef void (*DVDCBCallback)(int result, DVDCommandBlock* block);

struct DVDCommandBlock {
    DVDCommandBlock* next;
    DVDCommandBlock* prev;
    unsigned command;
    /* Volatile because DVDReadPrio spins on it until the completion interrupt changes it from 1. */
    volatile int state; /* 1 busy, 0 done, -1 failed, 10 cancelled */
    unsigned offset;
    unsigned length;
    void* addr;
    unsigned currTransferSize;
    volatile unsigned transferredSize;
    void* id;
    DVDCBCallback callback;
    void* userData;
};

typedef struct DVDFileInfo DVDFileInfo;
typedef void (*DVDCallback)(int result, DVDFileInfo* file);

struct DVDFileInfo {
    /* Must stay the first member: the read completion receives a DVDCommandBlock pointer and casts
       it back to the DVDFileInfo around it. */
    DVDCommandBlock cb;
    unsigned startAddr;
    unsigned length;
    DVDCallback callback;
};

int OSEnableInterrupts(void);
int DVDConvertPathToEntrynum(const char* path);
int DVDChangeDir(const char* path);
/* Returns 0 for a missing path or a folder, leaving file untouched; on success it does not
   initialise file->cb. */
int DVDOpen(const char* path, DVDFileInfo* file);
int DVDReadAbsAsyncPrio(DVDCommandBlock* block, void* addr, int length, unsigned offset, DVDCBCallback cb, int prio);
/* offset counts from the start of the file; startAddr is added to get the disc offset. */
int DVDReadAsyncPrio(DVDFileInfo* file, void* addr, int length, int offset, DVDCallback cb, int prio);
int DVDReadPrio(DVDFileInfo* file, void* addr, int length, int offset, int prio);
int DVDCancel(DVDCommandBlock* block);
int DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback cb);
