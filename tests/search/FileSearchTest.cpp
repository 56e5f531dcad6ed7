/*
 * Exercises a FindFirst, FindNext and FindClose search over real directories, reached through
 * paths in the Windows spelling. The fixture builds a temporary tree and makes it drive C; a test
 * fills the tree, runs a search through the helpers and compares names or attributes in the exact
 * order they arrive. Tests about open searches hold a TSearchRec themselves, because its current
 * entry, its Handle and its lifetime are what they check. The drive setting is state shared by the
 * whole process, so a search must run while the intended ScopedDriveC is alive. MatchesMask is
 * also tested directly, without a file system.
 */
#include "FileSearch.h"

#include "SearchBackend.h"
#include "SearchOptions.h"
#include "TempTree.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testtree::ScopedDriveC;
using testtree::TempTree;

// An entry reduced to what the tests compare. The defaulted equality lets whole vectors be
// compared, so a wrong name, attribute or position fails the same check.
struct Found {
    std::string Name;
    int Attr;
    bool operator==(const Found&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Found;
// elsewhere a failure would print raw bytes.
void PrintTo(const Found& F, std::ostream* Out)
{
    *Out << '"' << F.Name << "\" attr " << F.Attr;
}

// Collects entries until a call returns non-zero. A search that could not start and one that found
// nothing both give an empty vector, so tests that care about the error call FindFirst themselves.
// There is no FindClose here: the search ends with rec.
std::vector<Found> Search(const std::string& Path, int Attr = faAnyFile)
{
    std::vector<Found> found;
    TSearchRec rec;
    for (int result = FindFirst(Path, Attr, rec); result == 0; result = FindNext(rec)) {
        found.push_back({rec.Name, rec.Attr});
    }
    return found;
}

std::vector<std::string> NamesOf(const std::vector<Found>& Entries)
{
    std::vector<std::string> names;
    for (const Found& entry : Entries) {
        names.push_back(entry.Name);
    }
    return names;
}

// The order of the members matters: drive is initialised from tree.Path(), so tree must be
// declared first. Destruction runs the other way, ending the drive setting before the tree goes.
class FileSearchTest : public ::testing::Test {
protected:
    TempTree tree;
    ScopedDriveC drive{tree.Path()};
};

TEST_F(FileSearchTest, DriveCIsTheConfiguredDirectoryWhateverTheLetterCase)
{
    tree.File("only");
    const std::vector<std::string> expected{".", "..", "only"};
    EXPECT_EQ(NamesOf(Search("c:\\*.*")), expected);
    EXPECT_EQ(NamesOf(Search("C:\\*.*")), expected);
}

TEST_F(FileSearchTest, DriveCIsTheSystemRootWhenUnsetOrEmpty)
{
    tree.File("marker");
    // The tree lies below /tmp; reached from "/" it is the same directory.
    const std::string fromRoot = "c:" + tree.Path() + "\\*.*";
    // Only the separators change, so a tree at /tmp/x is searched as c:\tmp\x\*.*, which resolves
    // only if drive C is the system root.
    std::string windowsPath = fromRoot;
    for (char& byte : windowsPath) {
        byte = byte == '/' ? '\\' : byte;
    }
    // The null pointer stands for an unset variable. The cast gives both list elements the type
    // const char*, without which the loop's list type could not be deduced.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        if (value != nullptr) {
            ::setenv("TRELVIK_DRIVE_C", value, 1);
        } else {
            ::unsetenv("TRELVIK_DRIVE_C");
        }
        EXPECT_EQ(NamesOf(Search(windowsPath)), (std::vector<std::string>{".", "..", "marker"}));
    }
}

TEST_F(FileSearchTest, OtherDrivesAndPathsWithoutADriveDoNotExist)
{
    tree.File("f");
    // The last path is on the configured drive but has nothing after its backslash, and it too
    // must fail and leave no handle.
    for (const char* path : {"d:\\*.*", "\\*.*", "*.*", "c:\\"}) {
        TSearchRec rec;
        EXPECT_NE(FindFirst(path, faAnyFile, rec), 0) << path;
        EXPECT_EQ(rec.Handle, nullptr) << path;
    }
}

TEST_F(FileSearchTest, DotsFirstThenNamesIgnoringAsciiCaseThenBytes)
{
    // Needs a file system that tells "b" from "B". These two tie once folded, so their bytes
    // decide, 0x42 before 0x62; "a1" precedes "A2" because the digits differ before any tie
    // arises.
    for (const char* name : {"b", "B", "a", "A2", "a1", "_u", "Z", "\xc3\xa9", "!", "10", "1"}) {
        tree.File(name);
    }
    tree.Dir("C");
    // Upper-case folding puts "_" (0x5F) after the letters, as NTFS does; bytes
    // of 0x80 and above come last.
    const std::vector<std::string> expected{".",  "..", "!", "1", "10", "a",  "a1",
                                            "A2", "B",  "b", "C", "Z",  "_u", "\xc3\xa9"};
    EXPECT_EQ(NamesOf(Search("c:\\*.*")), expected);
}

TEST_F(FileSearchTest, LettersFoldByAFixedTableAndInvalidUtf8ComparesAsItsBytes)
{
    // Expected order. Upper case of each decoded letter first ("Яблоко" after
    // "абв", "ёж" before "Ёлка"), then bytes ("Б" D0 91 before "б" D0 B1); a
    // byte outside valid UTF-8 is its own value ("\xd0" ties with "Ð" U+00D0
    // and follows it by bytes, "\xff" comes before "ÿ", whose upper case is
    // U+0178), and a truncated sequence is bytes too. Names that begin alike
    // and part inside a letter compare from that letter ("xé" before "xÊ",
    // though A9 comes after 8A).
    const std::vector<std::string> expected{
        "a",  "B",  "xF",   "xÉ", "xé", "xÊ", "z",  "_", "\xc3", "\xc3\x83" /* Ã */, "É", "é", "Ð", "\xd0",
        "\xff", "ÿ", "ёж", "Ёлка", "Ёлки", "абв", "Б", "б", "Яблоко",
    };
    // Created in reverse, so that a listing returned in creation order could not pass by accident.
    std::vector<std::string> created = expected;
    std::reverse(created.begin(), created.end());
    for (const std::string& name : created) {
        tree.File(name);
    }
    std::vector<std::string> names = NamesOf(Search("c:\\*.*"));
    // Erasing the two dot entries from a shorter vector would be undefined, so the test stops here
    // if they are missing.
    ASSERT_GE(names.size(), 2u);
    names.erase(names.begin(), names.begin() + 2);
    EXPECT_EQ(names, expected);
}

TEST(FileSearchOfTheSystemRoot, APseudoFileSystemIsListedButNotEntered)
{
    DIR* proc = ::opendir("/proc/self");
    if (proc == nullptr) {
        GTEST_SKIP() << "no /proc here";
    }
    ::closedir(proc);
    ScopedDriveC drive("/");
    TSearchRec root;
    ASSERT_EQ(FindFirst("c:\\*.*", faAnyFile, root), 0);
    bool sawProc = false;
    bool enteredTmp = false;
    // FindFirst has already filled in the first entry, so the body runs before the first FindNext.
    do {
        if (root.Name == "proc") {
            sawProc = true;
            EXPECT_EQ(root.Attr & faDirectory, faDirectory);
            TSearchRec inside;
            // Tried while the outer search stands on "proc", so an open parent search must not
            // offer a way in either.
            EXPECT_NE(FindFirst("c:\\proc\\*.*", faAnyFile, inside), 0);
        } else if (root.Name == "tmp") {
            // A directory of the same file system, or of a real one mounted
            // there, is entered.
            TSearchRec inside;
            enteredTmp = FindFirst("c:\\tmp\\*.*", faAnyFile, inside) == 0;
        }
    } while (FindNext(root) == 0);
    EXPECT_TRUE(sawProc);
    EXPECT_TRUE(enteredTmp);
    // Nor when the search starts there.
    TSearchRec direct;
    EXPECT_NE(FindFirst("c:\\proc\\self\\*.*", faAnyFile, direct), 0);
}

TEST_F(FileSearchTest, AttrComesFromTheEntryItselfAndLinksAreNeverDirectories)
{
    tree.Dir("dir");
    tree.Dir(".hiddendir");
    tree.File("file");
    tree.File(".hiddenfile");
    tree.Link("linktodir", "dir");
    tree.Link("dangling", "nowhere");
    tree.Fifo("fifo");
    // The leading dot makes an entry hidden, except for "." and "..". A link has attribute 0
    // whether its target is a directory or missing.
    const std::vector<Found> expected{
        {".", faDirectory},
        {"..", faDirectory},
        {".hiddendir", faDirectory | faHidden},
        {".hiddenfile", faHidden},
        {"dangling", 0},
        {"dir", faDirectory},
        {"fifo", 0},
        {"file", 0},
        {"linktodir", 0},
    };
    EXPECT_EQ(Search("c:\\*.*"), expected);
}

TEST_F(FileSearchTest, UnrequestedHiddenAndDirectoryEntriesAreExcluded)
{
    tree.Dir("dir");
    tree.Dir(".hiddendir");
    tree.File("file");
    tree.File(".hiddenfile");
    // Attr adds kinds of entries and does not narrow to them: a plain file comes back even for 0
    // or faDirectory. An entry with two attributes needs both bits, so ".hiddendir" is absent for
    // faHidden alone and for faDirectory alone.
    const struct {
        int Attr;
        std::vector<std::string> Names;
    } cases[] = {
        {0, {"file"}},
        {faReadOnly | faArchive, {"file"}},
        {faHidden, {".hiddenfile", "file"}},
        {faDirectory, {".", "..", "dir", "file"}},
        {faDirectory | faHidden, {".", "..", ".hiddendir", ".hiddenfile", "dir", "file"}},
        {faAnyFile, {".", "..", ".hiddendir", ".hiddenfile", "dir", "file"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamesOf(Search("c:\\*.*", c.Attr)), c.Names) << "Attr " << c.Attr;
    }
}

TEST_F(FileSearchTest, ControlBytesAndBackslashAreSpelledQuestionMarkOtherBytesPass)
{
    // Each replaced byte becomes one question mark, so the length stays the same. Bytes of 0x80
    // and above pass through even where they are not valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"new\nline", "new?line"},      {"cr\rtab\t", "cr?tab?"},
        {"back\\slash", "back?slash"},  {"del\x7f", "del?"},
        {"\x01start", "?start"},        {"bad\xff\xfeutf8", "bad\xff\xfeutf8"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& [real, shown] : cases) {
        // A fresh tree for each case keeps the listing down to one name. ownDrive overrides the
        // fixture's drive until the end of the iteration.
        TempTree own;
        ScopedDriveC ownDrive(own.Path());
        own.File(real);
        EXPECT_EQ(NamesOf(Search("c:\\*.*")), (std::vector<std::string>{".", "..", shown}));
    }
}

TEST_F(FileSearchTest, ARespelledDirectoryIsEnteredThroughTheOpenParentSearch)
{
    tree.Dir("we\nird");
    tree.Dir("we\rird");
    tree.File("we\nird/inside-newline");
    tree.File("we\rird/inside-return");
    TSearchRec parent;
    ASSERT_EQ(FindFirst("c:\\*.*", faAnyFile, parent), 0);
    std::vector<std::vector<std::string>> contents;
    do {
        if (parent.Name == "we?ird") {
            // Both directories are shown as "we?ird", so the path alone cannot tell them apart.
            // The entry parent currently stands on decides, which is why this search must run
            // before FindNext moves on.
            contents.push_back(NamesOf(Search("c:\\we?ird\\*.*")));
        }
    } while (FindNext(parent) == 0);
    // "\n" sorts before "\r": each directory's own contents, in order.
    const std::vector<std::vector<std::string>> expected{{".", "..", "inside-newline"},
                                                         {".", "..", "inside-return"}};
    EXPECT_EQ(contents, expected);
}

TEST_F(FileSearchTest, NestedPathsResolveFromTheRootWithoutAnOpenParent)
{
    tree.Dir("a");
    tree.Dir("a/b");
    tree.File("a/b/leaf");
    EXPECT_EQ(NamesOf(Search("c:\\a\\b\\*.*")), (std::vector<std::string>{".", "..", "leaf"}));
    EXPECT_EQ(NamesOf(Search("C:\\a\\B\\*.*")), std::vector<std::string>{}); // names are exact
}

TEST_F(FileSearchTest, MaskFiltersFilesAndDirectoriesAlike)
{
    for (const char* name : {"a.txt", "B.TXT", "c.txt.bak", "noext"}) {
        tree.File(name);
    }
    tree.Dir("dir.txt");
    tree.Dir("dir");
    EXPECT_EQ(NamesOf(Search("c:\\*.txt")),
              (std::vector<std::string>{"a.txt", "B.TXT", "dir.txt"}));
    EXPECT_EQ(NamesOf(Search("c:\\?.TxT")), (std::vector<std::string>{"a.txt", "B.TXT"}));
    // Eight is the two dot entries, four files and two directories; "*.*" also takes the names
    // without a dot.
    EXPECT_EQ(NamesOf(Search("c:\\*")).size(), 8u);
    EXPECT_EQ(NamesOf(Search("c:\\*.*")).size(), 8u);
    TSearchRec rec;
    // A mask that matches nothing is an error at the start, not an open search without entries.
    EXPECT_EQ(FindFirst("c:\\*.none", faAnyFile, rec), ENOENT);
    EXPECT_EQ(rec.Handle, nullptr);
}

TEST(MatchesMask, WindowsWildcards)
{
    // The ".*" of a mask may match nothing, as "abc" against "a*.*" shows, while "?" takes exactly
    // one character. Case is ignored for ASCII letters only, so the bytes E9 and C9 differ. In
    // "aXbXc" against "a*b*c" each star takes one "X"; "aXbX" fails for want of a final "c".
    const struct {
        const char* Name;
        const char* Mask;
        bool Matches;
    } cases[] = {
        {"noext", "*.*", true},   {".", "*.*", true},       {"a.b.c", "*.*", true},
        {"noext", "*", true},     {"abc", "a*.*", true},    {"xbc", "a*.*", false},
        {"a.txt", "*.txt", true}, {"a.TXT", "*.txt", true}, {"a.txt.bak", "*.txt", false},
        {"abc", "a?c", true},     {"ac", "a?c", false},     {"abbc", "a?c", false},
        {"abc", "ABC", true},     {"abd", "abc", false},    {"ab", "abc", false},
        {"a", "**a", true},       {"aXbXc", "a*b*c", true}, {"aXbX", "a*b*c", false},
        {"\xe9", "\xc9", false},  {"x.", "*.", true},       {"xy", "x*y*", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Matches) << c.Name << " ~ " << c.Mask;
    }
}

TEST_F(FileSearchTest, DirectoriesThatCannotBeSearchedFailAtStart)
{
    tree.File("file");
    tree.Dir("dir");
    tree.Link("linktodir", "dir");
    tree.Link("loop", ".");
    tree.Fifo("fifo");
    // A link is refused even when it leads to a directory, including "loop", which points at the
    // tree itself. Nothing writes to the fifo, so a search that opened it as an ordinary blocking
    // file would hang here.
    const struct {
        const char* Path;
        int Error;
    } cases[] = {
        {"c:\\missing\\*.*", ENOENT},    {"c:\\file\\*.*", ENOTDIR}, {"c:\\fifo\\*.*", ENOTDIR},
        {"c:\\linktodir\\*.*", ENOTDIR}, {"c:\\loop\\*.*", ENOTDIR},
    };
    for (const auto& c : cases) {
        TSearchRec rec;
        const int result = FindFirst(c.Path, faAnyFile, rec);
        // A link gives ELOOP or ENOTDIR depending on the kernel's order of checks.
        if (c.Error == ENOTDIR) {
            EXPECT_TRUE(result == ENOTDIR || result == ELOOP) << c.Path << ": " << result;
        } else {
            EXPECT_EQ(result, c.Error) << c.Path;
        }
        EXPECT_EQ(rec.Handle, nullptr) << c.Path;
    }
}

TEST_F(FileSearchTest, CloseTwiceDoesNothingAndAClosedSearchYieldsNothing)
{
    tree.File("a");
    tree.File("b");
    TSearchRec rec;
    ASSERT_EQ(FindFirst("c:\\*.*", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, ".");
    FindClose(rec);
    EXPECT_EQ(rec.Handle, nullptr);
    // The handle is already null, so the second close has nothing to release.
    FindClose(rec);
    EXPECT_NE(FindNext(rec), 0);
}

TEST_F(FileSearchTest, EveryDescriptorIsGivenBackWhenSearchesEnd)
{
    tree.Dir("a");
    tree.File("a/f");
    // Counted after the tree is built and before a search opens, so that the difference comes from
    // the searches alone.
    const int before = testtree::OpenDescriptorCount();
    {
        TSearchRec outer;
        ASSERT_EQ(FindFirst("c:\\*.*", faAnyFile, outer), 0);
        TSearchRec inner;
        ASSERT_EQ(FindFirst("c:\\a\\*.*", faAnyFile, inner), 0);
        // Shows that open searches do hold descriptors; without it the final comparison could pass
        // without proving anything.
        EXPECT_GT(testtree::OpenDescriptorCount(), before);
        // Runs outer to its end but leaves inner on its first entry, so the closing brace must
        // release both a finished and an unfinished search.
        while (FindNext(outer) == 0) {
        }
        // The end of the entries leaves the search open until it is closed.
        EXPECT_NE(outer.Handle, nullptr);
    }
    EXPECT_EQ(testtree::OpenDescriptorCount(), before);
}

#ifndef NDEBUG
// Searches lock nothing: debug builds stop one opened from a second thread
// instead of letting it race with those of the first.
TEST_F(FileSearchTest, ASearchFromASecondThreadFailsTheOwnerCheck)
{
    // This style runs the statement in a newly started copy of the test program, not in a bare
    // fork, which is unreliable once a process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tree.File("only");
    // The search on the first thread has to come before the other, since the check is about a
    // later search from a different thread. The text is matched against what the dying process
    // writes to standard error.
    EXPECT_DEATH(
        {
            Search("c:\\*.*");
            std::thread second([] { Search("c:\\*.*"); });
            second.join();
        },
        "belong to one thread");
}
#endif

} // namespace
