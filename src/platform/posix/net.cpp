#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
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

bool resolveDatagram(const std::string& host, const std::string& port, bool ipv4Only, NetAddress& out) {
    addrinfo hints{};
    hints.ai_family = ipv4Only ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return false;
    bool ok = list->ai_addrlen <= sizeof out.bytes;
    if (ok) {
        out = {};
        std::memcpy(out.bytes, list->ai_addr, list->ai_addrlen);
        out.length = static_cast<std::uint32_t>(list->ai_addrlen);
    }
    freeaddrinfo(list);
    return ok;
}

static sa_family_t family(const NetAddress& a) {
    sockaddr_storage s{};
    std::memcpy(&s, a.bytes, std::min<std::size_t>(a.length, sizeof a.bytes));
    return a.length >= sizeof(sa_family_t) ? s.ss_family : AF_UNSPEC;
}

bool isIpv6(const NetAddress& a) { return family(a) == AF_INET6; }

bool sameAddress(const NetAddress& a, const NetAddress& b) {
    sa_family_t f = family(a);
    if (f != family(b)) return false;
    if (f == AF_INET && a.length >= sizeof(sockaddr_in) && b.length >= sizeof(sockaddr_in)) {
        sockaddr_in x, y;
        std::memcpy(&x, a.bytes, sizeof x);
        std::memcpy(&y, b.bytes, sizeof y);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (f == AF_INET6 && a.length >= sizeof(sockaddr_in6) && b.length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 x, y;
        std::memcpy(&x, a.bytes, sizeof x);
        std::memcpy(&y, b.bytes, sizeof y);
        return x.sin6_port == y.sin6_port && x.sin6_scope_id == y.sin6_scope_id &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

AddressKey addressKey(const NetAddress& a) {
    AddressKey k;
    const sa_family_t f = family(a);
    if (f == AF_INET && a.length >= sizeof(sockaddr_in)) {
        sockaddr_in x;
        std::memcpy(&x, a.bytes, sizeof x);
        k.low = x.sin_addr.s_addr;
        k.familyPort = static_cast<std::uint32_t>(f) << 16 | x.sin_port;
    } else if (f == AF_INET6 && a.length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 x;
        std::memcpy(&x, a.bytes, sizeof x);
        std::memcpy(&k.high, x.sin6_addr.s6_addr, 8);
        std::memcpy(&k.low, x.sin6_addr.s6_addr + 8, 8);
        k.scope = x.sin6_scope_id;
        k.familyPort = static_cast<std::uint32_t>(f) << 16 | x.sin6_port;
    }
    return k;
}

std::string addressText(const NetAddress& a) {
    char text[INET6_ADDRSTRLEN] = {};
    sa_family_t f = family(a);
    if (f == AF_INET && a.length >= sizeof(sockaddr_in)) {
        sockaddr_in x;
        std::memcpy(&x, a.bytes, sizeof x);
        inet_ntop(AF_INET, &x.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(x.sin_port));
    }
    if (f == AF_INET6 && a.length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 x;
        std::memcpy(&x, a.bytes, sizeof x);
        inet_ntop(AF_INET6, &x.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(x.sin6_port));
    }
    return "?";
}

Socket openUdp(bool ipv6) {
    int s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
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

bool sendDatagram(Socket s, const NetAddress& to, const void* bytes, std::size_t length) {
    ssize_t n = ::sendto(static_cast<int>(s), bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to.bytes),
                         to.length);
    return n == static_cast<ssize_t>(length);
}

int waitReadable(const Socket* sockets, std::size_t count, int timeoutMs) {
    pollfd fds[8];
    if (count > 8) count = 8;
    for (std::size_t i = 0; i < count; ++i) fds[i] = {static_cast<int>(sockets[i]), POLLIN, 0};
    if (::poll(fds, count, timeoutMs) <= 0) return -1;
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
