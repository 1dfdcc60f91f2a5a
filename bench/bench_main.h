/* The end of every benchmark program: kernel() is the program's own; it runs KERNEL_RUNS times
   (defined by the kernel, so that it takes at least about 0.3 s natively and start-up is a small
   part of every time) and a digest of its results is printed, so the three builds (native,
   qemu-ppc, recompiled) can be checked against each other. The kernel is called through a
   volatile pointer: the compiler can neither merge the runs of a kernel without side effects
   nor inline them into one loop. */
#pragma once
#ifndef KERNEL_RUNS
#define KERNEL_RUNS 1
#endif
static unsigned runKernel(void) {
    unsigned (*volatile run)(void) = kernel;
    unsigned h = 0;
    for (int i = 0; i < KERNEL_RUNS; ++i) h = h * 31u + run();
    return h;
}

#ifdef KERNEL_ENTRY
/* Built for a host that runs the image itself (the x86 interpreter's tests and benchmark):
   KERNEL_ENTRY gives the digest instead of printing it. */
unsigned KERNEL_ENTRY(void) { return runKernel(); }
#else
void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);

int main(void) {
    OSReport("result %08X\n", runKernel());
    OSResetSystem(0, 0, 0);
    return 0;
}
#endif
