/* Runs every generated case on a copy of its input record and prints what the instruction
   changed, after the case's masks: general registers, CR, XER (SO, OV, CA and the byte count)
   and CTR as hexadecimal words, floating-point registers as bit patterns with every NaN shown
   as "nan", and the low word only where the case asks for it; then the words of the scratch
   block that the case wrote. */
#include "../../guest/e2e/guest.h"

typedef struct {
    unsigned r[32];
    unsigned cr, xer, ctr, pad;
#ifdef DIFF_PAIRED
    unsigned pairs[32][2]; /* both slots of f0-f31 as singles */
    unsigned gqr[8];
    unsigned long long fpscr; /* the low word */
#else
    unsigned long long f[32];
#endif
} Record;

typedef struct {
    void (*run)(void);
    const char* text;
    unsigned gprSkip, crSkip, fprLowOnly, fprSkip;
    Record in;
} Case;

extern const Case diff_cases[];
extern const unsigned diff_case_count;
#ifdef DIFF_PAIRED
void diffRunPaired(Record* record, void (*run)(void));
#define diffRun diffRunPaired
#endif
void diffRun(Record* record, void (*run)(void));

#define XER_MASK 0xE000007Fu
#define SCRATCH_WORDS 32

/* The memory forms' block, refilled with the same pattern before each case. */
unsigned diff_scratch[SCRATCH_WORDS] __attribute__((aligned(32)));

static unsigned patternWord(unsigned i) { return 0x3F8A5C21u + i * 0x10204081u; }

static char line[1024];
static unsigned lineLen;

static void put(const char* s) {
    while (*s && lineLen + 1 < sizeof line) line[lineLen++] = *s++;
}

static void putHex(unsigned v, int digits) {
    char buf[9];
    for (int i = digits - 1; i >= 0; --i, v >>= 4) buf[i] = "0123456789ABCDEF"[v & 0xF];
    buf[digits] = 0;
    put(buf);
}

static void putDec(unsigned v) {
    char buf[11];
    int n = 10;
    buf[n] = 0;
    do buf[--n] = (char)('0' + v % 10); while (v /= 10);
    put(buf + n);
}

static void putWord(const char* name, unsigned index, int indexed, unsigned v) {
    put(" ");
    put(name);
    if (indexed) putDec(index);
    put("=");
    putHex(v, 8);
}

#ifndef DIFF_PAIRED
static int isNan(unsigned long long b) { return (b & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL && (b << 12) != 0; }

static void putFloat(unsigned index, unsigned long long in, unsigned long long out, int lowOnly) {
    if (lowOnly) {
        if ((unsigned)in == (unsigned)out) return;
        put(" f");
        putDec(index);
        put(".lo=");
        putHex((unsigned)out, 8);
        return;
    }
    if (isNan(in) && isNan(out)) return;
    if (in == out) return;
    put(" f");
    putDec(index);
    put("=");
    if (isNan(out)) {
        put("nan");
        return;
    }
    putHex((unsigned)(out >> 32), 8);
    putHex((unsigned)out, 8);
}
#endif

#ifdef DIFF_PAIRED
static int isNanSingle(unsigned b) { return (b & 0x7F800000u) == 0x7F800000u && (b << 9) != 0; }

static void putSlot(unsigned out) {
    if (isNanSingle(out)) put("nan");
    else putHex(out, 8);
}

static void putFloats(const Case* c, const Record* s) {
    for (unsigned i = 0; i < 32; ++i) {
        const unsigned* in = c->in.pairs[i];
        const unsigned* out = s->pairs[i];
        int same0 = in[0] == out[0] || (isNanSingle(in[0]) && isNanSingle(out[0]));
        int same1 = in[1] == out[1] || (isNanSingle(in[1]) && isNanSingle(out[1]));
        if (same0 && same1) continue;
        put(" p");
        putDec(i);
        put("=");
        putSlot(out[0]);
        put(",");
        putSlot(out[1]);
    }
    for (unsigned k = 0; k < 8; ++k)
        if (s->gqr[k] != c->in.gqr[k]) putWord("gqr", k, 1, s->gqr[k]);
    if ((unsigned)s->fpscr != (unsigned)c->in.fpscr) putWord("fpscr", 0, 0, (unsigned)s->fpscr);
}
#else
static void putFloats(const Case* c, const Record* s) {
    for (unsigned i = 0; i < 32; ++i)
        if (!(c->fprSkip >> i & 1)) putFloat(i, c->in.f[i], s->f[i], c->fprLowOnly >> i & 1);
}
#endif

static Record state;

int main(void) {
    for (unsigned k = 0; k < diff_case_count; ++k) {
        const Case* c = &diff_cases[k];
        state = c->in;
        for (unsigned i = 0; i < SCRATCH_WORDS; ++i) diff_scratch[i] = patternWord(i);
        diffRun(&state, c->run);
        lineLen = 0;
        put(c->text);
        for (unsigned i = 0; i < 32; ++i)
            if (i != 1 && !(c->gprSkip >> i & 1) && state.r[i] != c->in.r[i]) putWord("r", i, 1, state.r[i]);
        if ((state.cr & ~c->crSkip) != (c->in.cr & ~c->crSkip)) putWord("cr", 0, 0, state.cr & ~c->crSkip);
        if ((state.xer & XER_MASK) != (c->in.xer & XER_MASK)) putWord("xer", 0, 0, state.xer & XER_MASK);
        if (state.ctr != c->in.ctr) putWord("ctr", 0, 0, state.ctr);
        putFloats(c, &state);
        for (unsigned i = 0; i < SCRATCH_WORDS; ++i)
            if (diff_scratch[i] != patternWord(i)) putWord("m", i, 1, diff_scratch[i]);
        line[lineLen] = 0;
        OSReport("%s\n", line);
    }
    OSReport("%u cases\n", diff_case_count);
    OSResetSystem(0, 0, 0);
    return 0;
}
