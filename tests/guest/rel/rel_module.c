/* A REL module: its functions reach main.dol directly and its own data through relocated
   address pairs and displacements; main.dol reaches them through the table it registers.
   It calls only main.dol's own functions, whose addresses are the same in both builds. */
typedef unsigned u32;

void moduleReport(const char* what, int a, int b);
int hostSquare(int x);

struct ModuleOps {
    int (*mix)(int a, int b);
    const char* (*greet)(void);
    u32 (*sum)(const u32* p, int n);
};
void registerModule(const struct ModuleOps* ops);

static int weights[4] = {2, 3, 5, 7};
static char message[32] = "hello from the module";
static int calls;

__attribute__((noinline)) static int mix(int a, int b) {
    ++calls;
    return hostSquare(a) * weights[calls & 3] + b * weights[(calls + 1) & 3];
}
__attribute__((noinline)) static const char* greet(void) {
    message[0] = 'H';
    return message;
}
__attribute__((noinline)) static u32 sum(const u32* p, int n) {
    u32 s = 0;
    for (int i = 0; i < n; ++i) s += p[i] * (u32)weights[i & 3];
    return s + (u32)calls;
}

static const struct ModuleOps ops = {mix, greet, sum};

void _prolog(void) {
    moduleReport("prolog", weights[2], hostSquare(9));
    registerModule(&ops);
}
void _epilog(void) {}
void _unresolved(void) {}
