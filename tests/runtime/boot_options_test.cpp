// Start-up settings from the environment and the command line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"
#include "runtime/core/options.h"

namespace {

using rt::StartupOptions;

// The program name goes in front because real arguments start at index 1. The environment is read
// first, so an option on the command line replaces the value set there.
StartupOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "zprx");
    StartupOptions o;
    rt::readStartupEnvironment(o);
    rt::parseStartupOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), o);
    return o;
}

struct Options : ::testing::Test {
    void TearDown() override {
        // Environment variables belong to the whole process; left set, they would change the
        // defaults that later tests expect.
        for (const char* v : {"ZPR_MUTE", "ZPR_MODS", "ZPR_VOLUME"}) platform::unsetEnv(v);
    }
};

TEST_F(Options, Defaults) {
    StartupOptions o = parse({});
    EXPECT_FALSE(o.mute);
    EXPECT_FALSE(o.mods);
    EXPECT_FLOAT_EQ(o.volume, 1.0f);
    EXPECT_EQ(o.dol, "");
    EXPECT_EQ(o.iso, "");
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.trace);
    EXPECT_EQ(o.frames, 0u);
    EXPECT_EQ(o.watch, 0);
}

TEST_F(Options, EveryOption) {
    // The volume is given in percent and stored as a fraction, so 50 becomes 0.5.
    StartupOptions o = parse({"--dol", "a.dol", "--iso", "b.iso", "--mute", "--mods", "--trace", "--watch", "5",
                              "--volume", "50", "--frames", "120", "--headless", "--fast-disc", "--coop-name", "x"});
    EXPECT_EQ(o.dol, "a.dol");
    EXPECT_EQ(o.iso, "b.iso");
    EXPECT_TRUE(o.mute && o.mods && o.trace && o.headless && o.fastDisc);
    EXPECT_EQ(o.watch, 5);
    EXPECT_FLOAT_EQ(o.volume, 0.5f);
    EXPECT_EQ(o.frames, 120u);
}

// With no argument after it, the option has no value to take and its field keeps the default.
TEST_F(Options, ValueOptionStandingLastIsIgnored) {
    StartupOptions o = parse({"--dol", "a.dol", "--iso"});
    EXPECT_EQ(o.dol, "a.dol");
    EXPECT_EQ(o.iso, "");
    EXPECT_EQ(parse({"--frames"}).frames, 0u);
}

TEST_F(Options, ArgumentsAreComparedWhole) {
    // Neither a longer word that begins with an option nor the form with an equals sign is
    // accepted.
    StartupOptions o = parse({"--mutex", "--dol=a.dol", "--headless2"});
    EXPECT_FALSE(o.mute);
    EXPECT_EQ(o.dol, "");
    EXPECT_FALSE(o.headless);
}

TEST_F(Options, EnvironmentThenOptions) {
    platform::setEnv("ZPR_VOLUME", "80");
    // 80 percent from the environment gives 0.8 until --volume 20 overrides it with 0.2.
    EXPECT_FLOAT_EQ(parse({}).volume, 0.8f);
    EXPECT_FLOAT_EQ(parse({"--volume", "20"}).volume, 0.2f);
    EXPECT_FLOAT_EQ(parse({"--volume", "12.5"}).volume, 0.125f);
    platform::setEnv("ZPR_MUTE", "no");   // present with any value
    platform::setEnv("ZPR_MODS", "0");
    StartupOptions o = parse({});
    EXPECT_TRUE(o.mute);
    EXPECT_TRUE(o.mods);
}

// A watch of zero must leave the trace off too.
TEST_F(Options, WatchOfZeroStartsNothing) {
    StartupOptions o = parse({"--watch", "0"});
    EXPECT_EQ(o.watch, 0);
    EXPECT_FALSE(o.trace);
}

}  // namespace
