# Random C programs from csmith (Debian's random program generator), one per fixed seed:
# each prints the checksum of its globals, and the translated run must print what qemu-ppc
# prints (twin.cmake compares them, twin_plain.cmake once more without the speed
# stages, twin_interp.cmake in the interpreter; this file is included before them). The
# programs are generated without 64-bit values and run against our own csmith.h.
find_program(ZPRX_CSMITH NAMES csmith REQUIRED)
set(ZPRX_CSMITH_SEEDS 2 3 4 5 6 7 8 9 10 12 13 16 17 18 19 20 21 22 CACHE STRING "Seeds of the random C program test")
set(csmith_dir ${CMAKE_CURRENT_LIST_DIR}/csmith)
foreach(seed ${ZPRX_CSMITH_SEEDS})
  set(c ${CMAKE_CURRENT_BINARY_DIR}/csmith/csmith_${seed}.c)
  add_custom_command(OUTPUT ${c}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/csmith
    COMMAND ${ZPRX_CSMITH} --seed ${seed} --no-longlong --max-funcs 6 --output ${c}
    COMMENT "Generating random C program ${seed}" VERBATIM)
  zprx_add_twin_program(e2e_csmith_${seed} SOURCES ${c} CFLAGS -w -I ${csmith_dir})
  list(APPEND E2E_PROGRAMS e2e_csmith_${seed})
endforeach()
