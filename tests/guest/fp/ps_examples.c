/* Prints the results of the worked paired-single, quantized and FPSCR examples as words. */
#include "../e2e/guest.h"

/* Every example writes its result words into one shared buffer, which show clears, fills through
   the function pointer and prints in rows of two or three. */
void ex_gqr_call(unsigned* out);
void ex_merge_sum_sel(unsigned* out);
void ex_fused_compare(unsigned* out);
void ex_quantized_stores(unsigned* out);
void ex_quantized_loads(unsigned* out);
void ex_forms(unsigned* out);
void ex_slots(unsigned* out);
void ex_fpscr(unsigned* out);
void ex_madd_loop(unsigned* out);

static unsigned out[64] __attribute__((aligned(32)));

static void show(const char* name, void (*run)(unsigned*), unsigned words, unsigned perLine) {
    /* Clearing keeps one example's words from showing up in the next one's output. */
    for (unsigned i = 0; i < sizeof out / sizeof out[0]; ++i) out[i] = 0;
    run(out);
    for (unsigned i = 0; i < words; i += perLine) {
        /* An odd last word prints alone: 17 words in pairs end with out[16]. */
        if (i + 1 == words) OSReport("%s %08X\n", name, out[i]);
        else if (perLine == 2) OSReport("%s %08X %08X\n", name, out[i], out[i + 1]);
        else OSReport("%s %08X %08X %08X\n", name, out[i], out[i + 1], out[i + 2]);
    }
}

int main(void) {
    show("gqr-call", ex_gqr_call, 6, 2);
    show("merge-sum-sel", ex_merge_sum_sel, 12, 2);
    show("fused-compare", ex_fused_compare, 17, 2);
    /* Must precede the next show, which clears out. With out 32-byte aligned, words 24 to 31 fill
       one 32-byte block and word 32 starts the next. */
    OSReport("dcbz_l %08X %08X %08X %08X\n", out[24], out[31], out[32], out[33]);
    show("store", ex_quantized_stores, 21, 3);
    show("load", ex_quantized_loads, 8, 2);
    show("forms", ex_forms, 18, 2);
    show("slots", ex_slots, 8, 2);
    show("fpscr", ex_fpscr, 21, 2);
    show("madd-loop", ex_madd_loop, 16, 2);
    OSResetSystem(0, 0, 0);
    return 0;
}
