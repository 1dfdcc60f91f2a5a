/*
 * Sends and receives UDP datagrams on non-blocking sockets, with addresses kept as raw sockaddr
 * bytes and a length. waitReadable picks a socket that has something to read and receiveDatagram
 * then takes one datagram from it, while sendDatagram does its own short waits. Failures come back
 * as false, -1 or kNoSocket, except in setSocketBuffers, which leaves them unreported.
 */
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Nothing to start on POSIX systems.
bool netStartup() { return true; }

Socket openUdp(bool ipv6) {
    int s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    // IPv6 only, so an IPv4 socket can hold the same port beside this one.
    if (ipv6) {
        int on = 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    return s;
}

bool bindSocket(Socket s, const NetAddress& address) {
    return ::bind(static_cast<int>(s), reinterpret_cast<const sockaddr*>(address.bytes), address.length) == 0;
}

void setSocketBuffers(Socket s, int bytes) {
    ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

bool localAddress(Socket s, NetAddress& out) {
    sockaddr_storage st{};
    socklen_t len = sizeof st;
    if (::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&st), &len) != 0 || len > sizeof out.bytes)
        return false;
    out = {};
    std::memcpy(out.bytes, &st, len);
    out.length = len;
    return true;
}

// A non-blocking socket refuses a datagram while its send buffer is full: the send waits for
// room and tries again, a few times at most kSendWaitMs each, rather than lose the datagram.
constexpr int kSendAttempts = 4, kSendWaitMs = 5;

bool sendDatagram(Socket s, const NetAddress& to, const void* bytes, std::size_t length) {
    for (int attempt = 0;; ++attempt) {
        const ssize_t n = ::sendto(static_cast<int>(s), bytes, length, MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(to.bytes), to.length);
        if (n >= 0) return n == static_cast<ssize_t>(length);
        // Attempts count from 0 to 4: a buffer that stays full gets five sends with four waits
        // between them, about 20 ms in all, before the datagram is given up.
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || attempt == kSendAttempts) return false;
        pollfd fd{static_cast<int>(s), POLLOUT, 0};
        ::poll(&fd, 1, kSendWaitMs);
    }
}

// The lowest ready index wins when several sockets are ready; a timeout and a failed poll both
// give -1.
int waitReadable(const Socket* sockets, std::size_t count, int timeoutMs) {
    pollfd fds[8];
    if (count > 8) count = 8;
    for (std::size_t i = 0; i < count; ++i) fds[i] = {static_cast<int>(sockets[i]), POLLIN, 0};
    if (::poll(fds, count, timeoutMs) <= 0) return -1;
    // POLLERR counts as ready, since the receive that follows takes the pending error off the
    // socket; left there, it would end each later poll at once.
    for (std::size_t i = 0; i < count; ++i)
        if (fds[i].revents & (POLLIN | POLLERR)) return static_cast<int>(i);
    return -1;
}

long receiveDatagram(Socket s, void* buffer, std::size_t capacity, NetAddress& from) {
    sockaddr_storage st{};
    socklen_t len = sizeof st;
    // MSG_TRUNC: the datagram's own length comes back, so one that did not fit is seen.
    ssize_t n = ::recvfrom(static_cast<int>(s), buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&st), &len);
    // With a capacity of 1200, a datagram of 1500 bytes gives n = 1500 and is dropped with -1, the
    // same answer as an empty queue.
    if (n < 0 || static_cast<std::size_t>(n) > capacity || len > sizeof from.bytes) return -1;
    from = {};
    std::memcpy(from.bytes, &st, len);
    from.length = len;
    return static_cast<long>(n);
}

void closeSocket(Socket s) {
    if (s != kNoSocket) ::close(static_cast<int>(s));
}

}  // namespace platform
