# Floating point end to end: C programs with double and single arithmetic, conversions,
# compares and selects, built twice and compared with qemu-ppc by twin.cmake (this file is
# included before it: the folder's parts are included in name order).
set(fp_dir ${PROJECT_SOURCE_DIR}/tests/guest/fp)
foreach(prog arith convert compare)
  zprx_add_twin_program(e2e_fp_${prog} SOURCES ${fp_dir}/fp_${prog}.c)
  list(APPEND E2E_PROGRAMS e2e_fp_${prog})
endforeach()
