/* The branchy kernel. */
#define BENCH_BRANCHY
#include "kernels.h"
