/* Function pointers, callbacks through tables and records, and tail calls. */
#include "guest.h"

typedef int (*BinOp)(int, int);
__attribute__((noinline)) static int add(int a, int b) { return a + b; }
__attribute__((noinline)) static int sub(int a, int b) { return a - b; }
__attribute__((noinline)) static int mul(int a, int b) { return a * b; }
__attribute__((noinline)) static int maxOf(int a, int b) { return a > b ? a : b; }
static BinOp ops[] = {add, sub, mul, maxOf};

struct Visitor {
    void (*visit)(struct Visitor*, int);
    int total;
};
__attribute__((noinline)) static void sumVisit(struct Visitor* v, int x) { v->total += x; }
__attribute__((noinline)) static void xorVisit(struct Visitor* v, int x) { v->total ^= x * 2654435761u; }
__attribute__((noinline)) static void forEach(const int* a, int n, struct Visitor* v) {
    for (int i = 0; i < n; ++i) v->visit(v, a[i]);
}

/* Tail calls: the compiler ends these with a branch into the next function. */
__attribute__((noinline)) static int countdown(int n, int acc);
__attribute__((noinline)) static int step(int n, int acc) { return countdown(n - 1, acc + n * 3); }
__attribute__((noinline)) static int countdown(int n, int acc) {
    if (n <= 0) return acc;
    return step(n, acc ^ n);
}
__attribute__((noinline)) static int apply(BinOp f, int a, int b) { return f(a, b); }

/* The SDK's report function reached through a pointer: the runtime's handler of it must run as
   it does for a direct call. */
static void (*volatile report)(const char* fmt, ...) = OSReport;
/* A function that calls others, itself reached through a pointer. */
__attribute__((noinline)) static int sumOfOps(int a, int b) { return ops[0](a, b) + ops[2](a, b); }
static int (*volatile combine)(int, int) = sumOfOps;

int main(void) {
    int acc = 1;
    for (int i = 0; i < 40; ++i) acc = apply(ops[i & 3], acc, i + 1) & 0xFFFFF;
    OSReport("ops %d\n", acc);
    int data[10] = {5, -3, 8, 13, -21, 34, 0, 1, -1, 2};
    struct Visitor s = {sumVisit, 0}, x = {xorVisit, 0};
    forEach(data, 10, &s);
    forEach(data, 10, &x);
    OSReport("visit %d %08X\n", s.total, (unsigned)x.total);
    OSReport("tail %d\n", countdown(1000, 0));
    OSReport("same %d\n", ops[3] == maxOf);
    report("through a pointer %d %d %d\n", apply(ops[1], 7, 2), combine(acc & 0xFF, 3), acc & 0xFF);
    OSResetSystem(0, 0, 0);
    return 0;
}
