// The native handlers of the C runtime table, by the file that holds them, each named after
// the function it answers.
#pragma once
#include "modhost/x86/cpu.h"

namespace mh::crt {

// crt_strings.cpp
void strlen(Cpu& c);
void strnlen(Cpu& c);
void strcmp(Cpu& c);
void strncmp(Cpu& c);
void stricmp(Cpu& c);
void strnicmp(Cpu& c);
void strcpy(Cpu& c);
void strcat(Cpu& c);
void strncpy(Cpu& c);
void strncat(Cpu& c);
void strcpy_s(Cpu& c);
void strcat_s(Cpu& c);
void strncpy_s(Cpu& c);
void strchr(Cpu& c);
void strrchr(Cpu& c);
void strstr(Cpu& c);
void strspn(Cpu& c);
void strcspn(Cpu& c);
void strpbrk(Cpu& c);
void strdup(Cpu& c);
void strxfrm(Cpu& c);
void memchr(Cpu& c);
void memcpy(Cpu& c);
void memset(Cpu& c);
void memcmp(Cpu& c);
void wcslen(Cpu& c);
void wcsnlen(Cpu& c);
void wcscmp(Cpu& c);
void wcsncmp(Cpu& c);
void wcsicmp(Cpu& c);
void wcscpy(Cpu& c);
void wcscat(Cpu& c);
void wcscpy_s(Cpu& c);
void wcscat_s(Cpu& c);
void wcsxfrm(Cpu& c);
void wcschr(Cpu& c);
void wcsrchr(Cpu& c);
void wcsdup(Cpu& c);
void isdigit(Cpu& c);
void isspace(Cpu& c);
void isxdigit(Cpu& c);
void isalpha(Cpu& c);
void isalnum(Cpu& c);
void isupper(Cpu& c);
void islower(Cpu& c);
void isprint(Cpu& c);
void ispunct(Cpu& c);
void tolower(Cpu& c);
void toupper(Cpu& c);
void towlower(Cpu& c);
void towupper(Cpu& c);
void iswctype(Cpu& c);
void wctype(Cpu& c);
void pctype_func(Cpu& c);
void strtol(Cpu& c);
void strtoul(Cpu& c);
void strtoll(Cpu& c);
void strtoull(Cpu& c);
void wcstol(Cpu& c);
void atoi(Cpu& c);
void wtoi(Cpu& c);
void atoi64(Cpu& c);
void atof(Cpu& c);
void strtod(Cpu& c);
void wcstod(Cpu& c);
void mbrtowc(Cpu& c);
void mbrlen(Cpu& c);
void wcrtomb(Cpu& c);
void mbsrtowcs(Cpu& c);
void mbstowcs(Cpu& c);
void wcstombs(Cpu& c);
void setlocale(Cpu& c);
void localeconv(Cpu& c);
void mb_cur_max_func(Cpu& c);

// crt_math.cpp
void sin(Cpu& c);
void cos(Cpu& c);
void tan(Cpu& c);
void asin(Cpu& c);
void acos(Cpu& c);
void atan(Cpu& c);
void sqrt(Cpu& c);
void exp(Cpu& c);
void log(Cpu& c);
void log10(Cpu& c);
void floor(Cpu& c);
void ceil(Cpu& c);
void round(Cpu& c);
void fabs(Cpu& c);
void pow(Cpu& c);
void fmod(Cpu& c);
// Each double takes two argument words, so the second operand starts at word 3.
void atan2(Cpu& c);
// The float forms take one word per operand, compute in double and round to float, yet still
// return on the x87 stack.
void sinf(Cpu& c);
void cosf(Cpu& c);
void tanf(Cpu& c);
void sqrtf(Cpu& c);
void floorf(Cpu& c);
void ceilf(Cpu& c);
void roundf(Cpu& c);
void acosf(Cpu& c);
void asinf(Cpu& c);
void atanf(Cpu& c);
void powf(Cpu& c);
void fmodf(Cpu& c);
void atan2f(Cpu& c);
// The operand in st(0) is replaced in place, so the stack depth doesn't change.
void CIsin(Cpu& c);
void CIcos(Cpu& c);
void CItan(Cpu& c);
void CIasin(Cpu& c);
void CIacos(Cpu& c);
void CIatan(Cpu& c);
void CIsqrt(Cpu& c);
void CIexp(Cpu& c);
void CIlog(Cpu& c);
void CIlog10(Cpu& c);
// Pops one value: with 3 in st(0) above 2 in st(1), the result 8 is left on top.
void CIpow(Cpu& c);
void CIfmod(Cpu& c);
void CIatan2(Cpu& c);
// Works on the low double of xmm0; the x87 stack isn't touched.
void sse2_sin(Cpu& c);
void sse2_cos(Cpu& c);
void sse2_tan(Cpu& c);
void sse2_asin(Cpu& c);
void sse2_acos(Cpu& c);
void sse2_atan(Cpu& c);
void sse2_exp(Cpu& c);
void sse2_log(Cpu& c);
void sse2_log10(Cpu& c);
void sse2_pow(Cpu& c);
void sse2_atan2(Cpu& c);
// For example, -2.9 gives -2, so edx is 0xFFFFFFFF and eax 0xFFFFFFFE.
void ftol2(Cpu& c);

// crt_time.cpp
void time64(Cpu& c);
void time32(Cpu& c);
void localtime64(Cpu& c);
void gmtime64(Cpu& c);
void mktime64(Cpu& c);
void strftime(Cpu& c);
void wcsftime(Cpu& c);
void clock(Cpu& c);
void setjmp3(Cpu& c);
void longjmp(Cpu& c);

// crt_process.cpp
void errnoAddress(Cpu& c);
void doserrno(Cpu& c);
void get_errno(Cpu& c);
void set_errno(Cpu& c);
// The text lives in the calling thread's buffer, so that thread's next call overwrites it.
void strerror(Cpu& c);
// Throws ModFault, so control doesn't go back to the mod's call.
void abort(Cpu& c);
void exit(Cpu& c);
void assert_(Cpu& c);
void wassert(Cpu& c);
void purecall(Cpu& c);
void terminate(Cpu& c);
void invalid_parameter(Cpu& c);
void system(Cpu& c);
void getenv(Cpu& c);
void initterm(Cpu& c);
// Unlike initterm, stops at the first non-zero result and returns it; null entries are skipped.
void initterm_e(Cpu& c);
void initialize_onexit_table(Cpu& c);
void register_onexit_function(Cpu& c);
void atexit(Cpu& c);
// Returns bits 16 to 30 of the new state: from state 1 it becomes 2745024, which gives 41.
void rand(Cpu& c);
void srand(Cpu& c);
// Draws from a separate engine, so srand has no effect on it.
void rand_s(Cpu& c);
void abs(Cpu& c);

// crt_heap.cpp
void qsort(Cpu& c);
// Among equal elements it returns the first one probed, not necessarily the lowest.
void bsearch(Cpu& c);
void malloc(Cpu& c);
// The product is taken in 64 bits, so 0x10000 times 0x10000 fails with ENOMEM instead of wrapping
// to 0.
void calloc(Cpu& c);
void free(Cpu& c);
// A non-zero resize moves to a new block; if that can't be had, the old block stays valid.
void realloc(Cpu& c);
void msize(Cpu& c);
// With alignment 16 and a block at 0x1000, the result is 0x1010 and the block's address sits at
// 0x100C.
void aligned_malloc(Cpu& c);
// Reads the word before the pointer, so it takes only null or results of aligned_malloc.
void aligned_free(Cpu& c);

// printf.cpp
void stdio_common_vsprintf(Cpu& c);
void stdio_common_vswprintf(Cpu& c);
void stdio_common_vsprintf_s(Cpu& c);
void stdio_common_vswprintf_s(Cpu& c);
void stdio_common_vsnprintf_s(Cpu& c);
void stdio_common_vsnwprintf_s(Cpu& c);
void stdio_common_vfprintf(Cpu& c);
void stdio_common_vfwprintf(Cpu& c);
void printf(Cpu& c);
void sprintf(Cpu& c);

// crt_stdio.cpp
void returnZero(Cpu& c);
void acrt_iob_func(Cpu& c);

}  // namespace mh::crt
