# A function with leaf calls that makes its frame on a stack near address 0, which qemu-ppc does
# not map: its stack-pointer test sends it into its copy on the context there. Its expected text
# is what the function computes (the same as on the usual stack); twin.cmake runs it the other
# ways too.
zprx_fp_runtime_test(e2e_low_stack EXPECTED ${PROJECT_SOURCE_DIR}/tests/guest/e2e/low_stack.expected
                     SOURCES ${PROJECT_SOURCE_DIR}/tests/guest/e2e/low_stack.c
                             ${PROJECT_SOURCE_DIR}/tests/guest/e2e/low_stack_asm.s)
