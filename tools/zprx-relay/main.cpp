// zprx-relay: the small UDP relay that co-op sessions meet through, for tests and for
// players who host their own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "relay_server.h"
#include "runtime/coop/relay/wire.h"

namespace {

const char kUsage[] =
    "usage: zprx-relay [--listen ADDRESS]... [--port N] [--max-clients N] [--rate N] [--expire SECONDS]\n"
    "                  [--run-for SECONDS]\n"
    "Pairs the co-op sessions that register with one room code (one hosting, one joining) and\n"
    "forwards their frames between them unchanged.\n"
    "  --listen ADDRESS   IPv4 or IPv6 address to listen on (repeatable; default 0.0.0.0 and ::)\n"
    "  --port N           UDP port (default 8901; 0 picks a free one)\n"
    "  --max-clients N    registered clients at most (default 4096)\n"
    "  --rate N           datagrams per second a client may send (default 400, bursts of twice that)\n"
    "  --expire SECONDS   forget a client silent for this long (default 30)\n"
    "  --run-for SECONDS  end after this time (default: run until stopped)\n"
    "Each socket is announced on standard output as \"listening on ADDRESS:PORT\".\n";

// Accepts text only if all of it is a number that is not negative: "0.5" passes, "30x" fails
// because parsing stops at the x, and empty text fails because nothing is parsed.
bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> listen;
    std::string port = "8901";
    relay::Limits limits;
    double runFor = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        double v = 0;
        // Null for the last argument. The chain below tests ok before it uses the value, so an
        // option without its value ends in the bad argument branch, as an unknown option does.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = value != nullptr;
        if (ok && a == "--listen") listen.push_back(value);
        else if (ok && a == "--port" && number(value, v) && v <= 65535) port = value;
        else if (ok && a == "--max-clients" && number(value, v)) limits.maxClients = static_cast<std::size_t>(v);
        else if (ok && a == "--rate" && number(value, v) && v > 0) limits.ratePerSecond = v, limits.burst = 2 * v;
        else if (ok && a == "--expire" && number(value, v)) limits.expireSeconds = v;
        else if (ok && a == "--run-for" && number(value, v)) runFor = v;
        else {
            std::fprintf(stderr, "zprx-relay: bad argument %s\n%s", a.c_str(), kUsage);
            return 2;
        }
        // Steps over the value that the option has just used; --help returns earlier and needs
        // none.
        ++i;
    }
    // By default both families, and a machine without one of them still serves the other.
    const bool defaults = listen.empty();
    if (defaults) listen = {"0.0.0.0", "::"};
    if (!platform::netStartup()) {
        std::fprintf(stderr, "zprx-relay: networking is not available\n");
        return 1;
    }

    std::vector<platform::Socket> sockets;
    for (const std::string& address : listen) {
        platform::NetAddress a;
        // Starts as no socket, so an address that doesn't resolve takes the same failure path as a
        // socket that can't be opened or bound.
        platform::Socket s = platform::kNoSocket;
        if (platform::resolveDatagram(address, port, false, a)) s = platform::openUdp(platform::isIpv6(a));
        // The order matters: binding needs a real socket, and only a bound one has the local
        // address that is announced below, which is how the port picked for --port 0 becomes
        // known. With eight sockets already open, a further address counts as a failure.
        if (s == platform::kNoSocket || !platform::bindSocket(s, a) || !platform::localAddress(s, a) || sockets.size() == 8) {
            std::fprintf(stderr, "zprx-relay: can't listen on %s port %s\n", address.c_str(), port.c_str());
            platform::closeSocket(s);
            // A default address that fails is passed over, while one the user asked for ends the
            // run.
            if (defaults) continue;
            return 1;
        }
        platform::setSocketBuffers(s, 4 << 20);   // room for bursts of many clients
        sockets.push_back(s);
        std::printf("listening on %s\n", platform::addressText(a).c_str());
    }
    // Standard output may be buffered when it goes to a pipe, and the loop below prints nothing
    // more, so a waiting reader would otherwise not see the addresses.
    std::fflush(stdout);
    if (sockets.empty()) return 1;

    relay::RelayServer server(limits);
    // The server knows a socket only by its index in this list: the index passed to handle comes
    // back here when it sends. The list must therefore keep its order while the server runs.
    const relay::SendFn send = [&](int socket, const platform::NetAddress& to, const std::uint8_t* bytes,
                                   std::size_t length) { platform::sendDatagram(sockets[socket], to, bytes, length); };
    const double start = static_cast<double>(platform::steadyNowNs()) / 1e9;
    double lastExpiry = start;
    std::uint8_t buffer[coop::kReceiveLimit];
    for (;;) {
        const int ready = platform::waitReadable(sockets.data(), sockets.size(), 100);
        // One time serves the whole batch below, so a client's allowance is refilled at most once
        // in it, at its first datagram.
        double now = static_cast<double>(platform::steadyNowNs()) / 1e9;
        if (ready >= 0) {
            platform::NetAddress from;
            // Every datagram waiting on that socket, a bounded batch at a time.
            for (int n = 0; n < 256; ++n) {
                const long got = platform::receiveDatagram(sockets[ready], buffer, sizeof buffer, from);
                // Only a negative result ends the batch; an empty datagram is still handed on. The
                // limit of 256 lets the other sockets, expiry and the end time have their turn
                // under steady traffic.
                if (got < 0) break;
                server.handle(now, ready, from, buffer, static_cast<std::size_t>(got), send);
            }
        }
        // Expiry walks through all clients, so it runs at most once a second, and a silent client
        // may stay a little longer than its limit.
        if (now - lastExpiry >= 1) {
            server.expire(now);
            lastExpiry = now;
        }
        // A runFor of 0 means no end time.
        if (runFor > 0 && now - start >= runFor) break;
    }
    for (platform::Socket s : sockets) platform::closeSocket(s);
    return 0;
}
