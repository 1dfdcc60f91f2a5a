/*
 * Connects to a Unix stream socket by name and moves bytes over it with blocking calls. The caller
 * owns the Pipe until it hands it to closePipe.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace platform {

// The folder the chat client puts its IPC sockets in, as it looks for it itself.
static std::string pipeFolder() {
    // The first variable that is set and not empty decides, even if the socket isn't in that
    // folder.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
        if (const char* v = getEnv(name); v && *v) return v;
    return "/tmp";
}

Pipe openLocalPipe(const std::string& name) {
    std::string path = pipeFolder() + "/" + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal is too long as well, because the copy below includes the terminating zero.
    if (path.size() >= sizeof addr.sun_path) return kNoPipe;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoPipe;
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(s);
        return kNoPipe;
    }
    return s;
}

bool writePipe(Pipe p, const void* bytes, std::size_t length) {
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        // A send may take only part of the bytes, so the loop goes on behind them. MSG_NOSIGNAL
        // makes a closed peer an error here instead of a SIGPIPE.
        ssize_t n = ::send(static_cast<int>(p), at, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Returns what has arrived, possibly less than capacity; 0 means the peer closed its end.
long readPipe(Pipe p, void* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::recv(static_cast<int>(p), buffer, capacity, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void closePipe(Pipe p) {
    if (p != kNoPipe) ::close(static_cast<int>(p));
}

}  // namespace platform
