// Plain-text listing of what discovery found, for tests and inspection.
#pragma once
#include <cstdio>

#include "recompiler/program.h"

namespace zprrctool {

// Per module: "module <id> <name>", then "function <entry> <end> <alias 0|1> <body> <name or ->"
// for every function in address order and "table <bcctr>: <targets...>" for every jump table
// in address order; addresses in eight hexadecimal digits.
void printListing(const zprrc::Program& program, std::FILE* out);

}  // namespace zprrctool
