#include "ListDirectory.h"

#include "Errors.h"
#include "DescriptorLimit.h"
#include "FakeList.h"
#include "FileSearch.h"
#include "LineList.h"
#include "MessagePump.h"
#include "SearchBackend.h"
#include "SearchOptions.h"
#include "SearchIdle.h"
#include "TempTree.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testtree::ScopedDriveC;
using testtree::TempTree;
using Lines = std::vector<std::string>;

Lines Walk(const std::string& Dir = "c:", const std::string& Mask = "")
{
    TStringList list;
    ListDirectory(Dir, Mask, list);
    return list.Lines();
}

// A directory A holding the file x.txt and the empty directory B, and a file y.log.
void MakeExampleTree(const TempTree& Tree)
{
    Tree.Dir("A");
    Tree.File("A/x.txt");
    Tree.Dir("A/B");
    Tree.File("y.log");
}

class ListDirectoryTest : public ::testing::Test {
protected:
    TempTree tree;
    ScopedDriveC drive{tree.Path()};
};

// Passes the real search through, and makes the failures that a real tree cannot
// make on demand: a start that fails for one directory, an advance that fails
// part-way through one. Counts the searches it hands out and those closed again.
class FaultySearch final : public TSearchBackend {
public:
    std::string FailStartOf;   // directory part of the path, "c:\...\"
    std::string FailAdvanceIn; // likewise
    int AdvancesBeforeFailure = 0;
    bool Reversed = false;
    int Opened = 0;
    int Closed = 0;

    std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) override
    {
        const std::string dir = Path.substr(0, Path.rfind('\\') + 1);
        if (dir == FailStartOf) {
            Error = EACCES;
            return nullptr;
        }
        auto real = SystemSearchBackend().Open(Path, Error);
        if (!real) {
            return nullptr;
        }
        ++Opened;
        const int advances = dir == FailAdvanceIn ? AdvancesBeforeFailure : -1;
        return std::make_unique<Search>(*this, std::move(real), advances);
    }

private:
    class Search final : public TOpenSearch {
    public:
        Search(FaultySearch& Owner, std::unique_ptr<TOpenSearch> Real, int Advances)
            : owner_(Owner), real_(std::move(Real)), advancesLeft_(Advances)
        {
            if (owner_.Reversed) {
                std::string name;
                int attr = 0;
                while (real_->Next(name, attr) == 0) {
                    reversed_.emplace_back(name, attr);
                }
            }
        }
        ~Search() override { ++owner_.Closed; }

        int Next(std::string& Name, int& Attr) override
        {
            if (advancesLeft_ == 0) {
                return EIO;
            }
            --advancesLeft_;
            if (!owner_.Reversed) {
                return real_->Next(Name, Attr);
            }
            if (reversed_.empty()) {
                return ENOENT;
            }
            std::tie(Name, Attr) = reversed_.back();
            reversed_.pop_back();
            return 0;
        }

    private:
        FaultySearch& owner_;
        std::unique_ptr<TOpenSearch> real_;
        int advancesLeft_;
        std::vector<std::pair<std::string, int>> reversed_;
    };
};

// Read-ahead by worker threads on or off for the life of the object: it must
// not change a byte of any walk.
class ScopedReadAhead {
public:
    explicit ScopedReadAhead(bool On) : options_(With(On)) {}

private:
    static TSearchOptions With(bool On)
    {
        TSearchOptions options = SearchOptions();
        options.ReadAhead = On;
        return options;
    }
    TScopedSearchOptions options_;
};

// A descriptor budget for the life of the object.
class ScopedDescriptorBudget {
public:
    explicit ScopedDescriptorBudget(std::size_t Budget) : options_(With(Budget)) {}

private:
    static TSearchOptions With(std::size_t Budget)
    {
        TSearchOptions options = SearchOptions();
        options.DescriptorBudget = Budget;
        return options;
    }
    TScopedSearchOptions options_;
};

TFakeList::Summary WalkDigest()
{
    TFakeList list(TFakeList::Keeping::Digest);
    ListDirectory("c:", "", list);
    return list.Sum();
}

// The walk in a child process whose descriptor limit is really Limit, as
// `ulimit -n` sets it.
TFakeList::Summary WalkDigestUnderDescriptorLimit(rlim_t Limit)
{
    const std::optional<std::string> bytes = testtree::RunUnderDescriptorLimit(Limit, [] {
        const TFakeList::Summary sum = WalkDigest();
        return std::optional<std::string>(std::in_place, reinterpret_cast<const char*>(&sum),
                                          sizeof sum);
    });
    TFakeList::Summary sum{0, 0};
    if (bytes) {
        EXPECT_EQ(bytes->size(), sizeof sum) << "limit " << Limit;
        std::memcpy(&sum, bytes->data(), std::min(bytes->size(), sizeof sum));
    }
    return sum;
}

TEST_F(ListDirectoryTest, WorkedExampleInTheOrderTheSearchYields)
{
    MakeExampleTree(tree);
    // Entries come ordered by name, so B before x.txt.
    EXPECT_EQ(Walk(), (Lines{"c:\\A\\", "c:\\A\\B\\", "c:\\A\\x.txt", "c:\\y.log"}));

    // The walker keeps whatever order the search gives: x.txt before B here.
    FaultySearch reversed;
    reversed.Reversed = true;
    TScopedSearchBackend use(reversed);
    EXPECT_EQ(Walk(), (Lines{"c:\\y.log", "c:\\A\\", "c:\\A\\x.txt", "c:\\A\\B\\"}));
}

TEST_F(ListDirectoryTest, OneBackslashIsAddedOnlyWhenDirLacksIt)
{
    MakeExampleTree(tree);
    const Lines expected{"c:\\A\\", "c:\\A\\B\\", "c:\\A\\x.txt", "c:\\y.log"};
    EXPECT_EQ(Walk("c:\\"), expected);
    EXPECT_EQ(Walk("c:\\A"), (Lines{"c:\\A\\B\\", "c:\\A\\x.txt"}));
    EXPECT_EQ(Walk("C:\\A\\"), (Lines{"C:\\A\\B\\", "C:\\A\\x.txt"}));
}

TEST_F(ListDirectoryTest, EmptyDirectoryAppendsNothingAndTheListIsAppendedTo)
{
    TStringList list;
    list.Add("already there");
    ListDirectory("c:", "", list);
    EXPECT_EQ(list.Lines(), Lines{"already there"});
    tree.File("f");
    ListDirectory("c:", "", list);
    EXPECT_EQ(list.Lines(), (Lines{"already there", "c:\\f"}));
}

TEST_F(ListDirectoryTest, MessagesAreProcessedBeforeEveryEntryDotsIncluded)
{
    MakeExampleTree(tree);
    // Exactly these calls: a search waiting for a worker reading ahead would
    // add calls of its own between entries.
    ScopedReadAhead off(false);
    TStringList list;
    std::vector<std::size_t> linesAtEachCall;
    // The walker's own calls: a search waiting for its reader runs the idle
    // routine too, counted apart (SearchIdleCalls() goes up before it calls).
    std::size_t idleCalls = SearchIdleCalls();
    TScopedMessagePump pump([&] {
        if (SearchIdleCalls() != idleCalls) {
            idleCalls = SearchIdleCalls();
            return;
        }
        linesAtEachCall.push_back(list.Count());
    });
    ListDirectory("c:", "", list);
    // Root: . .. A; A: . .. B; B: . ..; A: x.txt; root: y.log.
    EXPECT_EQ(linesAtEachCall, (std::vector<std::size_t>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3}));
}

// A small tree made for the case, walked from the root with the mask, and every
// line it gives compared, order included.
struct TreeCase {
    const char* Name;
    void (*Make)(const TempTree&);
    const char* Mask;
    Lines Expected;
};

void PrintTo(const TreeCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class WalkOfATree : public ListDirectoryTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(WalkOfATree, GivesExactlyTheseLinesInThisOrder)
{
    GetParam().Make(tree);
    EXPECT_EQ(Walk("c:", GetParam().Mask), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, WalkOfATree,
    ::testing::Values(
        TreeCase{"DotNamesAndHiddenEntriesAreListedAndEntered",
                 [](const TempTree& Tree) {
                     Tree.Dir(".cache");
                     Tree.File(".cache/data");
                     Tree.File(".profile");
                     Tree.Dir("..."); // not "." nor ".."
                     Tree.File(".../f");
                 },
                 "",
                 {"c:\\...\\", "c:\\...\\f", "c:\\.cache\\", "c:\\.cache\\data", "c:\\.profile"}},
        TreeCase{"MaskSkipsNonMatchingDirectoriesWithEverythingBeneath",
                 [](const TempTree& Tree) {
                     Tree.Dir("sub");
                     Tree.File("sub/inner.txt");
                     Tree.Dir("keep.txt");
                     Tree.File("keep.txt/deep.txt");
                     Tree.File("keep.txt/deep.log");
                     Tree.File("top.TXT");
                     Tree.File("top.log");
                 },
                 "*.txt",
                 {"c:\\keep.txt\\", "c:\\keep.txt\\deep.txt", "c:\\top.TXT"}},
        TreeCase{"LinksAreListedAsFilesAndNeverEntered",
                 [](const TempTree& Tree) {
                     Tree.Dir("dir");
                     Tree.File("dir/f");
                     Tree.Link("linktodir", "dir");
                     Tree.Link("loop", ".");
                     Tree.Link("up", "..");
                     Tree.Link("root", "/");
                 },
                 "",
                 {"c:\\dir\\", "c:\\dir\\f", "c:\\linktodir", "c:\\loop", "c:\\root", "c:\\up"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ListDirectoryTest, DirectoryWhoseSearchCannotStartKeepsItsLineOnly)
{
    MakeExampleTree(tree);
    tree.File("A/B/hidden-by-failure");
    FaultySearch faulty;
    faulty.FailStartOf = "c:\\A\\B\\";
    TScopedSearchBackend use(faulty);
    EXPECT_EQ(Walk(), (Lines{"c:\\A\\", "c:\\A\\B\\", "c:\\A\\x.txt", "c:\\y.log"}));
    EXPECT_EQ(faulty.Opened, faulty.Closed);
}

TEST_F(ListDirectoryTest, AdvanceFailureEndsThatDirectoryAndTheWalkGoesOn)
{
    tree.Dir("A");
    for (const char* name : {"A/1", "A/2", "A/3", "A/4"}) {
        tree.File(name);
    }
    tree.File("z");
    FaultySearch faulty;
    faulty.FailAdvanceIn = "c:\\A\\";
    faulty.AdvancesBeforeFailure = 4; // ".", "..", "1", "2"
    TScopedSearchBackend use(faulty);
    EXPECT_EQ(Walk(), (Lines{"c:\\A\\", "c:\\A\\1", "c:\\A\\2", "c:\\z"}));
    EXPECT_EQ(faulty.Opened, 2);
    EXPECT_EQ(faulty.Closed, 2);
}

TEST_F(ListDirectoryTest, ListErrorEndsTheWalkClosesEverySearchAndKeepsEarlierLines)
{
    tree.Dir("a");
    tree.Dir("a/b");
    tree.Dir("a/b/c");
    tree.File("a/b/c/1");
    tree.File("a/b/c/2");
    tree.File("a/b/later");
    tree.File("later");
    const Lines full = Walk();
    ASSERT_EQ(full.size(), 7u);
    for (std::size_t refuseAt = 1; refuseAt <= full.size(); ++refuseAt) {
        const int descriptorsBefore = testtree::OpenDescriptorCount();
        FaultySearch counting;
        TScopedSearchBackend use(counting);
        TFakeList list(TFakeList::Keeping::Lines, refuseAt);
        EXPECT_THROW(ListDirectory("c:", "", list), EOutOfResources);
        EXPECT_EQ(list.Added(),
                  Lines(full.begin(), full.begin() + static_cast<long>(refuseAt) - 1));
        EXPECT_GT(counting.Opened, 0);
        EXPECT_EQ(counting.Closed, counting.Opened) << "refused line " << refuseAt;
        EXPECT_EQ(testtree::OpenDescriptorCount(), descriptorsBefore);
    }
}

TEST_F(ListDirectoryTest, AWalkEndedWhileWorkersAreLevelsAheadGivesEverythingBack)
{
    // Four levels of six directories, each with a file: the workers queue the
    // subdirectories of what they read, so while the walker is held at its
    // first entry they read far below it.
    std::vector<std::string> level{""};
    for (int depth = 0; depth < 4; ++depth) {
        std::vector<std::string> next;
        for (const std::string& parent : level) {
            for (char name = 'a'; name < 'g'; ++name) {
                const std::string dir = parent.empty() ? std::string(1, name) : parent + "/" + name;
                tree.Dir(dir);
                tree.File(dir + "/leaf");
                next.push_back(dir);
            }
        }
        level = std::move(next);
    }
    Lines alone;
    {
        ScopedReadAhead off(false);
        alone = Walk();
    }
    ASSERT_EQ(alone.size(), 2u * (6 + 36 + 216 + 1296));
    for (const std::size_t refuseAt :
         {std::size_t{2}, std::size_t{40}, alone.size() / 2, alone.size() + 1}) {
        const int descriptorsBefore = testtree::OpenDescriptorCount();
        TFakeList list(TFakeList::Keeping::Lines, refuseAt);
        bool held = false;
        TScopedMessagePump pump([&] {
            if (!held) {
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        if (refuseAt > alone.size()) {
            ListDirectory("c:", "", list);
            EXPECT_EQ(list.Added(), alone);
        } else {
            EXPECT_THROW(ListDirectory("c:", "", list), EOutOfResources);
            EXPECT_EQ(list.Added(),
                      Lines(alone.begin(), alone.begin() + static_cast<long>(refuseAt) - 1));
        }
        EXPECT_EQ(testtree::OpenDescriptorCount(), descriptorsBefore)
            << "refused line " << refuseAt;
    }
}

// The walk seen by someone else: every entry below Root as find reports it,
// turned into path lines by the rules of the search (respelled names, directory
// lines ending in "\", links as plain entries), ordered component by component.
Lines ListingByFind(const std::string& Root)
{
    struct Entry {
        std::vector<std::string> Parts;
        bool Directory;
    };
    std::vector<Entry> entries;
    const std::string command = "find '" + Root + "' -mindepth 1 -printf '%y%P\\0'";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string record;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c != '\0') {
            record.push_back(static_cast<char>(c));
            continue;
        }
        Entry entry{{}, record[0] == 'd'};
        std::string part;
        for (char byte : record.substr(1) + "/") {
            if (byte == '/') {
                entry.Parts.push_back(part);
                part.clear();
            } else {
                part.push_back(byte);
            }
        }
        entries.push_back(std::move(entry));
        record.clear();
    }
    EXPECT_EQ(::pclose(pipe), 0);

    auto upper = [](std::string s) {
        for (char& byte : s) {
            byte = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
        }
        return s;
    };
    auto partLess = [&](const std::string& a, const std::string& b) {
        return upper(a) != upper(b) ? upper(a) < upper(b) : a < b;
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return std::lexicographical_compare(a.Parts.begin(), a.Parts.end(), b.Parts.begin(),
                                            b.Parts.end(), partLess);
    });

    Lines lines;
    for (const Entry& entry : entries) {
        std::string line = "c:";
        for (const std::string& part : entry.Parts) {
            line += '\\';
            for (char byte : part) {
                const auto u = static_cast<unsigned char>(byte);
                line += u < 0x20 || u == 0x7F || byte == '\\' ? '?' : byte;
            }
        }
        lines.push_back(entry.Directory ? line + "\\" : line);
    }
    return lines;
}

TEST_F(ListDirectoryTest, WholeTreeMatchesAnIndependentListingByFind)
{
    tree.File(".hidden");
    tree.Dir(".hiddendir");
    tree.File(".hiddendir/x");
    tree.Dir("empty");
    tree.Dir("Dir");
    tree.Dir("Dir/sub");
    tree.File("Dir/sub/file");
    tree.File("dir2");
    tree.Link("linktodir", "Dir");
    tree.Link("loop", ".");
    tree.Link("self", "self");
    tree.File("new\nline");
    tree.Dir("new\nline dir");
    tree.File("new\nline dir/inside");
    tree.File("back\\slash");
    tree.Dir("b\\s");
    tree.File("b\\s/f");
    tree.File("bad\xff\xfe");
    tree.Dir("\xc3\x28");
    tree.File("\xc3\x28/f");
    tree.File("ctl\x01\x7f\t");
    tree.Fifo("fifo");
    tree.Dir("deep");
    // 20 levels of 250-byte names: paths past PATH_MAX (4096).
    tree.Chain("deep", std::string(250, 'n'), 20, "bottom");

    const Lines expected = ListingByFind(tree.Path());
    ASSERT_GT(expected.size(), 40u);
    // Also as on file systems that report no entry types while listing, and
    // with subdirectories read ahead or not.
    for (const bool readAhead : {true, false}) {
        ScopedReadAhead scoped(readAhead);
        Lines walkedAskingTypes;
        {
            TSearchOptions askingTypes = SearchOptions();
            askingTypes.IgnoreEntryTypes = true;
            const TScopedSearchOptions asking(askingTypes);
            walkedAskingTypes = Walk();
        }
        EXPECT_EQ(walkedAskingTypes, expected) << "read-ahead " << readAhead;
        EXPECT_EQ(Walk(), expected) << "read-ahead " << readAhead;
    }
    const Lines walked = Walk();
    const auto longest =
        std::max_element(walked.begin(), walked.end(),
                         [](const auto& a, const auto& b) { return a.size() < b.size(); });
    ASSERT_NE(longest, walked.end());
    EXPECT_GT(longest->size(), 5000u);
    EXPECT_EQ(walked, expected);
}

TEST_F(ListDirectoryTest, SurvivesNestingFiveThousandDirectoriesDeep)
{
    constexpr int kDepth = 5000;
    tree.Chain("", "d", kDepth, "leaf");
    const Lines walked = Walk();
    ASSERT_EQ(walked.size(), static_cast<std::size_t>(kDepth) + 1);
    std::string deepest = "c:\\";
    for (int level = 0; level < kDepth; ++level) {
        deepest += "d\\";
    }
    EXPECT_EQ(walked[kDepth - 1], deepest);
    EXPECT_EQ(walked[kDepth], deepest + "leaf");
}

TEST_F(ListDirectoryTest, DeepWalkBeyondTheDescriptorBudgetReopensShallowLevels)
{
    // A sibling directory at every level: on the way back up each level must
    // open one more subdirectory after its descriptor was given back.
    tree.Chain("", "a", 60, "leaf", "z");
    const Lines unlimited = Walk();
    ASSERT_EQ(unlimited.size(), 60u * 3 + 1);

    const int descriptorsBefore = testtree::OpenDescriptorCount();
    Lines budgeted;
    {
        const ScopedDescriptorBudget budget(4);
        budgeted = Walk();
    }
    EXPECT_EQ(budgeted, unlimited);
    EXPECT_EQ(testtree::OpenDescriptorCount(), descriptorsBefore);
}

TEST_F(ListDirectoryTest, NoDirectoryIsDroppedUnderARealDescriptorLimit)
{
    // On the way back up every level opens its sibling after its own
    // descriptor was given back: 3,000 levels hold more than most limits allow.
    constexpr int kDepth = 3000;
    const auto deep = testtree::LargeTree(
        [&](const TempTree& Tree) { Tree.Chain("", "a", kDepth, "leaf", "z"); });
    ScopedDriveC deepDrive(deep->Path());
    // The reference without read-ahead; the limited walks with it, whose
    // workers hold descriptors of their own.
    TFakeList::Summary unlimited{};
    {
        ScopedReadAhead off(false);
        unlimited = WalkDigest();
    }
    ASSERT_EQ(unlimited.Lines, static_cast<std::size_t>(kDepth) * 3 + 1);
    for (const rlim_t limit : {rlim_t{1024}, rlim_t{64}, rlim_t{16}}) {
        EXPECT_EQ(WalkDigestUnderDescriptorLimit(limit), unlimited) << "ulimit -n " << limit;
    }
}

TEST_F(ListDirectoryTest, AHundredThousandLevelsDeepCompleteWithTheMachineStack)
{
    constexpr int kDepth = 100000;
    const auto deep =
        testtree::LargeTree([&](const TempTree& Tree) { Tree.Chain("", "d", kDepth, "leaf"); });
    ScopedDriveC deepDrive(deep->Path());
    ScopedReadAhead off(false); // exactly one message call per entry, as above
    TFakeList list(TFakeList::Keeping::CountOnly);
    std::size_t messageCalls = 0;
    TScopedMessagePump pump([&] { ++messageCalls; });
    const std::size_t idleBefore = SearchIdleCalls();
    ListDirectory("c:", "", list);
    EXPECT_EQ(list.Count(), static_cast<std::size_t>(kDepth) + 1);
    // ".", ".." and the one entry of every level, and of the bottom one; the
    // idle routine of a search waiting for its reader comes on top.
    EXPECT_EQ(messageCalls - (SearchIdleCalls() - idleBefore),
              static_cast<std::size_t>(kDepth) * 3 + 3);
}

// Renames or replaces one directory of a deep chain from the message hook, once
// the walk is below it, while a small budget has made it give back the
// descriptors of the levels above.
struct MutationCase {
    const char* Name;
    bool Replace;
    bool ReadAhead;
};

class MutationMidWalk : public ListDirectoryTest,
                        public ::testing::WithParamInterface<MutationCase> {};

TEST_P(MutationMidWalk, NothingOfAnotherDirectoryIsListedUnderTheOldPath)
{
    constexpr int kDepth = 40;
    constexpr int kMutatedLevel = 5;
    tree.Chain("", "a", kDepth, "leaf", "z");
    const Lines before = Walk();
    std::string mutated = "c:\\";
    std::string mutatedRelative;
    for (int level = 0; level < kMutatedLevel; ++level) {
        mutated += "a\\";
        mutatedRelative += mutatedRelative.empty() ? "a" : "/a";
    }
    // The walk is well below the mutated level once it lists level 30.
    std::string trigger = "c:\\";
    for (int level = 0; level < 30; ++level) {
        trigger += "a\\";
    }

    TStringList list;
    bool mutatedYet = false;
    TScopedMessagePump pump([&] {
        if (mutatedYet || list.Count() == 0 || list.Lines().back() != trigger) {
            return;
        }
        mutatedYet = true;
        ASSERT_EQ(::rename((tree.Path() + "/" + mutatedRelative).c_str(),
                           (tree.Path() + "/moved").c_str()),
                  0);
        if (GetParam().Replace) {
            // Another directory of the same shape, with names of its own.
            tree.Dir(mutatedRelative);
            tree.Chain(mutatedRelative, "a", kDepth, "intruder", "intruder-dir");
        }
    });
    const int descriptorsBefore = testtree::OpenDescriptorCount();
    {
        const ScopedDescriptorBudget budget(4);
        const ScopedReadAhead readAhead(GetParam().ReadAhead);
        ListDirectory("c:", "", list);
    }
    ASSERT_TRUE(mutatedYet);
    EXPECT_EQ(testtree::OpenDescriptorCount(), descriptorsBefore);

    // Every line was in the tree before; everything outside the mutated
    // directory is there.
    for (const std::string& line : list.Lines()) {
        EXPECT_NE(std::find(before.begin(), before.end(), line), before.end()) << line;
    }
    for (const std::string& line : before) {
        if (!line.starts_with(mutated)) {
            EXPECT_NE(std::find(list.Lines().begin(), list.Lines().end(), line), list.Lines().end())
                << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RenameAndReplace, MutationMidWalk,
                         ::testing::Values(MutationCase{"Rename", false, false},
                                           MutationCase{"Replace", true, false},
                                           MutationCase{"RenameReadingAhead", false, true},
                                           MutationCase{"ReplaceReadingAhead", true, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ListDirectoryTest, AHugeDirectoryIsReadInSlicesWithMessagesBetweenThemInTheSameOrder)
{
    // More names than one slice reads: the runs are merged as the walk goes.
    constexpr int kFiles = 40000;
    const auto large = testtree::LargeTree([&](const TempTree& Tree) {
        Tree.Dir("flat");
        for (int i = 0; i < kFiles; ++i) {
            // Mixed case and digits, so the order differs from the creation order.
            Tree.File("flat/" + std::string(i % 2 == 0 ? "F" : "f") +
                      std::to_string(i * 7919 % kFiles));
        }
    });
    ScopedDriveC largeDrive(large->Path());
    TStringList list;
    std::size_t messageCalls = 0;
    TScopedMessagePump pump([&] { ++messageCalls; });
    ListDirectory("c:", "", list);
    EXPECT_EQ(list.Lines(), ListingByFind(large->Path()));
    // ".", "..", "flat" at the root, the dots and every file below: more calls
    // than that are the ones between slices.
    EXPECT_GT(messageCalls, static_cast<std::size_t>(kFiles) + 5);
}

constexpr int kCannotDropPrivileges = 77;

// Root can open anything, so the walk runs as nobody in a child process;
// nothing when this system does not let root become nobody.
std::optional<Lines> WalkAsUnprivileged()
{
    if (::geteuid() != 0) {
        return Walk();
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return Lines{"pipe failed"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        int status = kCannotDropPrivileges;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            std::string out;
            for (const std::string& line : Walk()) {
                out += line + '\n';
            }
            status =
                ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1;
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    Lines lines;
    std::string line;
    char byte;
    while (::read(fds[0], &byte, 1) == 1) {
        if (byte == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(byte);
        }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDropPrivileges) {
        return std::nullopt;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return lines;
}

TEST_F(ListDirectoryTest, UnreadableDirectoryHasItsLineAndNothingBeneath)
{
    tree.Dir("locked");
    tree.File("locked/secret");
    tree.Dir("locked/inner");
    tree.Dir("open");
    tree.File("open/f");
    ASSERT_EQ(::chmod((tree.Path() + "/locked").c_str(), 0), 0);
    const std::optional<Lines> lines = WalkAsUnprivileged();
    if (!lines) {
        GTEST_SKIP() << "root cannot become nobody here";
    }
    EXPECT_EQ(*lines, (Lines{"c:\\locked\\", "c:\\open\\", "c:\\open\\f"}));
}

} // namespace
