// Compile check: the module's side of the interface, glue included, with no standard header.
#include "../../src/runtime/module/glue.cpp"
