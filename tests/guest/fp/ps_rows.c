/* Runs every recorded paired-single row and prints its result: two single patterns, or the
   eight bytes a quantized store wrote into a zeroed buffer. */
#include "../e2e/guest.h"

typedef struct {
    void (*run)(unsigned gqr, const unsigned* in, unsigned* out);
    const char* name;
    unsigned gqr;
    unsigned in[6];
} Row;

extern const Row ps_rows[];
extern const unsigned ps_row_count;

static int isStoreRow(const char* name) {
    const char* want = "psq_st";
    while (*name && *name == *want) ++name, ++want;
    return *name == 0 && *want == 0;
}

int main(void) {
    static unsigned out[2];
    for (unsigned i = 0; i < ps_row_count; ++i) {
        const Row* row = &ps_rows[i];
        out[0] = out[1] = 0;
        row->run(row->gqr, row->in, out);
        if (isStoreRow(row->name)) OSReport("%s %08X%08X\n", row->name, out[0], out[1]);
        else OSReport("%s %08X %08X\n", row->name, out[0], out[1]);
    }
    OSReport("%u rows\n", ps_row_count);
    OSResetSystem(0, 0, 0);
    return 0;
}
