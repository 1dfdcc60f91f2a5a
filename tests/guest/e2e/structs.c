/* Structs and arrays: copies, sorting by key, two-dimensional arrays, nested records. */
#include "guest.h"

/* Records of mixed field widths are built by value, stored in a static array and bubble-sorted by
   score through whole-struct copies, then printed field by field. A separate grid checks
   two-dimensional indexing. */
struct Item {
    unsigned short id;
    signed char delta;
    unsigned char flags;
    int score;
    struct { short x, y; } pos;
    char tag[6];
};

static struct Item items[12];
static int grid[9][7];

__attribute__((noinline)) static struct Item makeItem(unsigned* state, int i) {
    struct Item it;
    it.id = (unsigned short)(i * 37);
    it.delta = (signed char)(nextRandom(state) >> 24);
    it.flags = (unsigned char)(nextRandom(state) >> 16);
    /* The remainder is 0 to 2000, so scores run from -1000 to 1000. */
    it.score = (int)(nextRandom(state) % 2001) - 1000;
    it.pos.x = (short)(nextRandom(state) >> 20);
    it.pos.y = (short)-(short)(i * 1000);
    /* The top four bits give 0 to 15, so letters run from a to p. */
    for (int k = 0; k < 5; ++k) it.tag[k] = (char)('a' + (nextRandom(state) >> 28));
    it.tag[5] = 0;
    return it;
}

int main(void) {
    unsigned state = 99;
    for (int i = 0; i < 12; ++i) items[i] = makeItem(&state, i);
    /* After round i the largest i + 1 scores sit at the end, so the inner loop stops earlier each
       time. */
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j + 1 < 12 - i; ++j)
            if (items[j].score > items[j + 1].score) {
                struct Item t = items[j];
                items[j] = items[j + 1];
                items[j + 1] = t;
            }
    for (int i = 0; i < 12; ++i)
        OSReport("%3u %5d %4d %3u (%d,%d) %s\n", items[i].id, items[i].score, items[i].delta, items[i].flags,
                 items[i].pos.x, items[i].pos.y, items[i].tag);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 7; ++c) grid[r][c] = (r + 1) * (c - 3) + (r > 0 ? grid[r - 1][c] : 0);
    /* Each cell adds the one above, giving (c - 3) * (r + 1) * (r + 2) / 2: grid[8][6] is 3 * 45 =
       135. */
    int diag = 0;
    for (int k = 0; k < 7; ++k) diag += grid[k][k] * (k + 1);
    OSReport("grid %d %d %d\n", grid[8][6], grid[4][0], diag);
    OSResetSystem(0, 0, 0);
    return 0;
}
