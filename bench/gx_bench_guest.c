/* The guest side of bench_gx: a GX command stream stored to the write-gather pipe a word at
   a time, as a game's GX code does (the pipe's address in a register, one store a word);
   bench_gx runs pipeWords recompiled, in the runtime. */
#define PIPE 0xCC008000u

__attribute__((noinline, used)) void pipeWords(const unsigned* words, unsigned count) {
    volatile unsigned* pipe = (volatile unsigned*)PIPE;
    for (unsigned i = 0; i < count; ++i) *pipe = words[i];
}

int main(void) { return 0; }
