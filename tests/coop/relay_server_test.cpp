// The relay's rules on made-up addresses and times: pairing by room, unchanged forwarding,
// nothing for or to an address that did not register, expiry and the caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay_server.h"
#include "runtime/coop/relay/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sent {
    int socket;
    std::string to;
    Bytes bytes;
};

struct Harness {
    relay::RelayServer server;
    std::vector<Sent> sent;
    double now = 100;
    explicit Harness(relay::Limits limits = {}) : server(limits) {}

    static platform::NetAddress addr(const std::string& host, int port) {
        platform::NetAddress a;
        EXPECT_TRUE(platform::resolveDatagram(host, std::to_string(port), false, a));
        return a;
    }
    void from(const platform::NetAddress& a, const Bytes& b, int socket = 0) {
        server.handle(now, socket, a, b.data(), b.size(),
                      [&](int s, const platform::NetAddress& to, const std::uint8_t* p, std::size_t n) {
                          sent.push_back({s, platform::addressText(to), Bytes(p, p + n)});
                      });
    }
    void reg(const platform::NetAddress& a, bool host, const std::string& code, int socket = 0) {
        std::string text = coop::registrationText(host, code);
        from(a, Bytes(text.begin(), text.end()), socket);
    }
    std::vector<Sent> take() { return std::exchange(sent, {}); }
};

const Bytes kAnswer = {'O', 'D', 'Y', 'R', 'D', 'Y'};
const Bytes kFrame = {'Z', 'P', 'R', 'C', 16, 1, 2, 3};

TEST(RelayServer, PairsByRoomAndForwardsUnchanged) {
    Harness h;
    auto a = Harness::addr("127.0.0.1", 5000), b = Harness::addr("::1", 5001), c = Harness::addr("127.0.0.1", 5002);
    h.reg(a, true, "ABC234");
    h.reg(b, false, "ABC234", 1);
    h.reg(c, false, "XYZ789");
    auto s = h.take();
    ASSERT_EQ(s.size(), 3u);
    for (const Sent& x : s) EXPECT_EQ(x.bytes, kAnswer);
    EXPECT_EQ(s[1].to, "[::1]:5001");
    EXPECT_EQ(s[1].socket, 1);

    h.from(a, kFrame);
    s = h.take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].to, "[::1]:5001");
    EXPECT_EQ(s[0].socket, 1) << "leaves by the socket the partner registered through";
    EXPECT_EQ(s[0].bytes, kFrame);
    // Any bytes, even ones that are no frame, go to the partner as they came.
    const Bytes odd = {1, 2};
    h.from(b, odd, 1);
    s = h.take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].to, "127.0.0.1:5000");
    EXPECT_EQ(s[0].bytes, odd);
    // A client without a partner is heard but nothing goes anywhere.
    h.from(c, kFrame);
    EXPECT_TRUE(h.take().empty());
}

TEST(RelayServer, NothingFromOrToAnUnregisteredAddress) {
    Harness h;
    auto a = Harness::addr("127.0.0.1", 5000), stranger = Harness::addr("127.0.0.1", 6000);
    h.reg(a, true, "ABC234");
    h.take();
    h.from(stranger, kFrame);
    EXPECT_TRUE(h.take().empty());
    // A datagram larger than a client reads is dropped.
    auto b = Harness::addr("127.0.0.1", 5001);
    h.reg(b, false, "ABC234");
    h.take();
    h.from(a, Bytes(coop::kReceiveLimit + 1, 'Z'));
    EXPECT_TRUE(h.take().empty());
    h.from(a, Bytes(coop::kReceiveLimit, 'Z'));
    EXPECT_EQ(h.take().size(), 1u);
}

TEST(RelayServer, NewestRegistrationOfARoleWins) {
    Harness h;
    auto a = Harness::addr("127.0.0.1", 5000), b = Harness::addr("127.0.0.1", 5001),
         a2 = Harness::addr("127.0.0.1", 5002);
    h.reg(a, true, "ABC234");
    h.reg(b, false, "ABC234");
    h.reg(a2, true, "ABC234");   // the host started again from another port
    h.take();
    h.from(b, kFrame);
    auto s = h.take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].to, "127.0.0.1:5002");
    h.from(a, kFrame);   // the old one is forgotten
    EXPECT_TRUE(h.take().empty());
    EXPECT_EQ(h.server.clients(), 2u);
    // A client that registers for another room leaves the first.
    h.reg(b, false, "XYZ789");
    h.take();
    h.from(a2, kFrame);
    EXPECT_TRUE(h.take().empty());
}

TEST(RelayServer, SilentClientsExpire) {
    Harness h({.expireSeconds = 30});
    auto a = Harness::addr("127.0.0.1", 5000), b = Harness::addr("127.0.0.1", 5001);
    h.reg(a, true, "ABC234");
    h.reg(b, false, "ABC234");
    h.now += 20;
    h.from(a, kFrame);   // a speaks, b stays silent
    h.take();
    h.now += 15;
    h.server.expire(h.now);
    EXPECT_EQ(h.server.clients(), 1u);
    h.from(a, kFrame);
    EXPECT_TRUE(h.take().empty()) << "b expired";
    h.from(b, kFrame);
    EXPECT_TRUE(h.take().empty()) << "b must register again";
}

TEST(RelayServer, CapsClientsAndRates) {
    Harness h({.maxClients = 2, .expireSeconds = 30, .ratePerSecond = 10, .burst = 5});
    auto a = Harness::addr("127.0.0.1", 5000), b = Harness::addr("127.0.0.1", 5001),
         c = Harness::addr("127.0.0.1", 5002);
    h.reg(a, true, "ABC234");
    h.reg(b, false, "ABC234");
    h.reg(c, true, "XYZ789");
    EXPECT_EQ(h.take().size(), 2u) << "the third client gets no answer";
    EXPECT_EQ(h.server.clients(), 2u);
    for (int i = 0; i < 20; ++i) h.from(a, kFrame);
    EXPECT_EQ(h.take().size(), 5u) << "a burst of five";
    h.now += 0.5;   // five more tokens
    for (int i = 0; i < 20; ++i) h.from(a, kFrame);
    EXPECT_EQ(h.take().size(), 5u);
}

}  // namespace
