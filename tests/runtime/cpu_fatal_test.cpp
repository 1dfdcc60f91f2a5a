// Traps and unimplemented instructions end the process with the fatal report and code 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ctx.h"

namespace {

struct Ending {
    int exitCode = -1;
    std::string out;
};

// Runs fn in a child process with standard output captured.
Ending runInChild(const std::function<void()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        fn();
        _exit(99);  // fn was expected not to return
    }
    close(fds[1]);
    Ending e;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) e.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
    return e;
}

TEST(CpuFatal, TrapReportsAddressAndLinkRegister) {
    Ending e = runInChild([] {
        rt::Ctx c;
        c.lr = 0x80005678;
        c.trap(0x80001234);
    });
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_NE(e.out.find("FATAL: trap at 80001234 (lr=80005678)\n"), std::string::npos) << e.out;
}

TEST(CpuFatal, UnimplementedReportsWordAddressAndLinkRegister) {
    Ending e = runInChild([] {
        rt::Ctx c;
        c.lr = 0x8000ABC0;
        c.unimplemented(0x80003100, 0x1000002A);
    });
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_NE(e.out.find("FATAL: unimplemented instruction 1000002A at 80003100 (lr=8000ABC0)\n"),
              std::string::npos)
        << e.out;
}

}  // namespace
