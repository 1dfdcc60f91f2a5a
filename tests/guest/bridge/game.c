/* The bridge's test game. The same source is built twice: for the GameCube (PowerPC, with
   sites.s beside it) and as the stand-in of the PC release (32-bit x86, with
   modhost/bridge/pc/sites.s). Mods write its variables and patch the instructions that the
   assembly files mark; the map joins the two builds by their symbol names. */
void OSReport(const char* fmt, ...);
void OSResetSystem(int reset, unsigned code, int forceMenu);

unsigned int g_counter = 7;
unsigned short g_table[4] = {0x1111, 0x2222, 0x3333, 0x4444};
char g_name[8] = "zephyr";
unsigned int g_copies[2];   /* a mod copies an instruction byte and an image byte here */

int site_scale(int v);      /* v * 3, in the assembly file of each machine */

int game_add(int a, int b) { return a + b; }

int main(void) {
    OSReport("counter %u\n", g_counter);
    OSReport("table %04x %04x %04x %04x\n", g_table[0], g_table[1], g_table[2], g_table[3]);
    OSReport("name %s\n", g_name);
    OSReport("copies %02x %02x\n", g_copies[0], g_copies[1]);
    OSReport("add %d scale %d\n", game_add(2, 3), site_scale(5));
    OSResetSystem(0, 0, 0);
    return 0;
}
