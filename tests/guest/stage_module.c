/* A small REL code module of its own: code, initialised data and a table of both, so the
   module holds several sections and relocations against itself. */
typedef unsigned u32;

static u32 table[8] = {3, 1, 4, 1, 5, 9, 2, 6};
static const char title[] = "stage module";

__attribute__((noinline)) static u32 weigh(u32 i) { return table[i & 7] * 31u + (u32)title[i % 12]; }

u32 (*const stageEntry)(u32) = weigh;

u32 stageSum(u32 n) {
    u32 s = 0;
    for (u32 i = 0; i < n; ++i) s += weigh(i);
    return s;
}
