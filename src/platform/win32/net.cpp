// UDP sockets over Winsock 2.2.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include "platform/win32/win32.h"

#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {
SOCKET sock(Socket s) { return static_cast<SOCKET>(s); }
}  // namespace

// Once per process; the first result, failure included, stands. Winsock is never shut down.
bool netStartup() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

Socket openUdp(bool ipv6) {
    if (!netStartup()) return kNoSocket;
    SOCKET s = WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return kNoSocket;
    u_long nonBlocking = 1;
    // A datagram to a closed port would make the next receive fail with a reset: not here.
    BOOL reportResets = FALSE;
    DWORD bytes = 0;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
        WSAIoctl(s, SIO_UDP_CONNRESET, &reportResets, sizeof reportResets, nullptr, 0, &bytes, nullptr, nullptr) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    if (ipv6) {
        DWORD on = 1;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    return static_cast<Socket>(s);
}

bool bindSocket(Socket s, const NetAddress& address) {
    return ::bind(sock(s), reinterpret_cast<const sockaddr*>(address.bytes), static_cast<int>(address.length)) == 0;
}

void setSocketBuffers(Socket s, int bytes) {
    setsockopt(sock(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
    setsockopt(sock(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

bool localAddress(Socket s, NetAddress& out) {
    sockaddr_storage st{};
    int len = sizeof st;
    if (getsockname(sock(s), reinterpret_cast<sockaddr*>(&st), &len) != 0 || len <= 0 ||
        static_cast<std::size_t>(len) > sizeof out.bytes)
        return false;
    out = {};
    std::memcpy(out.bytes, &st, static_cast<std::size_t>(len));
    out.length = static_cast<std::uint32_t>(len);
    return true;
}

// A non-blocking socket can refuse a datagram for a moment (wine does so while another
// thread waits on the socket): the send waits for room and tries again, a few times at most
// kSendWaitMs each, rather than lose the datagram.
constexpr int kSendAttempts = 4, kSendWaitMs = 5;

bool sendDatagram(Socket s, const NetAddress& to, const void* bytes, std::size_t length) {
    if (length > 0x7FFFFFFF) return false;
    for (int attempt = 0;; ++attempt) {
        const int n = sendto(sock(s), static_cast<const char*>(bytes), static_cast<int>(length), 0,
                             reinterpret_cast<const sockaddr*>(to.bytes), static_cast<int>(to.length));
        if (n >= 0) return n == static_cast<int>(length);
        if (WSAGetLastError() != WSAEWOULDBLOCK || attempt == kSendAttempts) return false;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(sock(s), &writable);
        timeval timeout{0, kSendWaitMs * 1000};
        if (select(0, nullptr, &writable, nullptr, &timeout) < 0) return false;
    }
}

int waitReadable(const Socket* sockets, std::size_t count, int timeoutMs) {
    if (count > 8) count = 8;
    fd_set readable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    for (std::size_t i = 0; i < count; ++i) {
        FD_SET(sock(sockets[i]), &readable);
        FD_SET(sock(sockets[i]), &failed);
    }
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (count == 0 || select(0, &readable, nullptr, &failed, timeoutMs < 0 ? nullptr : &timeout) <= 0) {
        if (count == 0 && timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
        return -1;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (FD_ISSET(sock(sockets[i]), &readable) || FD_ISSET(sock(sockets[i]), &failed)) return static_cast<int>(i);
    return -1;
}

long receiveDatagram(Socket s, void* buffer, std::size_t capacity, NetAddress& from) {
    sockaddr_storage st{};
    int len = sizeof st;
    // A datagram larger than the buffer fails with WSAEMSGSIZE, and its rest is dropped.
    const int n = recvfrom(sock(s), static_cast<char*>(buffer), static_cast<int>(capacity < 0x7FFFFFFF ? capacity : 0x7FFFFFFF),
                           0, reinterpret_cast<sockaddr*>(&st), &len);
    if (n < 0 || len <= 0 || static_cast<std::size_t>(len) > sizeof from.bytes) return -1;
    from = {};
    std::memcpy(from.bytes, &st, static_cast<std::size_t>(len));
    from.length = static_cast<std::uint32_t>(len);
    return n;
}

void closeSocket(Socket s) {
    if (s != kNoSocket) closesocket(sock(s));
}

}  // namespace platform
