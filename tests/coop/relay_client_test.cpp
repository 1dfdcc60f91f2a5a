// Two relay clients in one process meeting through the relay on loopback, and one client
// facing a partner crafted by the harness. Client timers run on a test clock.
#include <gtest/gtest.h>

#include <cstring>

#include "fault_relay.h"
#include "runtime/coop/relay/wire.h"

namespace {

using coop::RelayState;
using coop_test::Bytes;
using coop_test::eventually;
using coop_test::FaultRelay;
using coop_test::settle;
using coop_test::TestClock;

Bytes hello(std::uint16_t version, std::string_view name) {
    Bytes b(coop::kHelloMax);
    b.resize(coop::encodeHello(b.data(), 1, name));
    b[5] = static_cast<std::uint8_t>(version >> 8);
    b[6] = static_cast<std::uint8_t>(version);
    return b;
}
Bytes frame(std::initializer_list<std::uint8_t> tail) {
    Bytes b(tail);
    const std::uint8_t magic[4] = {'Z', 'P', 'R', 'C'};
    b.insert(b.begin(), magic, magic + 4);
    return b;
}
Bytes pong(std::uint64_t stamp) {
    Bytes b(coop::kPingSize);
    coop::encodePing(b.data(), stamp);
    b[4] = 3;
    return b;
}
Bytes game(std::uint8_t type, std::uint32_t index) {
    Bytes b = frame({type});
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(index >> (8 * i)));
    return b;
}

bool isState(const coop::RelayClient& c, RelayState s) {
    return eventually([&] { return c.state() == s; });
}

// Two clients that found each other.
struct Pair {
    TestClock clock;
    FaultRelay relay;
    coop::RelayClient host{clock.fn()}, joiner{clock.fn()};
    explicit Pair(double speed = 0) : clock(speed) {}
    void start() {
        host.start(true, "ABC234", "Hana", relay.endpoint());
        joiner.start(false, "ABC234", "Jo", relay.endpoint());
    }
    bool connected() {
        return eventually([&] {
            return host.state() == RelayState::Connected && joiner.state() == RelayState::Connected;
        });
    }
    // Lets the Hello timers run out once.
    void tick(double seconds = 0.6) {
        clock.advance(seconds);
        settle();
    }
};

// One client whose partner is made of frames the harness injects.
struct Lone {
    TestClock clock;
    FaultRelay relay;
    coop::RelayClient client{clock.fn()};
    void connect() {
        client.start(true, "ABC234", "Hana", relay.endpoint());
        ASSERT_TRUE(isState(client, RelayState::WaitingForPartner));
        relay.inject(true, hello(1, "Faux"));
        ASSERT_TRUE(isState(client, RelayState::Connected));
    }
    std::vector<Bytes> sentOfType(std::uint8_t type) {
        std::vector<Bytes> out;
        for (Bytes& b : relay.sentBy(true))
            if (b.size() > 4 && b[4] == type) out.push_back(b);
        return out;
    }
    // True once the client handled every datagram injected so far: it handles them in order,
    // so the pong to a ping injected behind them says so. A fixed wait is not enough on a
    // loaded machine, where the client's one datagram a pass can fall far behind.
    bool handledAll() {
        Bytes ping(coop::kPingSize);
        coop::encodePing(ping.data(), ++pingStamp);
        relay.inject(true, ping);
        const Bytes answer = pong(pingStamp);
        return eventually([&] {
            for (const Bytes& b : relay.sentBy(true))
                if (b == answer) return true;
            return false;
        });
    }
    // Injects game messages 0 to count-1 of one type, or cycling through 200 types, in
    // batches the client's socket always holds.
    void injectGame(std::uint32_t count, int type = -1) {
        for (std::uint32_t i = 0; i < count; ++i) {
            relay.inject(true, game(static_cast<std::uint8_t>(type < 0 ? 16 + i % 200 : type), i));
            if (i % 32 == 31) {
                ASSERT_TRUE(handledAll());
            }
        }
        ASSERT_TRUE(handledAll());
    }
    // Moves the clock on and waits until the client ran a pass after it: a connected client
    // sends a ping stamped with the pass's time in its first pass more than a second after
    // its last.
    void advanceAndRun(double seconds) {
        clock.advance(seconds);
        const auto stamp = static_cast<std::uint64_t>(clock.now() * 1e6);
        ASSERT_TRUE(eventually([&] {
            for (const Bytes& b : sentOfType(2)) {
                const coop::Frame f = coop::parseFrame(b.data(), b.size());
                if (f.kind == coop::Frame::Kind::Ping && f.stamp >= stamp) return true;
            }
            return false;
        }));
    }
    std::uint64_t pingStamp = 0;
};

TEST(RelayClient, PairConnectsPingsAndCarriesMessagesBothWays) {
    Pair p;
    p.start();
    ASSERT_TRUE(p.connected()) << coop::stateName(p.host.state()) << " / " << coop::stateName(p.joiner.state());
    EXPECT_EQ(p.host.partnerName(), "Jo");
    EXPECT_EQ(p.joiner.partnerName(), "Hana");
    EXPECT_TRUE(eventually([&] { return p.host.pingMs() >= 0 && p.joiner.pingMs() >= 0; }));
    EXPECT_TRUE(p.host.isHost());
    EXPECT_EQ(p.joiner.code(), "ABC234");

    std::vector<std::uint8_t> big(coop::kMaxPayload);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    p.host.send(16, big.data(), big.size());
    std::vector<std::uint8_t> tooBig(coop::kMaxPayload + 1, 1);
    p.host.send(17, tooBig.data(), tooBig.size());
    p.host.send(18, nullptr, 0);
    std::uint8_t type = 0;
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(eventually([&] { return p.joiner.poll(type, got); }));
    EXPECT_EQ(type, 16);
    EXPECT_EQ(got, big);
    ASSERT_TRUE(eventually([&] { return p.joiner.poll(type, got); }));
    EXPECT_EQ(type, 18) << "the 1401-byte message went out";
    EXPECT_TRUE(got.empty());

    p.joiner.send(200, big.data(), big.size());
    ASSERT_TRUE(eventually([&] { return p.host.poll(type, got); }));
    EXPECT_EQ(type, 200);
    EXPECT_EQ(got, big);
    // The 1400-byte message crossed as 1405 bytes; no 1406-byte one was sent.
    bool saw1405 = false;
    for (const Bytes& b : p.relay.sentBy(true)) {
        EXPECT_LE(b.size(), 1405u);
        saw1405 |= b.size() == 1405;
    }
    EXPECT_TRUE(saw1405);
}

TEST(RelayClient, ByeSendsThePartnerBackToWaiting) {
    Pair p;
    p.start();
    ASSERT_TRUE(p.connected());
    p.joiner.stop();
    EXPECT_EQ(p.joiner.state(), RelayState::NotConnected);
    ASSERT_TRUE(isState(p.host, RelayState::WaitingForPartner));
    EXPECT_EQ(p.host.partnerName(), "");
    // Starting the joiner again finds the partner again.
    p.joiner.start(false, "ABC234", "Jo", p.relay.endpoint());
    p.tick();
    EXPECT_TRUE(p.connected());
}

TEST(RelayClient, StartOnARunningClientSaysByeFirst) {
    Pair p;
    p.start();
    ASSERT_TRUE(p.connected());
    p.host.start(true, "ABC234", "Hana2", p.relay.endpoint());
    EXPECT_TRUE(eventually([&] {
        for (const Bytes& b : p.relay.sentBy(true))
            if (b == frame({4})) return true;
        return false;
    }));
    p.tick();
    ASSERT_TRUE(p.connected());
    EXPECT_EQ(p.joiner.partnerName(), "Hana2");
}

TEST(RelayClient, SilentPartnerThenRecovery) {
    Pair p;
    p.start();
    ASSERT_TRUE(p.connected());
    p.relay.toHost = false;
    p.relay.toJoiner = false;
    settle();   // frames already on their way arrive before the clock moves on
    p.tick(10.5);
    EXPECT_TRUE(isState(p.host, RelayState::PartnerNotResponding));
    EXPECT_TRUE(isState(p.joiner, RelayState::PartnerNotResponding));
    p.relay.toHost = true;
    p.relay.toJoiner = true;
    p.tick();
    EXPECT_TRUE(p.connected());
}

// One side lost its partner's frames for a while; the other never noticed and stays
// connected, sending Pings and no Hello. The first of those Pings brings the first side back.
TEST(RelayClient, SideNotRespondingReturnsOnAnyPartnerDatagram) {
    Lone l;
    l.connect();
    l.clock.advance(10.5);
    ASSERT_TRUE(isState(l.client, RelayState::PartnerNotResponding));
    Bytes ping(coop::kPingSize);
    coop::encodePing(ping.data(), 77);
    l.relay.inject(true, ping);
    EXPECT_TRUE(isState(l.client, RelayState::Connected));
    EXPECT_EQ(l.client.partnerName(), "Faux");
}

// The Hello that answered the joiner's is lost: the joiner keeps sending Hellos, and the
// host, already connected, answers them again after the second one.
TEST(RelayClient, LostHelloAnswerIsAnsweredAgain) {
    Pair p;
    p.relay.dropHellosToHost = true;
    p.start();
    ASSERT_TRUE(isState(p.joiner, RelayState::Connected) || (p.tick(), isState(p.joiner, RelayState::Connected)));
    // The host's Hellos still arrive at the joiner; only the joiner's answers are lost.
    p.tick();
    p.tick();
    EXPECT_EQ(p.host.state(), RelayState::WaitingForPartner);
    p.relay.dropHellosToHost = false;
    for (int i = 0; i < 4 && p.host.state() != RelayState::Connected; ++i) p.tick();
    EXPECT_EQ(p.host.state(), RelayState::Connected);
    EXPECT_EQ(p.host.partnerName(), "Jo");
}

TEST(RelayClient, ConnectedSidesDoNotTradeHellosForEver) {
    Pair p;
    p.start();
    ASSERT_TRUE(p.connected());
    for (int i = 0; i < 3; ++i) p.tick();
    auto hellos = [&](bool host) {
        int n = 0;
        for (const Bytes& b : p.relay.sentBy(host)) n += b[4] == 1;
        return n;
    };
    const int before = hellos(true) + hellos(false);
    for (int i = 0; i < 3; ++i) p.tick();
    EXPECT_EQ(hellos(true) + hellos(false), before);
}

TEST(RelayClient, VersionMismatchFailsUntilTheNextRelayAnswer) {
    Lone l;
    l.client.start(true, "ABC234", "Hana", l.relay.endpoint());
    ASSERT_TRUE(isState(l.client, RelayState::WaitingForPartner));
    l.relay.inject(true, hello(2, "Newer"));
    ASSERT_TRUE(isState(l.client, RelayState::Failed));
    EXPECT_EQ(l.client.error(), "your partner has another version of the game (protocol 2, this is 1)");
    l.clock.advance(10.5);   // the registration is repeated and answered
    ASSERT_TRUE(isState(l.client, RelayState::WaitingForPartner));
    EXPECT_EQ(l.client.error(), "");
    l.relay.inject(true, hello(1, "Same"));
    EXPECT_TRUE(isState(l.client, RelayState::Connected));
    EXPECT_EQ(l.client.partnerName(), "Same");
}

TEST(RelayClient, NoServerFailsAfter15SecondsAndRecoversWhenItAnswers) {
    Lone l;
    l.relay.answering = false;
    l.client.start(true, "ABC234", "Hana", l.relay.endpoint());
    platform::NetAddress registered;
    ASSERT_TRUE(eventually([&] { return l.relay.clientAddress(true, registered); }));   // the worker runs
    l.clock.advance(14.9);
    settle();
    EXPECT_EQ(l.client.state(), RelayState::ReachingServer);
    l.clock.advance(0.2);
    ASSERT_TRUE(isState(l.client, RelayState::Failed));
    EXPECT_EQ(l.client.error(), "no answer from the server (127.0.0.1)");
    l.relay.answering = true;
    l.clock.advance(5);   // 20 s after the start; registrations still go out every second
    ASSERT_TRUE(isState(l.client, RelayState::WaitingForPartner));
    EXPECT_EQ(l.client.error(), "");
}

TEST(RelayClient, StartupFailuresSendNothing) {
    TestClock clock;
    coop::RelayClient c(clock.fn());
    c.stop();
    EXPECT_EQ(c.state(), RelayState::NotConnected);
    c.start(true, "ABC234", "Hana", {"", 8901});
    ASSERT_TRUE(isState(c, RelayState::Failed));
    EXPECT_EQ(c.error(), coop::kNoRelayText);
    c.start(false, "ABC234", "Hana", {"no-such-host.invalid", 8901});
    ASSERT_TRUE(isState(c, RelayState::Failed));
    EXPECT_EQ(c.error(), "can't find the server no-such-host.invalid");
    c.stop();
    EXPECT_EQ(c.state(), RelayState::NotConnected);
}

TEST(RelayClient, FirstPingThenSmoothed) {
    Lone l;
    l.connect();
    EXPECT_EQ(l.client.pingMs(), -1);
    ASSERT_TRUE(eventually([&] { return !l.sentOfType(2).empty(); }));
    Bytes sent = l.sentOfType(2)[0];
    coop::Frame ping = coop::parseFrame(sent.data(), coop::kPingSize);
    l.clock.advance(0.040);
    l.relay.inject(true, pong(ping.stamp));
    ASSERT_TRUE(eventually([&] { return l.client.pingMs() == 40; })) << l.client.pingMs();
    l.clock.advance(1.0);
    ASSERT_TRUE(eventually([&] { return l.sentOfType(2).size() >= 2; }));
    sent = l.sentOfType(2)[1];
    ping = coop::parseFrame(sent.data(), coop::kPingSize);
    l.clock.advance(0.080);
    l.relay.inject(true, pong(ping.stamp));
    EXPECT_TRUE(eventually([&] { return l.client.pingMs() == 50; })) << l.client.pingMs();
    // A stamp from the future gives no negative round trip.
    l.relay.inject(true, pong(ping.stamp + 10'000'000));
    settle();
    EXPECT_EQ(l.client.pingMs(), 37);
}

TEST(RelayClient, PingIsAnsweredWithItsFirst13Bytes) {
    Lone l;
    l.connect();
    Bytes ping(20, 0xEE);
    coop::encodePing(ping.data(), 0x1122334455667788ull);
    l.relay.inject(true, ping);
    Bytes expected(ping.begin(), ping.begin() + 13);
    expected[4] = 3;
    EXPECT_TRUE(eventually([&] {
        for (const Bytes& b : l.relay.sentBy(true))
            if (b == expected) return true;
        return false;
    }));
}

TEST(RelayClient, InboxHolds4096AndDropsTheRest) {
    Lone l;
    l.connect();
    l.injectGame(coop::kMaxInbox + 1);
    std::uint8_t type;
    std::vector<std::uint8_t> payload;
    std::uint32_t n = 0;
    while (l.client.poll(type, payload)) {
        ASSERT_EQ(payload.size(), 4u);
        std::uint32_t index = payload[0] | payload[1] << 8 | payload[2] << 16 | payload[3] << 24;
        ASSERT_EQ(index, n);
        ASSERT_EQ(type, 16 + n % 200);
        ++n;
    }
    EXPECT_EQ(n, coop::kMaxInbox);
}

// What keeps a connected client from taking its partner for silent: after 9 quiet seconds
// one datagram, then 2 seconds more.
TEST(RelayClient, SignsOfLife) {
    struct Case {
        const char* what;
        Bytes datagram;
        bool fullInbox;
        RelayState after;
    };
    const Case cases[] = {
        {"nothing", {}, false, RelayState::PartnerNotResponding},
        {"reserved type 5", frame({5}), false, RelayState::Connected},
        {"a Hello too short", frame({1, 0, 1, 0}), false, RelayState::Connected},
        {"a game message to a full inbox", game(16, 0), true, RelayState::Connected},
        {"the relay's answer", {'O', 'D', 'Y', 'R', 'D', 'Y'}, false, RelayState::PartnerNotResponding},
        {"no magic", {'Z', 'P', 'R', 'X', 5}, false, RelayState::PartnerNotResponding},
    };
    for (const Case& c : cases) {
        Lone l;
        l.connect();
        if (c.fullInbox) l.injectGame(coop::kMaxInbox, 17);
        l.advanceAndRun(9);
        // The datagram lies in the client's socket before the clock moves on, so the pass
        // at 11 s has handled it once its silence check ran.
        if (!c.datagram.empty()) l.relay.inject(true, c.datagram);
        l.advanceAndRun(2);
        eventually([&] { return l.client.state() == c.after; });
        settle();
        EXPECT_EQ(l.client.state(), c.after) << c.what;
        EXPECT_EQ(l.client.partnerName(), "Faux") << c.what;
        if (c.fullInbox) {
            std::uint8_t type;
            std::vector<std::uint8_t> payload;
            std::size_t n = 0;
            while (l.client.poll(type, payload)) ++n;
            EXPECT_EQ(n, coop::kMaxInbox) << "the message that found the inbox full was dropped";
        }
    }
}

TEST(RelayClient, ForeignSenderIsIgnored) {
    Lone l;
    l.connect();
    platform::NetAddress to;
    ASSERT_TRUE(l.relay.clientAddress(true, to));
    platform::Socket foreign = platform::openUdp(false);
    const Bytes bye = frame({4}), impostor = hello(1, "Mallory");
    platform::sendDatagram(foreign, to, bye.data(), bye.size());
    platform::sendDatagram(foreign, to, impostor.data(), impostor.size());
    settle();
    platform::closeSocket(foreign);
    EXPECT_EQ(l.client.state(), RelayState::Connected);
    EXPECT_EQ(l.client.partnerName(), "Faux");
    // The same Bye from the relay's address counts.
    l.relay.inject(true, bye);
    EXPECT_TRUE(isState(l.client, RelayState::WaitingForPartner));
}

TEST(RelayClient, NamesOnTheWire) {
    Lone l;
    // 23 ASCII bytes and a two-byte character: the name is cut inside it.
    const std::string name = std::string(23, 'n') + "\xC3\xA9";
    l.client.start(true, "ABC234", name, l.relay.endpoint());
    ASSERT_TRUE(isState(l.client, RelayState::WaitingForPartner));
    ASSERT_TRUE(eventually([&] { return !l.sentOfType(1).empty(); }));
    const Bytes sent = l.sentOfType(1)[0];
    coop::Frame f = coop::parseFrame(sent.data(), sent.size());
    EXPECT_EQ(std::string(f.name), name.substr(0, 24));
    EXPECT_EQ(f.version, 1);
    EXPECT_EQ(sent[7], 0) << "host's sender slot";
    const std::string longName(30, 'p');
    l.relay.inject(true, hello(1, "x"));
    ASSERT_TRUE(isState(l.client, RelayState::Connected));
    Bytes longHello = frame({1, 0, 1, 1, 30});
    longHello.insert(longHello.end(), longName.begin(), longName.end());
    l.relay.inject(true, longHello);
    EXPECT_TRUE(eventually([&] { return l.client.partnerName() == longName; }));
    // A relay answer while connected changes nothing.
    l.relay.inject(true, {'O', 'D', 'Y', 'R', 'D', 'Y'});
    settle();
    EXPECT_EQ(l.client.state(), RelayState::Connected);
}

TEST(RelayClient, SendOutsideConnectedSendsNothing) {
    Lone l;
    l.client.start(true, "ABC234", "Hana", l.relay.endpoint());
    ASSERT_TRUE(isState(l.client, RelayState::WaitingForPartner));
    std::uint8_t b[4] = {1, 2, 3, 4};
    l.client.send(16, b, 4);
    settle();
    EXPECT_TRUE(l.sentOfType(16).empty());
    l.relay.inject(true, hello(1, "Faux"));
    ASSERT_TRUE(isState(l.client, RelayState::Connected));
    l.client.send(16, b, 4);
    EXPECT_TRUE(eventually([&] { return l.sentOfType(16).size() == 1; })) << [&] {
        std::string t = coop::stateName(l.client.state());
        for (const Bytes& b : l.relay.sentBy(true)) t += " " + std::to_string(b.size() > 4 ? b[4] : 999);
        return t;
    }();
}

// Under seeded loss of a fifth of the frames, duplicates and reordering the pair still
// meets and stays connected (30 s of client time at ten times real speed).
TEST(RelayClient, LossyRelayStillConnectsAndStays) {
    Pair p(10);
    p.relay.setFaults(12345, 0.2, 0.1, 0.2);
    p.start();
    ASSERT_TRUE(p.connected());
    const double end = coop::nowSeconds() + 3;
    while (coop::nowSeconds() < end) {
        ASSERT_EQ(p.host.state(), RelayState::Connected);
        ASSERT_EQ(p.joiner.state(), RelayState::Connected);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(p.host.pingMs(), 0);
}

}  // namespace
