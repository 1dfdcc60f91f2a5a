# The interpreter against translated code: every end-to-end program runs once more with
# ZPR_INTERP=all, every function in the interpreter, and must print exactly what its
# translated run prints (the same qemu-ppc output or expected text its translated test
# compares with). Included after twin.cmake, so every program and its module exist.
foreach(prog ${E2E_PROGRAMS})
  zprx_e2e_twin_test(NAME e2e.interp.${prog} DIR ${CMAKE_CURRENT_BINARY_DIR}/${prog} PROG ${prog} ENV ZPR_INTERP=all)
endforeach()
zprx_e2e_twin_test(NAME e2e.interp.e2e_rel DIR ${rel_bin}/run PROG e2e_rel ENV ZPR_INTERP=all)
zprx_e2e_paired_tests(PREFIX e2e.interp. ENV ZPR_INTERP=all)
# Small leaves in the interpreter, their callers translated: the callers hold the leaves' words,
# and the override flag takes each call the real way, into the interpreter.
zprx_e2e_twin_test(NAME e2e.interp_leaves.e2e_arith DIR ${CMAKE_CURRENT_BINARY_DIR}/e2e_arith PROG e2e_arith
                   ENV ZPR_INTERP=80003100)
zprx_e2e_twin_test(NAME e2e.interp_leaves.e2e_bits DIR ${CMAKE_CURRENT_BINARY_DIR}/e2e_bits PROG e2e_bits
                   ENV ZPR_INTERP=80003100-80003198)
# Functions reached through pointers in the interpreter, their callers translated, with the calls
# by internal entries (which compare an indirect call's target with the likely ones) and without
# (twin_plain.cmake's module): each call through a pointer takes the override flag of its target.
zprx_e2e_twin_test(NAME e2e.interp_pointed.e2e_funcptr DIR ${CMAKE_CURRENT_BINARY_DIR}/e2e_funcptr PROG e2e_funcptr
                   ENV ZPR_INTERP=80003100-80003150,80003194)
zprx_e2e_twin_test(NAME e2e.interp_pointed.slowcalls.e2e_funcptr DIR ${CMAKE_CURRENT_BINARY_DIR}/slowcalls/e2e_funcptr
                   PROG e2e_funcptr ENV ZPR_INTERP=80003100-80003150,80003194)
