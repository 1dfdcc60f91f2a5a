// The chat client's local pipe against a fake server of that name: bytes both ways, and the
// server's hang-up read as the end.
#include <gtest/gtest.h>

#include <thread>

#include "common/local_pipe_server.h"
#include "platform/platform.h"

namespace {

TEST(LocalPipe, TalksToTheServerAndSeesItHangUp) {
    const std::string name = "zprx-test-ipc-" + std::to_string(platform::currentProcessId());
    zprxtest::LocalPipeServer server(name);
    std::string got;
    std::thread serve([&] {
        if (!server.accept()) return;
        got = server.read(5);
        server.write("welcome");
        server.hangUp();
    });
    const platform::Pipe p = platform::openLocalPipe(name);
    ASSERT_NE(p, platform::kNoPipe);
    EXPECT_TRUE(platform::writePipe(p, "hello", 5));
    std::string reply;
    char buffer[4];
    for (long n; (n = platform::readPipe(p, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    serve.join();
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(reply, "welcome");
    platform::closePipe(p);
    EXPECT_EQ(platform::openLocalPipe(name + "-none"), platform::kNoPipe);
}

}  // namespace
