// Traps and unimplemented instructions end the process with the fatal report and code 1.
#include <gtest/gtest.h>

#include "common/stdout_to_stderr.h"
#include "ctx.h"

namespace {

TEST(CpuFatal, TrapReportsAddressAndLinkRegister) {
    rt::Ctx c;
    c.lr = 0x80005678;
    EXPECT_EXIT((stdoutToStderr(), c.trap(0x80001234)), ::testing::ExitedWithCode(1),
                "FATAL: trap at 80001234 \\(lr=80005678\\)\n");
}

TEST(CpuFatal, UnimplementedReportsWordAddressAndLinkRegister) {
    rt::Ctx c;
    c.lr = 0x8000ABC0;
    EXPECT_EXIT((stdoutToStderr(), c.unimplemented(0x80003100, 0x1000002A)), ::testing::ExitedWithCode(1),
                "FATAL: unimplemented instruction 1000002A at 80003100 \\(lr=8000ABC0\\)\n");
}

}  // namespace
