/* A controlled test mod whose threads meet on the kernel32 primitives. Each export starts its
   threads, lets them meet and gives back what they saw; globals are volatile since the threads
   read what others write. */
typedef unsigned int u32;
typedef void* HANDLE;
typedef struct { u32 words[6]; } CRITICAL_SECTION;
typedef struct { u32 word; } CONDITION_VARIABLE;
typedef u32 (__stdcall* Start)(void*);

__declspec(dllimport) HANDLE __stdcall CreateThread(void*, u32, Start, void*, u32, u32*);
__declspec(dllimport) void __stdcall ExitThread(u32);
__declspec(dllimport) int __stdcall GetExitCodeThread(HANDLE, u32*);
__declspec(dllimport) u32 __stdcall ResumeThread(HANDLE);
__declspec(dllimport) u32 __stdcall GetCurrentThreadId(void);
__declspec(dllimport) void __stdcall Sleep(u32);
__declspec(dllimport) int __stdcall SwitchToThread(void);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE);
__declspec(dllimport) u32 __stdcall WaitForSingleObject(HANDLE, u32);
__declspec(dllimport) u32 __stdcall WaitForMultipleObjects(u32, const HANDLE*, int, u32);
__declspec(dllimport) void __stdcall InitializeCriticalSection(CRITICAL_SECTION*);
__declspec(dllimport) void __stdcall EnterCriticalSection(CRITICAL_SECTION*);
__declspec(dllimport) void __stdcall LeaveCriticalSection(CRITICAL_SECTION*);
__declspec(dllimport) void __stdcall InitializeConditionVariable(CONDITION_VARIABLE*);
__declspec(dllimport) void __stdcall WakeConditionVariable(CONDITION_VARIABLE*);
__declspec(dllimport) int __stdcall SleepConditionVariableCS(CONDITION_VARIABLE*, CRITICAL_SECTION*, u32);
__declspec(dllimport) HANDLE __stdcall CreateEventA(void*, int, int, const char*);
__declspec(dllimport) int __stdcall SetEvent(HANDLE);
__declspec(dllimport) HANDLE __stdcall CreateSemaphoreA(void*, int, int, const char*);
__declspec(dllimport) int __stdcall ReleaseSemaphore(HANDLE, int, int*);

#define INFINITE 0xFFFFFFFFu
#define WAIT_TIMEOUT 258u

static CRITICAL_SECTION section;
static CONDITION_VARIABLE variable;
static volatile u32 counter, waiting, woken, rounds;
static HANDLE event, semaphores[2];

static void startAll(HANDLE* threads, int n, Start start, void* param) {
    for (int k = 0; k < n; ++k) threads[k] = CreateThread(0, 0, start, param, 0, 0);
}

static u32 __stdcall addUnderSection(void* param) {
    (void)param;
    for (u32 k = 0; k < rounds; ++k) {
        EnterCriticalSection(&section);
        u32 seen = counter;
        if ((k & 15) == 0) SwitchToThread();   /* others run, and find the section taken */
        counter = seen + 1;
        LeaveCriticalSection(&section);
    }
    return 0;
}

/* Eight threads add `perThread` each to one counter under a critical section. */
__declspec(dllexport) u32 __cdecl stress(u32 perThread) {
    HANDLE threads[8];
    InitializeCriticalSection(&section);
    counter = 0;
    rounds = perThread;
    startAll(threads, 8, addUnderSection, 0);
    WaitForMultipleObjects(8, threads, 1, INFINITE);
    for (int k = 0; k < 8; ++k) CloseHandle(threads[k]);
    return counter;
}

static u32 __stdcall waitForEvent(void* param) {
    (void)param;
    ++waiting;
    WaitForSingleObject(event, INFINITE);
    ++woken;
    return 0;
}

/* Two threads wait on one auto-reset event; one SetEvent wakes exactly one: the result is the
   number woken by it (the second SetEvent then lets the other go). */
__declspec(dllexport) u32 __cdecl eventWakesOne(void) {
    HANDLE threads[2];
    event = CreateEventA(0, 0, 0, 0);
    waiting = woken = 0;
    startAll(threads, 2, waitForEvent, 0);
    while (waiting < 2) Sleep(1);
    SetEvent(event);
    while (woken < 1) Sleep(1);
    Sleep(30);
    u32 byOne = woken;
    SetEvent(event);
    WaitForMultipleObjects(2, threads, 1, INFINITE);
    return byOne * 10 + woken;
}

static u32 __stdcall waitForBoth(void* param) {
    (void)param;
    return WaitForMultipleObjects(2, semaphores, 1, INFINITE) + 40;
}

/* A thread waits for two semaphores at once: one released count is not enough. */
__declspec(dllexport) u32 __cdecl waitAllSemaphores(void) {
    HANDLE thread;
    u32 code = 0;
    semaphores[0] = CreateSemaphoreA(0, 0, 1, 0);
    semaphores[1] = CreateSemaphoreA(0, 0, 1, 0);
    startAll(&thread, 1, waitForBoth, 0);
    ReleaseSemaphore(semaphores[0], 1, 0);
    if (WaitForSingleObject(thread, 30) != WAIT_TIMEOUT) return 1;
    ReleaseSemaphore(semaphores[1], 1, 0);
    if (WaitForSingleObject(thread, INFINITE) != 0) return 2;
    GetExitCodeThread(thread, &code);
    return code;
}

static u32 __stdcall waitForVariable(void* param) {
    (void)param;
    EnterCriticalSection(&section);
    ++waiting;
    SleepConditionVariableCS(&variable, &section, INFINITE);
    ++woken;
    LeaveCriticalSection(&section);
    return 0;
}

/* Three threads sleep on one condition variable; one wake reaches them all. */
__declspec(dllexport) u32 __cdecl conditionWakesAll(void) {
    HANDLE threads[3];
    InitializeCriticalSection(&section);
    InitializeConditionVariable(&variable);
    waiting = woken = 0;
    startAll(threads, 3, waitForVariable, 0);
    for (;;) {
        EnterCriticalSection(&section);
        u32 n = waiting;
        LeaveCriticalSection(&section);
        if (n == 3) break;
        Sleep(1);
    }
    WakeConditionVariable(&variable);
    WaitForMultipleObjects(3, threads, 1, INFINITE);
    return woken;
}

static u32 __stdcall identity(void* param) {
    u32 id, teb, tls;
    __asm__ volatile("movl %%fs:0x24, %0\n\tmovl %%fs:0x18, %1\n\tmovl %%fs:0x2C, %2" : "=r"(id), "=r"(teb), "=r"(tls));
    u32* out = param;
    out[0] = id;
    out[1] = teb;
    out[2] = tls;
    out[3] = GetCurrentThreadId();
    if (out[4]) ExitThread(out[4]);
    return 7;
}

/* A thread's own view of its id and TEB through fs:, written to out[0..3]; out[4] non-zero makes
   it end by ExitThread with that code. Gives the thread's exit code. */
__declspec(dllexport) u32 __cdecl threadIdentity(u32* out, int suspended) {
    u32 code = 0;
    HANDLE thread = CreateThread(0, 0, identity, out, suspended ? 4 : 0, 0);
    if (suspended) {
        Sleep(20);
        GetExitCodeThread(thread, &code);
        if (code != 259 || out[0]) return 1;
        ResumeThread(thread);
    }
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &code);
    return code;
}

int __stdcall DllMain(void* base, u32 reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
