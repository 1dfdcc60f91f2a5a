// The emission mode of the command line: the generated source set of a loaded program and
// the interface texts, written into one folder that a module build compiles as it stands.
#pragma once
#include <cstdio>
#include <string>

#include "recompiler/emit/emitter.h"

namespace zprrctool {

// The launcher's split: 24 main.dol files, REL files closed at weight 60000.
inline constexpr int kDolFiles = 24;
inline constexpr zprrc::u64 kRelFileWeight = 60000;

// Writes every generated file and runtime/ctx.h, runtime/modules.h, runtime/abi.h and glue.cpp
// into outDir (created when missing), then one summary line on `report`. Returns the exit
// status: 0, or 1 after a message on standard error when a file cannot be written.
int writeSourceSet(const zprrc::Program& program, const std::string& outDir, const zprrc::EmitOptions& options,
                   std::FILE* report);

}  // namespace zprrctool
