/* The SDK's module link as a program carries it. */
#pragma once

/* Links the REL module in place: bss comes from the caller's area. Returns 1 when linked. */
int OSLink(unsigned char* module, unsigned char* bss);

/* The prolog of a module OSLink linked. */
typedef void (*RelEntry)(void);
RelEntry relProlog(const unsigned char* module);
