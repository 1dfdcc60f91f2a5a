/* A kernel's static data sits on pages of its own: qemu-ppc translates code again at every
   store into a page that holds code, and the programs' data follows their code. */
#pragma once
#define PAGE_ALIGNED __attribute__((aligned(4096)))
