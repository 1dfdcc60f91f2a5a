# External tools the build and the tests run: the module compiler and linker, the PowerPC
# cross toolchain for test programs and qemu-ppc as the reference machine.
find_program(ZPRX_CLANG NAMES clang-16 REQUIRED)
find_program(ZPRX_LLD NAMES ld.lld-16 REQUIRED)
find_program(ZPRX_LLVM_NM NAMES llvm-nm-16 REQUIRED)
find_program(ZPRX_PPC_GCC NAMES powerpc-linux-gnu-gcc REQUIRED)
find_program(ZPRX_PPC_AS NAMES powerpc-linux-gnu-as REQUIRED)
find_program(ZPRX_PPC_LD NAMES powerpc-linux-gnu-ld REQUIRED)
find_program(ZPRX_QEMU_PPC NAMES qemu-ppc REQUIRED)
