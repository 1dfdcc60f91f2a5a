/* The paired program's driver: the same printing, with the slot pairs, GQRs and FPSCR. */
#define DIFF_PAIRED
#include "diff_driver.c"
