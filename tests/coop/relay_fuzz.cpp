// The relay's rules and the frame reader on arbitrary datagrams from four senders: nothing
// may crash, every datagram forwarded must be the one received, and only to a sender that
// registered.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "relay_server.h"
#include "runtime/coop/relay/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::NetAddress senders[4];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 4; ++i) platform::resolveDatagram("127.0.0.1", std::to_string(5000 + i), true, senders[i]);
        ready = true;
    }
    relay::RelayServer server({.maxClients = 3, .expireSeconds = 5, .ratePerSecond = 50, .burst = 8});
    std::set<std::string> registered;
    double now = 0;
    for (std::size_t at = 0; at + 2 <= size;) {
        const int sender = data[at] & 3;
        now += (data[at] >> 2) * 0.25;   // the sender byte's high bits move the clock on
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::uint8_t* datagram = data + at + 2;
        at += 2 + length;

        coop::Frame f = coop::parseFrame(datagram, length);
        if (f.kind == coop::Frame::Kind::Hello && f.name.size() > length - 9) std::abort();
        if (f.kind == coop::Frame::Kind::Game && f.payload + f.payloadLength != datagram + length) std::abort();
        coop::Registration reg;
        if (coop::parseRegistration(datagram, length, reg)) registered.insert(platform::addressText(senders[sender]));
        server.handle(now, 0, senders[sender], datagram, length,
                      [&](int, const platform::NetAddress& to, const std::uint8_t* bytes, std::size_t n) {
                          if (coop::isRelayAnswer(bytes, n)) return;
                          if (n != length || std::memcmp(bytes, datagram, n) != 0) std::abort();
                          if (!registered.count(platform::addressText(to))) std::abort();
                      });
        server.expire(now);
    }
    return 0;
}
