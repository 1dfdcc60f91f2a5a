// Two headless runtimes running a recompiled program, one hosting and one joining through
// the relay on loopback: each log shows the partner connected and a measured ping.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "common/read_file.h"
#include "common/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using cooptest::Child;
using cooptest::waitFor;

TEST(CoopTwoRuntimes, HostAndJoinerConnectAndPing) {
    const zprxtest::TemporaryFolder folder("zprx-two");
    const fs::path& dir = folder.path();
    // Port 0 lets the system pick a free port, so the number is known only from the relay's log.
    // The wait must come before listeningPort reads that log, and a failed wait ends the test
    // because both games' settings need the port.
    Child relay({ZPRX_RELAY, "--listen", "127.0.0.1", "--port", "0", "--run-for", "30"}, dir, dir / "relay.txt");
    ASSERT_TRUE(waitFor(dir / "relay.txt", {"listening on 127.0.0.1:"}, 5));
    const std::string port = cooptest::listeningPort(dir / "relay.txt");

    const fs::path hostDir = dir / "host", joinDir = dir / "join";
    cooptest::writePairSettings(hostDir, joinDir, port);
    {
        Child host({ZPRX_BIN, "--headless", "--dol", GUEST_DOL, "--coop-host", "ABC234"}, hostDir, dir / "host.txt");
        // The code is typed in lower case with a dash on purpose: the joiner's log and its
        // settings file must both show ABC234, the form the host uses.
        Child joiner({ZPRX_BIN, "--headless", "--dol", GUEST_DOL, "--coop-join", "abc-234"}, joinDir, dir / "join.txt");
        EXPECT_TRUE(waitFor(dir / "host.txt", {"[coop] hosting ABC234 through 127.0.0.1:" + port, "[coop] Connected: Jo\n",
                                               "[coop] ping ", "waiting program runs"}, 10))
            << readFileText(dir / "host.txt");
        EXPECT_TRUE(waitFor(dir / "join.txt", {"[coop] joining ABC234", "[coop] Connected: Hana\n", "[coop] ping "}, 10))
            << readFileText(dir / "join.txt");
    }
    // Read after the block above, once both games have left scope. The newline in the pattern
    // makes the whole value match, not just its beginning.
    EXPECT_NE(readFileText(joinDir / "coop.ini").find("last_code=ABC234\n"), std::string::npos);
}

}  // namespace
