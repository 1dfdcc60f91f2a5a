// The relay link's bytes: every encoder against its exact bytes, every parse rule against a
// crafted datagram, and the room-code rules.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/coop/relay/relay_client.h"
#include "runtime/coop/relay/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A literal converted to string_view ends at its first zero byte, so frames that contain zeros are
// built with cat and a byte list instead.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Takes its first argument by value, so a prefix such as the magic can be reused for many
// datagrams.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The text has no terminator or padding: 7 bytes for the first word and its space, 5 for the role
// and its space, 11 for the room, 23 in all.
TEST(CoopWire, RegistrationsAreByteExact) {
    EXPECT_EQ(coop::registrationText(false, "ABC234"), "ODYNPU JOIN ZPRX-ABC234");
    EXPECT_EQ(coop::registrationText(false, "ABC234").size(), 23u);
    EXPECT_EQ(coop::registrationText(true, "XYZ789"), "ODYNPU HOST ZPRX-XYZ789");

    coop::Registration r;
    Bytes join = bytes("ODYNPU JOIN ZPRX-ABC234");
    ASSERT_TRUE(coop::parseRegistration(join.data(), join.size(), r));
    EXPECT_FALSE(r.host);
    EXPECT_EQ(r.room, "ZPRX-ABC234");
    // One broken rule each: an empty room, an unknown role, a lower-case first word, a space
    // inside the room, and a control byte in the room.
    for (std::string_view bad : {"ODYNPU JOIN ", "ODYNPU PEER ZPRX-A", "odynpu HOST ZPRX-A", "ODYNPU HOST ZP X",
                                 "ODYNPU HOST ZPRX-\x01"}) {
        Bytes b = bytes(bad);
        EXPECT_FALSE(coop::parseRegistration(b.data(), b.size(), r)) << bad;
    }
    // Every character here is acceptable, so only the length, one byte over the limit, can cause
    // the refusal.
    Bytes longRoom = cat(bytes("ODYNPU HOST "), Bytes(coop::kMaxRoomBytes + 1, 'A'));
    EXPECT_FALSE(coop::parseRegistration(longRoom.data(), longRoom.size(), r));
}

TEST(CoopWire, RelayAnswerIsExactlySixBytes) {
    // The longer datagram begins with the full answer, so comparing only the first six bytes would
    // wrongly accept it.
    Bytes answer = bytes("ODYRDY"), longer = bytes("ODYRDYX"), other = bytes("ODYRDX");
    EXPECT_TRUE(coop::isRelayAnswer(answer.data(), answer.size()));
    EXPECT_FALSE(coop::isRelayAnswer(longer.data(), longer.size()));
    EXPECT_FALSE(coop::isRelayAnswer(other.data(), other.size()));
    // Neither the answer nor a partner frame.
    EXPECT_EQ(coop::parseFrame(longer.data(), longer.size()).kind, coop::Frame::Kind::NotAFrame);
}

// A hello is the 4-byte magic, the kind, the version with its high byte first, one byte for the
// second argument, the name's length and the name. The 30-letter name is cut to 24, giving 9 + 24
// = 33 bytes, and the length byte holds the cut length.
TEST(CoopWire, EncodersWriteTheFrames) {
    std::uint8_t out[coop::kMaxFrame];
    std::size_t n = coop::encodeHello(out, 1, "Ann");
    EXPECT_EQ(Bytes(out, out + n), cat(bytes("ZPRC"), {1, 0x00, 0x01, 1, 3, 'A', 'n', 'n'}));
    n = coop::encodeHello(out, 0, std::string(30, 'n'));
    EXPECT_EQ(n, 33u);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[8], 24);
    // The stamp goes low byte first, the opposite of the version in a hello, so the two must not
    // share one byte order.
    n = coop::encodePing(out, 0x0102030405060708ull);
    EXPECT_EQ(Bytes(out, out + n), cat(bytes("ZPRC"), {2, 8, 7, 6, 5, 4, 3, 2, 1}));
    n = coop::encodeBye(out);
    EXPECT_EQ(Bytes(out, out + n), cat(bytes("ZPRC"), {4}));
    const std::uint8_t payload[3] = {9, 8, 7};
    n = coop::encodeGameMessage(out, 23, payload, 3);
    EXPECT_EQ(Bytes(out, out + n), cat(bytes("ZPRC"), {23, 9, 8, 7}));
    // A game message has no length field; the datagram's size gives it. The largest is 5 bytes of
    // magic and kind plus 1400 of payload.
    std::vector<std::uint8_t> big(coop::kMaxPayload, 0x5A);
    EXPECT_EQ(coop::encodeGameMessage(out, 16, big.data(), big.size()), 1405u);
}

// Fields that a kind does not carry are expected to be zero or empty, so every case checks every
// field and a stale or stray value shows up.
struct ParseCase {
    const char* what;
    Bytes datagram;
    coop::Frame::Kind kind;
    std::uint16_t version;
    std::string name;
    std::uint64_t stamp;
    std::size_t payload;
};

TEST(CoopWire, ParsesEachKindAndLengthRule) {
    using K = coop::Frame::Kind;
    const Bytes magic = bytes("ZPRC");
    // A frame needs 5 bytes, a hello 9 and a ping 13; with the right magic but too few bytes for
    // its kind it is Other, not NotAFrame. A name length beyond the datagram is cut to what
    // arrived: 30 claimed with 4 present gives "abcd". Kinds from 16 up are game messages, even
    // when empty.
    const ParseCase cases[] = {
        {"too short", bytes("ZPRC"), K::NotAFrame, 0, "", 0, 0},
        {"other magic", bytes("ZPRD\x01"), K::NotAFrame, 0, "", 0, 0},
        {"hello", cat(magic, {1, 0, 1, 0, 3, 'B', 'o', 'b'}), K::Hello, 1, "Bob", 0, 0},
        {"hello, length 30 with 4 bytes", cat(magic, {1, 0, 1, 1, 30, 'a', 'b', 'c', 'd'}), K::Hello, 1, "abcd", 0, 0},
        {"hello, version bytes 01 00", cat(magic, {1, 1, 0, 0, 0}), K::Hello, 256, "", 0, 0},
        {"hello of 8 bytes", cat(magic, {1, 0, 1, 0}), K::Other, 0, "", 0, 0},
        {"ping", cat(magic, {2, 1, 0, 0, 0, 0, 0, 0, 0x80}), K::Ping, 0, "", 0x8000000000000001ull, 0},
        {"ping of 12 bytes", cat(magic, {2, 1, 0, 0, 0, 0, 0, 0}), K::Other, 0, "", 0, 0},
        {"pong", cat(magic, {3, 40, 0, 0, 0, 0, 0, 0, 0}), K::Pong, 0, "", 40, 0},
        {"bye", cat(magic, {4}), K::Bye, 0, "", 0, 0},
        {"bye with bytes after it", cat(magic, {4, 1, 2}), K::Bye, 0, "", 0, 0},
        {"reserved 0", cat(magic, {0}), K::Other, 0, "", 0, 0},
        {"reserved 5", cat(magic, {5}), K::Other, 0, "", 0, 0},
        {"reserved 15", cat(magic, {15, 1}), K::Other, 0, "", 0, 0},
        {"empty game message", cat(magic, {16}), K::Game, 0, "", 0, 0},
        {"game message 255", cat(magic, {255, 1, 2, 3}), K::Game, 0, "", 0, 3},
    };
    for (const ParseCase& c : cases) {
        coop::Frame f = coop::parseFrame(c.datagram.data(), c.datagram.size());
        EXPECT_EQ(f.kind, c.kind) << c.what;
        EXPECT_EQ(f.version, c.version) << c.what;
        EXPECT_EQ(std::string(f.name), c.name) << c.what;
        EXPECT_EQ(f.stamp, c.stamp) << c.what;
        EXPECT_EQ(f.payloadLength, c.payload) << c.what;
        // The payload points into the datagram, just past the magic and kind, so the datagram must
        // outlive the frame. For an empty payload the pointer is not checked.
        if (c.payload) {
            EXPECT_EQ(f.payload, c.datagram.data() + 5) << c.what;
        }
    }
}

// 256 has a zero low byte, so a version cut to one byte would print as 0 here.
TEST(CoopWire, VersionErrorNamesBothVersions) {
    EXPECT_EQ(coop::versionErrorText(2), "your partner has another version of the game (protocol 2, this is 1)");
    EXPECT_EQ(coop::versionErrorText(256), "your partner has another version of the game (protocol 256, this is 1)");
}

// Case, spaces, tabs and dashes do not matter, and a leading ZPRX is dropped. Six characters must
// remain, none of them I, O, 0 or 1; anything else gives an empty string, which callers can take
// as a refusal.
TEST(CoopCodes, NormalizeTable) {
    const std::pair<const char*, const char*> cases[] = {
        {" abc-234 ", "ABC234"}, {"zprx-abc234", "ABC234"}, {"ZPRXABC234", "ABC234"}, {"\tA B C 2 3 4", "ABC234"},
        {"ABC2340", ""},         {"ABI234", ""},            {"ABO234", ""},          {"AB0234", ""},
        {"AB1234", ""},          {"ZPRX", ""},              {"", ""},                {"ABC", ""},
        {"ZPRX-ABI234", ""},     {"XPRXABC234", ""},        {"ABC23\xC3\x84", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(coop::normalizeCode(in), out) << '"' << in << '"';
}

// A new code must pass normalizeCode unchanged, so a player can type it back exactly as shown.
// More than 190 distinct codes in 200 allows up to nine chance repeats without failing the test.
TEST(CoopCodes, NewCodesAreValidAndVary) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string code = coop::newCode();
        ASSERT_EQ(code.size(), 6u);
        EXPECT_EQ(coop::normalizeCode(code), code);
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 190u);
}

TEST(CoopCodes, StateNames) {
    EXPECT_STREQ(coop::stateName(coop::RelayState::NotConnected), "Not connected");
    EXPECT_STREQ(coop::stateName(coop::RelayState::WaitingForPartner), "Waiting for your partner");
    EXPECT_STREQ(coop::stateName(coop::RelayState::PartnerNotResponding), "Partner not responding");
    // Plain numbers probe the edges: 5 is the last named state, and values on either side of the
    // range give an empty string rather than null.
    EXPECT_STREQ(coop::stateName(5), "Failed");
    EXPECT_STREQ(coop::stateName(6), "");
    EXPECT_STREQ(coop::stateName(-1), "");
}

}  // namespace
