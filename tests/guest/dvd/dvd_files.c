/* Reads files from the disc image by path: a synchronous read, reads with callbacks, a
   folder and a change of directory, a cancelled read, a missing file and a read past the
   image's end. Every line it prints comes in one order only. */
#include "../e2e/guest.h"
#include "dvd.h"

static char s_buffers[4][256] __attribute__((aligned(32)));
static volatile int s_done[3];
static volatile int s_results[3];

static void gotBeta(int result, DVDFileInfo* file) {
    (void)file;
    s_results[0] = result;
    s_done[0] = 1;
}

static void gotGamma(int result, DVDFileInfo* file) {
    (void)file;
    s_results[1] = result;
    s_done[1] = 1;
}

static volatile int s_cancelledCalls;
static void cancelledRead(int result, DVDFileInfo* file) {
    (void)result, (void)file;
    ++s_cancelledCalls;
}

static void afterCancel(int result, DVDFileInfo* file) {
    (void)file;
    s_results[2] = result;
    s_done[2] = 1;
}

static void failedRead(int result, DVDCommandBlock* block) {
    OSReport("read past the end: result %d, state %d, %u bytes\n", result, block->state, block->transferredSize);
    s_done[0] = 2;
}

static void fill(char* p, char c) {
    for (int i = 0; i < 256; ++i) p[i] = c;
}

int main(void) {
    DVDFileInfo alpha, beta, gamma, extra, cancelled;
    OSEnableInterrupts();

    if (!DVDOpen("alpha.txt", &alpha)) OSReport("alpha.txt is missing\n");
    int n = DVDReadPrio(&alpha, s_buffers[0], (int)(alpha.length + 31) & ~31, 0, 2);
    s_buffers[0][alpha.length] = 0;
    OSReport("alpha.txt, %u bytes, read %d: %s", alpha.length, n, s_buffers[0]);

    DVDOpen("/data/beta.txt", &beta);
    DVDReadAsyncPrio(&beta, s_buffers[1], (int)beta.length, 0, gotBeta, 2);
    while (!s_done[0]) {}
    s_buffers[1][beta.length] = 0;
    OSReport("data/beta.txt by callback: %d, state %d: %s", s_results[0], beta.cb.state, s_buffers[1]);

    DVDChangeDir("data/deep");
    if (!DVDOpen("gamma.txt", &gamma)) OSReport("gamma.txt is missing from the current directory\n");
    DVDReadAsyncPrio(&gamma, s_buffers[2], 4, 4, gotGamma, 2);   /* part of a file, from an offset */
    while (!s_done[1]) {}
    s_buffers[2][4] = 0;
    OSReport("gamma.txt from +4: %d: '%s'\n", s_results[1], s_buffers[2]);
    DVDChangeDir("/");

    fill(s_buffers[3], '#');
    DVDOpen("notes/extra.txt", &extra);
    cancelled = extra;
    DVDReadAsyncPrio(&cancelled, s_buffers[3], (int)extra.length, 0, cancelledRead, 2);
    DVDCancel(&cancelled.cb);
    /* The drive serves reads in order: when the next one completes, the cancelled one is done with. */
    DVDReadAsyncPrio(&extra, s_buffers[2], (int)extra.length, 0, afterCancel, 2);
    while (!s_done[2]) {}
    int untouched = 1;
    for (int i = 0; i < 256; ++i) untouched &= s_buffers[3][i] == '#';
    s_buffers[2][extra.length] = 0;
    OSReport("cancelled read: state %d, %u bytes, %d callbacks, buffer untouched %d\n", cancelled.cb.state,
             cancelled.cb.transferredSize, s_cancelledCalls, untouched);
    OSReport("notes/extra.txt after it: %d: %s", s_results[2], s_buffers[2]);

    OSReport("missing file opens: %d; folder opens as a file: %d\n", DVDOpen("nothing.bin", &gamma), DVDOpen("data", &gamma));

    s_done[0] = 0;
    DVDReadAbsAsyncPrio(&beta.cb, s_buffers[1], 32, 0x7FFFFFE0, failedRead, 2);
    while (s_done[0] != 2) {}
    OSResetSystem(0, 0, 0);
    return 0;
}
