// The zprx-relay program itself on loopback: its help, its sockets on IPv4 and IPv6, two
// clients meeting through it, and its bounded run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/coop/relay/relay_client.h"

// Runs the relay program as a child process and judges it from outside: by the lines it prints,
// its exit status and the datagrams it answers. RelayProcess puts the child's standard output on a
// pipe; a test reads what it needs with line() and calls wait() last, once the program ends by
// itself. Where the test asks for port 0, the port is known only from the printed line, so portOf
// must run on that line before a client can start.
extern char** environ;

namespace {

// The relay started with the arguments, its standard output read line by line.
class RelayProcess {
public:
    explicit RelayProcess(std::vector<std::string> args) {
        args.insert(args.begin(), ZPRX_RELAY);
        std::vector<char*> argv;
        // The pointers are taken after the insert, which moves the strings; args then stays alive
        // past the spawn.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        EXPECT_EQ(posix_spawn(&pid_, ZPRX_RELAY, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        // While the parent still held a write end, line() could not see end of file after the
        // child exits.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    ~RelayProcess() {
        // After wait() the pid is 0, and kill with pid 0 would signal the test's whole process
        // group.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::fclose(out_);
    }
    // An empty string means end of output; a blank line still comes back as its newline, and a
    // line over 255 bytes comes in pieces.
    std::string line() {
        char buf[256];
        return std::fgets(buf, sizeof buf, out_) ? std::string(buf) : std::string();
    }
    // The exit status once it ended by itself.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    std::FILE* out_ = nullptr;
};

std::uint16_t portOf(const std::string& listening) {
    // The last colon is the one before the port: "listening on [::1]:5001" gives 5001, and stoi
    // stops at the line end.
    return static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));
}

TEST(RelayTool, HelpDescribesTheOptions) {
    RelayProcess r({"--help"});
    std::string all, l;
    while (!(l = r.line()).empty()) all += l;
    EXPECT_EQ(r.wait(), 0);
    for (const char* option : {"--listen", "--port", "--max-clients", "--rate", "--expire", "--run-for"})
        EXPECT_NE(all.find(option), std::string::npos) << option;
}

TEST(RelayTool, RefusesBadArguments) {
    RelayProcess r({"--port", "70000"});
    EXPECT_EQ(r.wait(), 2);
}

TEST(RelayTool, ListensOnBothFamiliesPairsClientsAndEndsWhenAsked) {
    const double started = coop::nowSeconds();
    RelayProcess r({"--listen", "127.0.0.1", "--listen", "::1", "--port", "0", "--run-for", "3"});
    const std::string v4 = r.line(), v6 = r.line();
    ASSERT_EQ(v4.rfind("listening on 127.0.0.1:", 0), 0u) << v4;
    ASSERT_EQ(v6.rfind("listening on [::1]:", 0), 0u) << v6;
    coop::RelayClient host, joiner;
    const coop::RelayEndpoint relay{"127.0.0.1", portOf(v4)};
    host.start(true, "ABC234", "Hana", relay);
    joiner.start(false, "ABC234", "Jo", relay);
    const double end = coop::nowSeconds() + 2;
    // Two seconds at most, so that the three-second run has time left for the IPv6 check below.
    while (coop::nowSeconds() < end && (host.state() != coop::RelayState::Connected || joiner.pingMs() < 0))
        usleep(5000);
    EXPECT_EQ(host.state(), coop::RelayState::Connected);
    EXPECT_EQ(joiner.partnerName(), "Hana");
    EXPECT_GE(joiner.pingMs(), 0);

    // The IPv6 socket answers a registration too.
    platform::NetAddress v6addr, from;
    ASSERT_TRUE(platform::resolveDatagram("::1", std::to_string(portOf(v6)), false, v6addr));
    platform::Socket s = platform::openUdp(true);
    const std::string reg = coop::registrationText(true, "XYZ789");
    ASSERT_TRUE(platform::sendDatagram(s, v6addr, reg.data(), reg.size()));
    std::uint8_t answer[16];
    ASSERT_EQ(platform::waitReadable(&s, 1, 2000), 0);
    ASSERT_EQ(platform::receiveDatagram(s, answer, sizeof answer, from), 6);
    EXPECT_TRUE(coop::isRelayAnswer(answer, 6));
    EXPECT_TRUE(platform::sameAddress(from, v6addr));
    platform::closeSocket(s);

    EXPECT_EQ(r.wait(), 0);
    const double ran = coop::nowSeconds() - started;
    // The clock started before the spawn, so start-up counts as well; the upper bound catches a
    // run that does not stop.
    EXPECT_GT(ran, 2.9);
    EXPECT_LT(ran, 4.5);
}

}  // namespace
