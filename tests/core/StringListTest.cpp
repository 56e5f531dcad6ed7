#include "Classes.h"
#include "FileStream.h"
#include "SysUtils.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string ReadBytes(const std::string& FileName)
{
    std::ifstream in(FileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/trelvik-core-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + dir_ + "'";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }
    std::string In(const std::string& Name) const { return dir_ + "/" + Name; }

    std::string dir_;
};

TEST(TStringList, AddsCountsAndClears)
{
    TStringList list;
    list.Add("one");
    list.Add(std::string_view("two\0three", 9));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[1], std::string("two\0three", 9));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(TFileStreamTest, EveryLineEndsInCrLfAndBytesPassUnchanged)
{
    TStringList list;
    list.Add("c:\\A\\");
    list.Add("");
    list.Add("c:\\bad\xff\xfe");
    list.SaveToFile(In("out.txt"));
    EXPECT_EQ(ReadBytes(In("out.txt")), "c:\\A\\\r\n\r\nc:\\bad\xff\xfe\r\n");
}

TEST_F(TFileStreamTest, EmptyListGivesAnEmptyFile)
{
    TStringList().SaveToFile(In("empty.txt"));
    EXPECT_EQ(::access(In("empty.txt").c_str(), F_OK), 0);
    EXPECT_EQ(ReadBytes(In("empty.txt")), "");
}

TEST_F(TFileStreamTest, ExistingFileIsTruncated)
{
    {
        std::ofstream old(In("out.txt"), std::ios::binary);
        old << std::string(100000, 'x');
    }
    TStringList list;
    list.Add("short");
    list.SaveToFile(In("out.txt"));
    EXPECT_EQ(ReadBytes(In("out.txt")), "short\r\n");
}

TEST_F(TFileStreamTest, LargeListIsWrittenWhole)
{
    TStringList list;
    std::string expected;
    // Buffer-sized runs, and one line longer than the whole buffer.
    for (int i = 0; i < 100000; ++i) {
        const std::string line =
            i == 5000 ? std::string(3 << 19, 'L') : "c:\\file" + std::to_string(i);
        list.Add(line);
        expected += line + "\r\n";
    }
    list.SaveToFile(In("big.txt"));
    EXPECT_EQ(ReadBytes(In("big.txt")), expected);
}

TEST_F(TFileStreamTest, MissingFolderNamesTheFullPathAndTheSystemReason)
{
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    TStringList list;
    list.Add("x");
    try {
        list.SaveToFile("nofolder/./sub/../out.txt");
        FAIL() << "no error";
    } catch (const EFCreateError& error) {
        EXPECT_STREQ(error.what(), ("Cannot create file \"" + dir_ +
                                    "/nofolder/out.txt\". No such file or directory")
                                       .c_str());
    }
}

TEST_F(TFileStreamTest, FullDiskFailsToSaveTheStream)
{
    TStringList list;
    list.Add("line");
    try {
        list.SaveToFile("/dev/full");
        FAIL() << "no error";
    } catch (const EWriteError& error) {
        EXPECT_STREQ(error.what(), "Failed to Save Stream");
    }
}

} // namespace
