#include <gtest/gtest.h>

// No application in the test process itself: each scan runs in a forked child
// that makes its own, so the parent stays single-threaded for fork.
int main(int argc, char* argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
