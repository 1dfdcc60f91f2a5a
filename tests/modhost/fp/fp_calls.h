/* The calls of the compiled float functions, one list for the three places that run them:
 * natively and under qemu-i386 (fp_call_runner.c, built by gcc -m32) and in the interpreter
 * (the test). Call n is a function of fp_funcs.c or fp_fmod.c with its argument words. */
#ifndef FP_CALLS_H
#define FP_CALLS_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How a function returns: st(0) as a double or as a float, eax, or edx:eax. */
enum FpResult { kFpDouble, kFpFloat, kFpInt32, kFpInt64 };

/* Arrays that dsum and fdot read, placed at an address the caller chooses. */
struct FpArrays {
    double d[8];
    float a[8];
    float b[8];
};

struct FpCall {
    const char* function;   /* the C name; the image's symbol has a leading underscore */
    enum FpResult result;
    uint32_t words[6];      /* the arguments as stack words, first at the lowest address */
};

extern const struct FpArrays kFpArrays;

/* Fills call n with the arrays at arrays_address; 0 when there is no call n. */
int fp_call(int n, uint32_t arrays_address, struct FpCall* call);

#ifdef __cplusplus
}
#endif
#endif
