/* The floating-point kernel. */
#define BENCH_FLOAT
#include "kernels.h"
