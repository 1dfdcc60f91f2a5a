/* The oracle natively: each line on standard output. */
#include <stdio.h>

void oracle(void (*emit)(const char* line));

static void print(const char* line) { puts(line); }

int main(void) {
    oracle(print);
    return 0;
}
