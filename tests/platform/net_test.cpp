// UDP on loopback: a datagram sent to a socket's own address comes back whole with the
// sender's address, waiting times out without one, and one larger than the buffer is dropped.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace {

TEST(Udp, LoopbackRoundTrip) {
    ASSERT_TRUE(platform::netStartup());
    platform::NetAddress any;
    ASSERT_TRUE(platform::resolveDatagram("127.0.0.1", "0", true, any));
    const platform::Socket a = platform::openUdp(false), b = platform::openUdp(false);
    ASSERT_NE(a, platform::kNoSocket);
    ASSERT_NE(b, platform::kNoSocket);
    ASSERT_TRUE(platform::bindSocket(a, any));
    ASSERT_TRUE(platform::bindSocket(b, any));
    platform::NetAddress at, bt;
    ASSERT_TRUE(platform::localAddress(a, at));
    ASSERT_TRUE(platform::localAddress(b, bt));
    EXPECT_EQ(platform::addressText(at).rfind("127.0.0.1:", 0), 0u);

    const platform::Socket both[] = {a, b};
    EXPECT_EQ(platform::waitReadable(both, 2, 20), -1);
    ASSERT_TRUE(platform::sendDatagram(a, bt, "hello", 5));
    EXPECT_EQ(platform::waitReadable(both, 2, 2000), 1);
    char buffer[16];
    platform::NetAddress from;
    EXPECT_EQ(platform::receiveDatagram(b, buffer, sizeof buffer, from), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_TRUE(platform::sameAddress(from, at));
    EXPECT_EQ(platform::receiveDatagram(b, buffer, sizeof buffer, from), -1);   // none waiting

    const std::string big(64, 'x');
    ASSERT_TRUE(platform::sendDatagram(a, bt, big.data(), big.size()));
    ASSERT_EQ(platform::waitReadable(&b, 1, 2000), 0);
    EXPECT_EQ(platform::receiveDatagram(b, buffer, sizeof buffer, from), -1);
    ASSERT_TRUE(platform::sendDatagram(a, bt, "next", 4));
    ASSERT_EQ(platform::waitReadable(&b, 1, 2000), 0);
    EXPECT_EQ(platform::receiveDatagram(b, buffer, sizeof buffer, from), 4);   // the big one is gone
    platform::closeSocket(a);
    platform::closeSocket(b);
}

}  // namespace
