/* No work: the start-up and exit of each build, which bench/run.sh takes from the others. */
static unsigned kernel(void) { return 0; }

#include "bench_main.h"
