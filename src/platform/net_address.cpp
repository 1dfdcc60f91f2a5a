// Socket addresses of either family, the same on both systems' socket interfaces.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
using sa_family_t = ADDRESS_FAMILY;
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace platform {

bool resolveDatagram(const std::string& host, const std::string& port, bool ipv4Only, NetAddress& out) {
    addrinfo hints{};
    hints.ai_family = ipv4Only ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    // getaddrinfo hands out a list only on success, so this early return has nothing to free.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return false;
    // An address too long for the 28 bytes is refused rather than cut; a sockaddr_in6 just fits.
    // From here on every path must reach freeaddrinfo.
    bool ok = list->ai_addrlen <= sizeof out.bytes;
    if (ok) {
        // Clearing first leaves no bytes of an earlier, longer address behind a shorter one. On
        // failure the caller's address stays as it was.
        out = {};
        std::memcpy(out.bytes, list->ai_addr, list->ai_addrlen);
        out.length = static_cast<std::uint32_t>(list->ai_addrlen);
    }
    freeaddrinfo(list);
    return ok;
}

// Copying into a sockaddr_storage avoids reading the unaligned byte array through a socket type.
// The copy is capped at the array's size whatever length says, and a length too short to hold a
// family gives AF_UNSPEC.
static sa_family_t family(const NetAddress& a) {
    sockaddr_storage s{};
    std::memcpy(&s, a.bytes, std::min<std::size_t>(a.length, sizeof a.bytes));
    return a.length >= sizeof(sa_family_t) ? s.ss_family : AF_UNSPEC;
}

bool isIpv6(const NetAddress& a) { return family(a) == AF_INET6; }

// Fields are compared one by one, so padding and the IPv6 flow label don't matter. An address that
// is too short or of another family equals nothing, not even itself.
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
        // The scope tells apart equal link-local addresses reached through different interfaces.
        return x.sin6_port == y.sin6_port && x.sin6_scope_id == y.sin6_scope_id &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

// Address and port stay in network byte order, so the key serves for equality, not for showing
// numbers. With AF_INET as 2, port 5 on a little-endian host is stored as 0x0500 and familyPort
// becomes 0x00020500.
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
    // The IPv6 length has room for the longest text of either family and its terminator.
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
        // The brackets keep the port's colon apart from those of the address. The scope is left
        // out, so addresses that differ only there give the same text.
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(x.sin6_port));
    }
    return "?";
}

}  // namespace platform
