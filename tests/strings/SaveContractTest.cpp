// The save contract of every line list (TStrings): create-always, each line
// followed by CR LF, bytes unchanged, and the two failures with their
// messages. One table, run over each implementation.

#include "Errors.h"
#include "LineList.h"
#include "RichEdit.h"

#include "WholeFile.h"
#ifndef _WIN32
#include "ProcessThreads.h"
#endif
#if TRELVIK_HAVE_FUSE
#include "FuseMount.h"
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

class ListUnderTest {
public:
    virtual ~ListUnderTest() = default;
    virtual TStrings& List() = 0;
};

class PlainList final : public ListUnderTest {
public:
    TStrings& List() override { return list_; }

private:
    TStringList list_;
};

class ViewList final : public ListUnderTest {
public:
    TStrings& List() override { return view_.Lines(); }

private:
    TRichEdit view_;
};

struct Implementation {
    const char* name;
    std::function<std::unique_ptr<ListUnderTest>()> make;
    friend void PrintTo(const Implementation& Value, std::ostream* Out) { *Out << Value.name; }
};

const Implementation kImplementations[] = {
    {"TStringList", [] { return std::make_unique<PlainList>(); }},
    {"TRichEditStrings", [] { return std::make_unique<ViewList>(); }},
};

std::vector<std::string> ManyLines()
{
    // Buffer-sized runs, and one line longer than the whole write buffer.
    std::vector<std::string> lines;
    for (int i = 0; i < 100000; ++i) {
        lines.push_back(i == 5000 ? std::string(3 << 19, 'L') : "c:\\file" + std::to_string(i));
    }
    return lines;
}

std::string CrLfAfterEach(const std::vector<std::string>& Lines)
{
    std::string bytes;
    for (const std::string& line : Lines) {
        bytes += line + "\r\n";
    }
    return bytes;
}

struct SaveCase {
    const char* name;
    std::vector<std::string> lines;
    // What the target file holds before the save; none when empty.
    std::string existing;
    // The name saved to, relative to a fresh current directory.
    std::string target;
    // The file's bytes after the save, or the message of the error it throws.
    std::string fileBytes;
    std::string error;
    // Lines the list counts; for a saved file, the lines that file shows.
    std::size_t count;
    // Instead of lines and fileBytes: ManyLines(), made only when the row runs.
    bool many = false;
    // Saved onto a FUSE share that fails this way, the target inside it.
    enum class Share {
        None,
        FailingAtFsync,
        FailingAtFsyncAndClose,
        StallingWrites,
        HangingAtCreate
    };
    Share share = Share::None;
    // How long a file call may go unanswered; the default when zero.
    std::chrono::milliseconds timeout{0};
    friend void PrintTo(const SaveCase& Value, std::ostream* Out) { *Out << Value.name; }
};

// Where a missing folder leaves the system's resolution of the name, and what
// the system says.
#ifdef _WIN32
constexpr const char* kMissingFolderFullPath = "<dir>\\nofolder\\out.txt";
constexpr int kMissingFolderError = 3; // ERROR_PATH_NOT_FOUND
#else
constexpr const char* kMissingFolderFullPath = "<dir>/nofolder/out.txt";
constexpr int kMissingFolderError = ENOENT;
#endif

const SaveCase kCases[] = {
    {"EveryLineEndsInCrLfAndBytesPassUnchanged",
     {"c:\\A\\", "", "c:\\bad\xff\xfe", std::string("nul\0byte", 8)},
     "",
     "out.txt",
     "c:\\A\\\r\n\r\nc:\\bad\xff\xfe\r\n" + std::string("nul\0byte", 8) + "\r\n",
     "",
     4},
    {"EmptyListGivesAnEmptyFile", {}, "", "empty.txt", "", "", 0},
    {"ExistingFileIsTruncated", {"short"}, std::string(100000, 'x'), "out.txt", "short\r\n", "", 1},
    {"LargeListIsWrittenWhole", {}, "", "big.txt", "", "", 100000, true},
    {"LineWithBreaksInsideCountsAsTheLinesTheFileShows",
     {"a\r\nb\nc", "d"},
     "",
     "out.txt",
     "a\r\nb\r\nc\r\nd\r\n",
     "",
     4},
    {"MissingFolderNamesTheFullPathAndTheSystemReason",
     {"x"},
     "",
     "nofolder/./sub/../out.txt",
     "",
     std::string("Cannot create file \"") + kMissingFolderFullPath + "\". " +
         SysErrorMessage(kMissingFolderError),
     1},
#ifndef _WIN32
    // Windows has no device that is always full.
    {"FullDiskFailsToSaveTheStream", {"line"}, "", "/dev/full", "", "Failed to Save Stream", 1},
    // Network file systems and quotas may tell of a lost write only when the
    // file is synced, or only when it is released, which close() never hears
    // of: the sync is the last word the program can get.
    {"ShareFailingAtFsyncFailsToSaveTheStream",
     {"line"}, "", "out.txt", "", "Failed to Save Stream", 1, false, SaveCase::Share::FailingAtFsync},
    {"ShareFailingAtFsyncAndCloseFailsToSaveTheStream",
     {"line"}, "", "out.txt", "", "Failed to Save Stream", 1, false, SaveCase::Share::FailingAtFsyncAndClose},
    // A server that stops answering: the call is given up, and its thread
    // left to end once the share answers or goes.
    {"ShareWhoseWriteGoesUnansweredFailsToSaveTheStream",
     {"line"}, "", "out.txt", "", "Failed to Save Stream", 1, false, SaveCase::Share::StallingWrites,
     std::chrono::milliseconds(300)},
    {"ShareWhoseCreateGoesUnansweredCannotCreateTheFile",
     {"line"}, "", "stuck/out.txt", "",
     "Cannot create file \"<share>/stuck/out.txt\". " + SysErrorMessage(ETIMEDOUT), 1, false,
     SaveCase::Share::HangingAtCreate, std::chrono::milliseconds(300)},
#endif
};

std::string WithDir(std::string Text, const std::string& Dir, const std::string& Share = "")
{
    if (const std::size_t at = Text.find("<dir>"); at != std::string::npos) {
        Text.replace(at, 5, Dir);
    }
    if (const std::size_t at = Text.find("<share>"); at != std::string::npos) {
        Text.replace(at, 7, Share);
    }
    return Text;
}

#ifndef _WIN32
using testsupport::ThreadCount;
#endif

#if TRELVIK_HAVE_FUSE
fusetest::TFuseBehaviour ShareBehaviour(SaveCase::Share Share)
{
    switch (Share) {
    case SaveCase::Share::FailingAtFsync:
        return fusetest::TFuseBehaviour::FailingFsyncOnly();
    case SaveCase::Share::FailingAtFsyncAndClose:
        return fusetest::TFuseBehaviour::FailingSync();
    case SaveCase::Share::StallingWrites:
        return fusetest::TFuseBehaviour::StallingWritesPast(0);
    case SaveCase::Share::HangingAtCreate:
        return fusetest::TFuseBehaviour::HangingAt("stuck");
    case SaveCase::Share::None:
        break;
    }
    return {};
}
#endif

class SaveContract : public ::testing::TestWithParam<std::tuple<Implementation, SaveCase>> {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        // A folder no one else has: create_directory fails on an existing one.
        std::random_device random;
        do {
            dir_ = fs::temp_directory_path() / ("trelvik-save-" + std::to_string(random()));
        } while (!fs::create_directory(dir_));
#else
        std::string pattern = (fs::temp_directory_path() / "trelvik-save-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
#endif
        previousCwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        fs::current_path(previousCwd_);
        fs::remove_all(dir_);
    }

    fs::path dir_;
    fs::path previousCwd_;
};

TEST_P(SaveContract, HoldsForEveryLineList)
{
    const auto& [implementation, saveCase] = GetParam();
#if TRELVIK_HAVE_FUSE
    std::optional<fusetest::FuseMount> share;
    if (saveCase.share != SaveCase::Share::None) {
        TRELVIK_SKIP_WITHOUT_FUSE();
        fs::create_directory(dir_ / "share");
        share.emplace(dir_ / "share", ShareBehaviour(saveCase.share));
    }
    const fs::path target = share ? share->Path() / saveCase.target : fs::path(saveCase.target);
#else
    if (saveCase.share != SaveCase::Share::None) {
        GTEST_SKIP() << "needs the FUSE test file system, not built without libfuse3";
    }
    const fs::path target = saveCase.target;
#endif
    const std::unique_ptr<ListUnderTest> subject = implementation.make();
    TStrings& list = subject->List();
    if (!saveCase.existing.empty()) {
        std::ofstream(target, std::ios::binary) << saveCase.existing;
    }
    const std::vector<std::string> lines = saveCase.many ? ManyLines() : saveCase.lines;
    for (const std::string& line : lines) {
        list.Add(line);
    }
    EXPECT_EQ(list.Count(), saveCase.count);

    std::string error;
    TFileWait wait;
    if (saveCase.timeout.count() > 0) {
        wait.Timeout = saveCase.timeout;
    }
#ifndef _WIN32
    const std::size_t threadsBefore = ThreadCount();
#endif
    try {
        list.SaveToFile(target.string(), wait);
    } catch (const Exception& raised) {
        error = raised.what();
    }
#if TRELVIK_HAVE_FUSE
    EXPECT_EQ(error, WithDir(saveCase.error, dir_.string(), share ? share->Path().string() : ""));
    // A thread only while saving: the one given up on ends once its call is
    // answered (the stalled write let go) or fails (the share gone), and
    // leaves the file closed, free for the next save.
    if (saveCase.share == SaveCase::Share::StallingWrites) {
        share->ReleaseStalledWrites();
        EXPECT_EQ(testsupport::ThreadsOnceSettled(threadsBefore), threadsBefore);
        EXPECT_NO_THROW(list.SaveToFile(target.string()));
    } else if (saveCase.share == SaveCase::Share::HangingAtCreate) {
        share->Unmount();
    }
#else
    EXPECT_EQ(error, WithDir(saveCase.error, dir_.string()));
#endif
#ifndef _WIN32
    EXPECT_EQ(testsupport::ThreadsOnceSettled(threadsBefore), threadsBefore);
#endif
    if (saveCase.error.empty()) {
        ASSERT_TRUE(fs::exists(target));
        EXPECT_EQ(testsupport::ReadWholeFile(target), saveCase.many ? CrLfAfterEach(lines) : saveCase.fileBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, SaveContract,
                         ::testing::Combine(::testing::ValuesIn(kImplementations),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).name) + "_" +
                                    std::get<1>(Info.param).name;
                         });

} // namespace
