/* What the PC build of the test game needs besides its source: the executable never runs
   (its file is the image mods read, its symbols feed the map), so the console's report and
   reset functions are empty stand-ins and the entry point only calls main. mingw's main
   calls __main (its constructors' runner), which has nothing to run here. The PC release
   has the REL module's code in the executable: it carries no module to link. */
#include "../../../guest/rel/os_link.h"

int main(void);

unsigned char relBlob[1], relBlobEnd[1];
unsigned int stage_value = 11;   /* the module's variable */

void __main(void) {}

void OSReport(const char* fmt, ...) { (void)fmt; }
void OSResetSystem(int reset, unsigned code, int forceMenu) { (void)reset, (void)code, (void)forceMenu; }

int OSLink(unsigned char* module, unsigned char* bss) { return (void)module, (void)bss, 0; }
RelEntry relProlog(const unsigned char* module) { return (void)module, (RelEntry)0; }

void pc_start(void) { main(); }
