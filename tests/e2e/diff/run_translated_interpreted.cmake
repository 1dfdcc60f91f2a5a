# Runs one program translated and then with every function in the interpreter (ZPR_INTERP=all)
# and compares what the two print. Inputs: ZPRX (the program beside its module), DOL.
include(${CMAKE_CURRENT_LIST_DIR}/../scripts/zprx_run.cmake)
zprx_program_output(translated 120 ZPR_INTERP=)
zprx_program_output(interpreted 120 ZPR_INTERP=all)
expect_same_output(translated "${translated}" interpreted "${interpreted}" "in ${CMAKE_CURRENT_BINARY_DIR}")
