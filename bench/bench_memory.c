/* The memory kernel. */
#define BENCH_MEMORY
#include "kernels.h"
