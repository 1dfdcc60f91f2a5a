/* main.dol of the REL test: the functions the module calls and a variable it reads. */
#define EXPORT __attribute__((noinline, used))

int host_base = 7;

EXPORT int host_value(int k) { return k * 3 + host_base; }
EXPORT void host_report(const char* text, int k) { (void)text; host_base += k; }

int main(void) { return host_value(1); }
