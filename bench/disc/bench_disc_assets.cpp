// Speed of the disc check's pieces, not a test: SHA-1 over a large file against sha1sum on the
// same file, and PRS unpacking in megabytes of output a second.
//   bench_disc_assets [FOLDER] [MIB]   (the file of MIB MiB, default 1024, is made in FOLDER)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "common/elf32.h"
#include "launcher/setup/disc_check.h"
#include "mkdisc/disc_writer.h"
#include "mkprs/prs_encoder.h"
#include "runtime/assets/prs.h"
#include "runtime/assets/sha1.h"
#include "runtime/assets/sha1_blocks.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A disc image of the game's ID, filled to its size with pseudo-random bytes (no holes, so the
// file is read from the page cache as a real image would be after the first pass).
void makeImage(const fs::path& path, std::uint64_t size) {
    fixture::DiscContent c;
    c.id = launcher::kGameId;
    c.dol.assign(256, 0);
    std::vector<std::uint8_t> image;
    std::string error;
    fixture::buildDiscImage(c, image, error);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::vector<std::uint64_t> block(1 << 17);
    std::mt19937_64 rng(1);
    for (std::uint64_t at = image.size(); at < size;) {
        for (auto& w : block) w = rng();
        std::size_t n = std::size_t(std::min<std::uint64_t>(size - at, block.size() * 8));
        std::fwrite(block.data(), 1, n, f);
        at += n;
    }
    std::fclose(f);
}

void benchSha1(const fs::path& folder, std::uint64_t mib) {
    fs::path image = folder / "zprx-bench-disc.iso";
    std::uint64_t size = mib << 20;
    makeImage(image, size);
    double mb = double(size) / 1e6;

    // Hashing alone, from memory, with each compression function.
    std::vector<std::uint8_t> piece(launcher::kDiscCheckPiece, 0xA5);
    for (auto [name, fn] : {std::pair{"portable", launcher::Sha1BlocksFn(launcher::sha1BlocksPortable)},
                            std::pair{"SHA extensions", launcher::sha1BlocksAccelerated()}}) {
        if (!fn) continue;
        std::uint32_t state[5] = {};
        auto t = Clock::now();
        for (int i = 0; i < 32; ++i) fn(state, piece.data(), piece.size() / 64);
        std::printf("SHA-1 %-15s from memory: %7.0f MB/s\n", name, 32 * double(piece.size()) / 1e6 / secondsSince(t));
    }

    // The whole disc check and sha1sum on the same file, each run twice (the second from cache).
    for (int pass = 0; pass < 2; ++pass) {
        launcher::StepContext step;
        auto t = Clock::now();
        launcher::DiscCheckResult r = launcher::checkDisc(image, step, "");
        double ours = secondsSince(t);
        t = Clock::now();
        std::string cmd = "sha1sum '" + image.string() + "' >/dev/null";
        int status = std::system(cmd.c_str());
        double theirs = secondsSince(t);
        std::printf("pass %d: disc check %.2f s (%.0f MB/s)%s, sha1sum %.2f s (%.0f MB/s)%s\n", pass + 1, ours,
                    mb / ours, r.ok ? "" : " FAILED", theirs, mb / theirs, status == 0 ? "" : " FAILED");
    }
    fs::remove(image);
}

void benchPrs() {
    // Game-like data: big-endian words of code and tables with local repeats, and text.
    std::vector<std::uint8_t> plain;
    std::mt19937 rng(5);
    while (plain.size() < (32u << 20)) {
        if (rng() % 4 == 0) {
            for (char c : std::string("stage_") + std::to_string(rng() % 500) + "_texture.gvr ") plain.push_back(std::uint8_t(c));
        } else {
            std::uint32_t w = 0x38000000 | (rng() % 64) << 21 | (rng() % 16);
            for (int k = 0; k < 4; ++k) plain.push_back(std::uint8_t(w >> (24 - 8 * k)));
        }
    }
    std::vector<std::uint8_t> packed = fixture::prsCompress(plain);
    std::vector<std::uint8_t> out;
    int runs = 5;
    auto t = Clock::now();
    for (int i = 0; i < runs; ++i) out = rt::prsDecompress(packed);
    double s = secondsSince(t);
    std::printf("PRS unpacking: %.1f MiB from %.1f MiB, %.0f MB/s of output%s\n", double(plain.size()) / 1048576,
                double(packed.size()) / 1048576, runs * double(out.size()) / 1e6 / s, out == plain ? "" : " WRONG");
}

}  // namespace

int main(int argc, char** argv) {
    fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    benchSha1(folder, mib);
    benchPrs();
    return 0;
}
