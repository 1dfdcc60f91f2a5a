#include "modhost/win/crt_stdio.h"

#include "modhost/win/api.h"
#include "modhost/win/crt_handlers.h"
#include "modhost/x86/host.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kFileBlock = 32;
// A standard-stream line that never meets a newline is logged once it is this long.
constexpr size_t kLongestLine = 0x10000;

void logLine(const std::string& line) { rt::logPrintf("[%s] %s\n", host().modName.c_str(), line.c_str()); }

}  // namespace

std::map<u32, CrtStream> g_crtStreams;
u32 g_crtStdStreams[3] = {};

void crtInitStdStreams() {
    if (g_crtStdStreams[0]) return;
    const CrtStreamKind kinds[3] = {kCrtStdin, kCrtStdout, kCrtStderr};
    for (int k = 0; k < 3; ++k) {
        g_crtStdStreams[k] = host().alloc(kFileBlock);
        g_crtStreams[g_crtStdStreams[k]] = CrtStream{nullptr, kinds[k], {}, {}};
    }
}

CrtStream* crtFindStream(u32 file) {
    const auto found = g_crtStreams.find(file);
    return found == g_crtStreams.end() ? nullptr : &found->second;
}

u32 crtWriteStream(u32 file, const char* bytes, u32 n) {
    CrtStream* s = crtFindStream(file);
    if (!s) return 0;
    if (s->kind == kCrtFile) return s->host ? static_cast<u32>(std::fwrite(bytes, 1, n, s->host)) : 0;
    s->pending.append(bytes, n);
    size_t start = 0;
    for (size_t end; (end = s->pending.find('\n', start)) != std::string::npos; start = end + 1)
        logLine(s->pending.substr(start, end - start));
    s->pending.erase(0, start);
    if (s->pending.size() >= kLongestLine) {
        logLine(s->pending);
        s->pending.clear();
    }
    return n;
}

namespace crt {

void returnZero(Cpu& c) { returnCdecl(c, 0); }

void acrt_iob_func(Cpu& c) {
    crtInitStdStreams();
    const u32 index = arg(c, 1);
    returnCdecl(c, index < 3 ? g_crtStdStreams[index] : 0);
}

}  // namespace crt

}  // namespace mh
