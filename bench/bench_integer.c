/* The integer kernel. */
#define BENCH_INTEGER
#include "kernels.h"
