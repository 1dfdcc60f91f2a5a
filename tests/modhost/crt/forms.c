/* A controlled mod that calls the compiler helpers of the C runtime as compiled code calls
   them: operands in x87 or SSE registers, results left there or in edx:eax. */
#include <setjmp.h>

typedef unsigned int u32;

static u32 fpuTop(void) {
    unsigned short status;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    return status >> 11 & 7;
}

/* a to the power b through _CIpow; *popped gets how many registers it took off the stack. */
__declspec(dllexport) double __cdecl ciPow(double a, double b, int* popped) {
    double r;
    u32 before, after;
    before = fpuTop();
    __asm__ volatile("fldl %0\n\tfldl %1\n\tcall *__imp___CIpow" : : "m"(a), "m"(b) : "eax", "ecx", "edx", "memory");
    after = fpuTop();
    __asm__ volatile("fstpl %0" : "=m"(r));
    *popped = (int)((after - (before - 2)) & 7);   /* from the top after the two loads */
    return r;
}

__declspec(dllexport) double __cdecl ciSqrt(double a) {
    double r;
    __asm__ volatile("fldl %1\n\tcall *__imp___CIsqrt\n\tfstpl %0" : "=m"(r) : "m"(a) : "eax", "ecx", "edx", "memory");
    return r;
}

__declspec(dllexport) double __cdecl sse2Pow(double a, double b) {
    double r;
    __asm__ volatile("movsd %1, %%xmm0\n\tmovsd %2, %%xmm1\n\tcall *__imp____libm_sse2_pow\n\tmovsd %%xmm0, %0"
                     : "=m"(r) : "m"(a), "m"(b) : "xmm0", "xmm1", "eax", "ecx", "edx", "memory");
    return r;
}

__declspec(dllexport) long long __cdecl ftol2(double v) {
    long long r;
    __asm__ volatile("fldl %1\n\tcall *__imp___ftol2" : "=A"(r) : "m"(v) : "ecx", "memory");
    return r;
}

__declspec(dllexport) long long __cdecl ftol2Sse(double v) {
    long long r;
    __asm__ volatile("fldl %1\n\tcall *__imp___ftol2_sse" : "=A"(r) : "m"(v) : "ecx", "memory");
    return r;
}

__declspec(dllexport) u32 __cdecl depth(void) { return fpuTop(); }

static u32 readChain(void) {
    u32 head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}
static void writeChain(u32 head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

static jmp_buf jump;
static u32 records[2][2];

/* setjmp, two exception registrations, longjmp(value): gives what setjmp gave the second time
   and whether the chain is back to its head. */
__declspec(dllexport) int __cdecl jumpOverRecords(int value, int* chainRestored) {
    const u32 head = readChain();
    volatile int second = 0;
    const int r = setjmp(jump);
    if (!second) {
        second = 1;
        records[0][0] = head;
        records[1][0] = (u32)records[0];
        writeChain((u32)records[1]);
        longjmp(jump, value);
    }
    *chainRestored = readChain() == head;
    return r;
}

int __stdcall DllMain(void* base, u32 reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
