/* The smallest DLL: an entry that accepts every call. */
int __stdcall DllMain(void* base, unsigned reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    return 1;
}
