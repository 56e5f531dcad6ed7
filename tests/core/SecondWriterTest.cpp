#include "Errors.h"
#include "FileStream.h"
#include "LineList.h"
#include "WholeFile.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A listing whose first half is more than twice the stream's buffer, so that
// part of it is on disk while its writer still holds the file (the write of
// the last buffer filled may still be under way).
std::string FirstListing()
{
    const std::string line = "c:\\first\\entry.txt\r\n";
    std::string listing;
    while (listing.size() < (std::size_t{5} << 20)) {
        listing += line;
    }
    return listing;
}

// The first writer, in a process of its own: writes the head of its listing,
// says so, waits for the word to go on, writes the rest and closes.
class FirstWriter {
public:
    FirstWriter(const std::string& FileName, const std::string& Listing)
    {
        int toParent[2];
        int toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            // RunChild never returns, so the child cannot run on into the parent's code below or
            // into the test runner it was forked from.
            RunChild(FileName, Listing, toParent[1], toChild[0]);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        fromChild_ = toParent[0];
        toChild_ = toChild[1];
    }
    // The pipes are closed before the wait: a child still blocked in its read then sees end of
    // file and goes on to exit. Waiting first would hang when a test stops early, before Finish.
    ~FirstWriter()
    {
        ::close(fromChild_);
        ::close(toChild_);
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FirstWriter(const FirstWriter&) = delete;
    FirstWriter& operator=(const FirstWriter&) = delete;

    bool WaitUntilWriting() const
    {
        char byte = 0;
        // The parent has closed its copy of the write end, so if the child dies before reporting,
        // the read returns 0 and the result is false instead of an endless wait.
        return ::read(fromChild_, &byte, 1) == 1 && byte == 'w';
    }
    // The child's exit code: 0 when its whole listing was written and closed.
    int Finish()
    {
        const char go = 'g';
        int status = -1;
        if (::write(toChild_, &go, 1) != 1 || ::waitpid(pid_, &status, 0) != pid_) {
            return -1;
        }
        // The child is reaped now; this keeps the destructor from waiting for the same process id
        // again.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    [[noreturn]] static void RunChild(const std::string& FileName, const std::string& Listing,
                                      int Report, int Wait)
    {
        int code = 0;
        try {
            TFileStream file(FileName);
            const std::size_t head = Listing.size() / 2;
            file.Write(std::string_view(Listing).substr(0, head));
            char byte = 'w';
            // A broken handshake only sets code 2; the rest is still written and the file closed.
            // An exception from the stream gives 1 instead.
            if (::write(Report, &byte, 1) != 1 || ::read(Wait, &byte, 1) != 1) {
                code = 2;
            }
            file.Write(std::string_view(Listing).substr(head));
            file.Close();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }

    pid_t pid_ = -1;
    int fromChild_ = -1;
    int toChild_ = -1;
};

class SecondWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/trelvik-lock-XXXXXX";
        // mkdtemp replaces the X characters in the string's own buffer, so dir_ is copied only
        // afterwards.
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

TEST_F(SecondWriterTest, ASaveWhileAnotherInstanceWritesIsRefusedAndTruncatesNothing)
{
    const std::string name = In("listing.txt");
    const std::string first = FirstListing();
    FirstWriter writer(name, first);
    ASSERT_TRUE(writer.WaitUntilWriting());
    const std::string onDiskBefore = testsupport::ReadWholeFile(name);
    ASSERT_FALSE(onDiskBefore.empty());

    TStringList second;
    second.Add("c:\\second");
    try {
        second.SaveToFile(name);
        FAIL() << "the second save went through";
    } catch (const EFCreateError& error) {
        EXPECT_STREQ(error.what(),
                     ("Cannot create file \"" + name + "\". Device or resource busy").c_str());
    }
    // What was on the disk is still there, whatever the first writer has
    // added since.
    const std::string onDiskAfter = testsupport::ReadWholeFile(name);
    EXPECT_TRUE(onDiskAfter.starts_with(onDiskBefore))
        << onDiskBefore.size() << " bytes before, " << onDiskAfter.size() << " after";

    ASSERT_EQ(writer.Finish(), 0);
    EXPECT_EQ(testsupport::ReadWholeFile(name), first);
}

TEST_F(SecondWriterTest, TheFileIsFreeAgainOnceTheFirstWriterHasClosedIt)
{
    const std::string name = In("listing.txt");
    FirstWriter writer(name, FirstListing());
    ASSERT_TRUE(writer.WaitUntilWriting());
    ASSERT_EQ(writer.Finish(), 0);

    TStringList second;
    second.Add("c:\\second");
    second.SaveToFile(name);
    EXPECT_EQ(testsupport::ReadWholeFile(name), "c:\\second\r\n");
}

// The lock belongs to the open file, not to the process: a second save from
// this same instance, while its first still writes, is refused as well.
TEST_F(SecondWriterTest, AnOpenStreamInThisProcessAlsoHoldsTheFile)
{
    const std::string name = In("listing.txt");
    {
        TFileStream first(name);
        first.Write("c:\\first\r\n");
        EXPECT_THROW(TFileStream second(name), EFCreateError);
        first.Close();
    }
    EXPECT_EQ(testsupport::ReadWholeFile(name), "c:\\first\r\n");
    // Opening for writing and closing without a write leaves the file empty, which also shows that
    // the lock of the first stream is gone.
    TFileStream third(name);
    third.Close();
    EXPECT_EQ(testsupport::ReadWholeFile(name), "");
}

} // namespace
