/* A code module: a switch through an absolute jump table, calls into main.dol, function
   pointers in data, static helpers and the module's prolog and epilog. */
extern int host_value(int);
extern void host_report(const char*, int);
extern int host_base;

static int counter;

__attribute__((noinline)) static int twice(int k) { return k * 2 + counter; }
__attribute__((noinline)) static int thrice(int k) { return k * 3 - host_base; }

int (*const helpers[])(int) = {twice, thrice};

int pick(int k) {
    switch (k) {
    case 0: return host_value(3) + 1;
    case 1: counter += 5; return counter;
    case 2: return k * 7 + counter;
    case 3: host_report("three", k); return 9;
    case 4: return host_value(k) ^ 0x55;
    case 5: return helpers[k & 1](counter);
    case 6: return 77;
    default: return -1;
    }
}

int run(int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += pick(i) + helpers[i & 1](i);
    return sum;
}

void _prolog(void) { counter = run(8); }
void _epilog(void) { counter = 0; }
void _unresolved(void) { for (;;) {} }
