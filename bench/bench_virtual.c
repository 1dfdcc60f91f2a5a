/* Calls through tables of function pointers, the shape of a C++ virtual call: a list of
   objects of four kinds, each with a table of two methods, visited over and over. */
#include "bench_data.h"
/* Gives each object a random kind and random fields, then visits all of them in order each round.
   The value read from an object enters the digest, and the digest chooses the step applied to that
   object, so neither call can be skipped or reordered. */
#define OBJECTS 256

struct Object;
struct Methods {
    int (*value)(const struct Object*);
    void (*step)(struct Object*, int);
};
struct Object {
    const struct Methods* methods;
    int a, b;
};

static int boxValue(const struct Object* o) { return o->a * o->b; }
/* The mask keeps the field in 0 to 1023 even for a negative step: 0 with d = -1 becomes 1023. */
static void boxStep(struct Object* o, int d) { o->a = (o->a + d) & 1023; }
static int rampValue(const struct Object* o) { return o->a + 3 * o->b; }
static void rampStep(struct Object* o, int d) { o->b = (o->b + d + 1) & 1023; }
static int waveValue(const struct Object* o) { return (o->a ^ o->b) - 7; }
static void waveStep(struct Object* o, int d) {
    o->a = (o->a + 5) & 1023;
    o->b = (o->b - d) & 1023;
}
static int noneValue(const struct Object* o) { return o->b; }
static void noneStep(struct Object* o, int d) { (void)o, (void)d; }

static const struct Methods kinds[4] = {
    {boxValue, boxStep}, {rampValue, rampStep}, {waveValue, waveStep}, {noneValue, noneStep}};
static PAGE_ALIGNED struct Object objects[OBJECTS];

static unsigned kernel(void) {
    unsigned state = 9;
    for (int i = 0; i < OBJECTS; ++i) {
        state = state * 1664525u + 1013904223u;
        /* The top two bits give 0 to 3, matching the four rows of kinds. */
        objects[i].methods = &kinds[state >> 30];
        objects[i].a = (int)(state >> 8) & 1023;
        objects[i].b = (int)(state >> 18) & 1023;
    }
    unsigned h = 1;
    for (int round = 0; round < 28000; ++round)
        for (int i = 0; i < OBJECTS; ++i) {
            struct Object* o = &objects[i];
            h = h * 31u + (unsigned)o->methods->value(o);
            /* Uses the digest just updated: its low two bits give a step from -1 to 2. */
            o->methods->step(o, (int)(h & 3) - 1);
        }
    return h;
}

#define KERNEL_RUNS 4
#include "bench_main.h"
