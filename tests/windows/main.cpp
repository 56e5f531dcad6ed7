/*
 * Runs the tests, or acts as FirstWriter's child when started with --hold-while-writing.
 */
#include "SecondWriter.h"

#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--hold-while-writing") {
        return HoldWhileWriting(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
