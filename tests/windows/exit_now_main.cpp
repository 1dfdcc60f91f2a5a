// The test programs of guest threads end as the runtime does, without static destructors
// (platform::exitNow): their guest threads' host threads still wait or start when the last
// test ends, and mingw-w64's threads library can deadlock the C library's exit against a
// thread that is starting (a thread key deleted at exit while the new thread sets up its
// keys).
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    platform::exitNow(RUN_ALL_TESTS());
}
