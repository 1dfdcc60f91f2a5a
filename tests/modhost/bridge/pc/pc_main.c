/* What the PC build of the test game needs besides its source: the executable never runs
   (its file is the image mods read, its symbols feed the map), so the console's report and
   reset functions are empty stand-ins and the entry point only calls main. mingw's main
   calls __main (its constructors' runner), which has nothing to run here. */
int main(void);

void __main(void) {}

void OSReport(const char* fmt, ...) { (void)fmt; }
void OSResetSystem(int reset, unsigned code, int forceMenu) { (void)reset, (void)code, (void)forceMenu; }

void pc_start(void) { main(); }
