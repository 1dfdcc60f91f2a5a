/*
 * Identifies a disc image by its game ID, then hashes the whole file. The ID comes first, so a
 * wrong disc is refused before the long read. The read goes piece by piece, with a look at the
 * cancel before each piece and a progress report after it. Comparing the digest with the expected
 * one only chooses the words of the log line.
 */
#include "launcher/setup/disc_check.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "runtime/assets/disc_image.h"
#include "runtime/assets/sha1.h"

namespace launcher {

// Rounds to the nearest megabyte of 1048576 bytes: 8388608 gives "8 MB", 500000 gives "0 MB". The
// longest 64-bit count needs 14 digits, well within the buffer.
std::string formatMB(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / 1048576.0);
    return text;
}

DiscIdentity demoDiscIdentity() { return {kDemoGameId, std::string("the ZPRX demo disc (") + kDemoGameId + ")"}; }

DiscCheckResult checkDisc(const std::filesystem::path& image, const StepContext& step,
                          const std::string& expectedDigest, const DiscIdentity& expected) {
    DiscCheckResult result;
    auto fail = [&](std::string text) {
        result.error = std::move(text);
        return result;
    };
    step.report(0, {});
    rt::DiscImage disc;
    std::string reason;
    if (!disc.open(image, reason)) return fail("Can't read the disc image: " + reason + ".");
    std::string id = disc.gameId();
    if (id != expected.id) {
        // The sentence is shown as text: a NUL would end it, other control bytes garble it.
        for (char& c : id)
            if (c < 0x20 || c > 0x7E) c = '?';
        return fail("This disc image is " + id + ", not " + expected.title + ".");
    }

    std::ifstream in(image, std::ios::binary);
    // Stays at the largest value when the size can't be read, so the comparison after the loop
    // fails the check.
    std::uint64_t total = ~std::uint64_t(0);
    std::error_code ec;
    if (std::uintmax_t size = std::filesystem::file_size(image, ec); !ec) total = size;
    Sha1 sha;
    std::unique_ptr<char[]> buffer(new char[kDiscCheckPiece]);
    std::uint64_t done = 0;
    while (in) {
        if (step.cancelRequested()) return fail(kCancelledText);
        in.read(buffer.get(), kDiscCheckPiece);
        // The last piece is usually short and ends the stream, yet its bytes still count; only an
        // empty read leaves here.
        std::uint64_t n = std::uint64_t(in.gcount());
        if (n == 0) break;
        sha.update(buffer.get(), n);
        done += n;
        step.report(total ? float(double(done) / double(total)) : 0.0f, formatMB(done) + " of " + formatMB(total));
    }
    // A read error partway or a file that changed its length ends up here, so no digest of a
    // partial image is returned.
    if (done != total) return fail("Couldn't read the whole disc image.");

    result.digest = sha.hexDigest();
    std::string verdict = expectedDigest.empty()      ? " (no digest of the known dump is configured)"
                          : result.digest == expectedDigest ? " (the Redump dump)"
                                                            : " (not the Redump dump's " + expectedDigest + ")";
    step.logLine("disc SHA-1 " + result.digest + verdict);
    result.ok = true;
    return result;
}

}  // namespace launcher
