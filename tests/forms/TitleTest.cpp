/*
 * Checks how the program's title is derived from the path of its executable, by a table of paths
 * and once on the running test program.
 */
#include "Application.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase {
    const char* executable;
    const char* title;
};

class Title : public ::testing::TestWithParam<TitleCase> {};

TEST_P(Title, IsTheExecutablesNameUpToItsFirstPeriodLowerCasedAfterTheFirstCharacter)
{
    EXPECT_EQ(TitleFromExecutable(GetParam().executable), GetParam().title);
}

// Folders are dropped before the period is looked for, so "a.b" does not cut the name short. The
// first character keeps its case: "TRELVIK.EXE" gives "Trelvik", "tReLvIk" gives "trelvik". A
// leading period leaves nothing.
INSTANTIATE_TEST_SUITE_P(Executables, Title,
                         ::testing::Values(TitleCase{"/usr/bin/trelvik", "trelvik"},
                                           TitleCase{"/opt/TRELVIK.EXE", "Trelvik"},
                                           TitleCase{"Trelvik.Release.bin", "Trelvik"},
                                           TitleCase{"/home/a.b/tReLvIk", "trelvik"},
                                           TitleCase{"./.hidden", ""}));

TEST(ApplicationTitle, ComesFromTheRunningExecutable)
{
    // This is the test executable's own file name, so renaming it means changing this text.
    EXPECT_EQ(Application->Title(), "trelvik_forms_tests");
}

} // namespace
