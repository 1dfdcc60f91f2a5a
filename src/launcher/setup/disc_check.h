// The first step of the setup: the chosen file must be a disc image of the game, and the
// SHA-1 of the whole image is computed while it is read, with progress and cancel.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/setup/known_digests.h"
#include "launcher/setup/step_context.h"

namespace launcher {

inline constexpr char kGameId[] = "GZRE4Q";
inline constexpr std::size_t kDiscCheckPiece = 0x800000;   // 8 MiB read and hashed at a time

// The demo disc the repository builds from its own test programs; the setup takes it only
// when asked for the demo.
inline constexpr char kDemoGameId[] = "ZPRXD0";

// The disc a setup expects: its game ID and the title that names it to the player.
struct DiscIdentity {
    std::string id = kGameId;
    std::string title = "Zephyrun (USA, GZRE4Q)";
};
DiscIdentity demoDiscIdentity();

struct DiscCheckResult {
    bool ok = false;
    std::string digest;   // SHA-1 of the whole image when ok
    std::string error;    // the sentence for the player otherwise, or kCancelledText
};

// Bytes as whole megabytes: "%.0f MB".
std::string formatMB(std::uint64_t bytes);

// A digest other than the expected one is no failure here; the log line names it.
DiscCheckResult checkDisc(const std::filesystem::path& image, const StepContext& step,
                          const std::string& expectedDigest = kKnownDiscSha1, const DiscIdentity& disc = {});

}  // namespace launcher
