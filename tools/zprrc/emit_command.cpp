/*
 * Renders the loaded program to source text in memory, then writes that text and the embedded
 * interface texts to disk. The first file that can't be written ends the run with status 1 and
 * leaves the earlier ones in place, so the summary line appears only after a complete set.
 */
#include "emit_command.h"

#include <filesystem>
#include <fstream>

#include "interface_texts.h"
#include "recompiler/emit/emitter.h"

namespace zprrctool {

namespace {

namespace fs = std::filesystem;

bool writeFile(const fs::path& path, const std::string& text) {
    std::error_code ec;
    // A failure here is not reported by itself: the stream below then fails to open, and the test
    // after close catches it.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the test flushes the buffer, so a full disk shows in the stream's state.
    f.close();
    if (f) return true;
    std::fprintf(stderr, "zprrc: can't write %s\n", path.string().c_str());
    return false;
}

}  // namespace

int writeSourceSet(const zprrc::Program& program, const std::string& outDir, const zprrc::EmitOptions& options,
                   std::FILE* report) {
    zprrc::EmitStats stats;
    const auto files = zprrc::emitSources(program, kDolFiles, kRelFileWeight, stats, options);
    const fs::path dir(outDir);
    for (const auto& [name, text] : files)
        if (!writeFile(dir / name, text)) return 1;
    for (std::size_t i = 0; i < kInterfaceTextsCount; ++i) {
        const EmbeddedFile& f = kInterfaceTexts[i];
        if (!writeFile(dir / f.path, std::string(f.contents, f.length))) return 1;
    }
    // The file count covers the generated sources, not the interface texts.
    std::fprintf(report, "zprrc: %zu files, %llu functions, %llu instructions in %s\n", files.size(),
                 static_cast<unsigned long long>(stats.functions), static_cast<unsigned long long>(stats.instructions),
                 outDir.c_str());
    return 0;
}

}  // namespace zprrctool
