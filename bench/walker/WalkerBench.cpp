// The walker against find on the same tree, its memory on a deep chain and its
// longest pause between two message calls in a huge directory.
//
//   trelvik_bench_walker generate ROOT       makes a tree of about a million entries
//   trelvik_bench_walker compare ROOT OUT    times both, alternating, warm cache
//   trelvik_bench_walker walk ROOT [READERS] a timed walk after an untimed one: seconds,
//                                            lines, processor seconds
//   trelvik_bench_walker chain ROOT DEPTH    makes a chain of one-letter directories
//   trelvik_bench_walker flat ROOT COUNT     makes one directory of COUNT empty files
//   trelvik_bench_walker memory ROOT EMPTY   peak memory walking ROOT against EMPTY
//   trelvik_bench_walker gaps ROOT           longest time between two message calls
//
// The walker lists into an in-memory list with a counting message hook, as the
// scan command does with the view; find writes its listing to OUT.

#include "LineList.h"
#include "ListDirectory.h"
#include "MessagePump.h"
#include "SearchOptions.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

std::string RandomName(std::mt19937& Random)
{
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    std::uniform_int_distribution<std::size_t> length(4, 18);
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kAlphabet - 2);
    std::string name;
    const std::size_t size = length(Random);
    for (std::size_t i = 0; i < size; ++i) {
        name += kAlphabet[letter(Random)];
    }
    static constexpr const char* kExtensions[] = {".txt", ".dll", ".h", "", ".json", ".PNG"};
    std::uniform_int_distribution<std::size_t> extension(0, std::size(kExtensions) - 1);
    return name + kExtensions[extension(Random)];
}

void MakeFiles(int At, int Count, std::mt19937& Random, long& Made)
{
    for (int i = 0; i < Count; ++i) {
        const std::string name = RandomName(Random) + std::to_string(i);
        const int fd = ::openat(At, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        ::close(fd);
        ++Made;
    }
}

// 20 x 20 x 25 directories, 99 files in each of the deepest and 5 in the
// others: about 1,000,000 entries, laid out like a program tree.
void Generate(int At, const std::vector<int>& Fanout, std::size_t Level, std::mt19937& Random,
              long& Made)
{
    const bool leaf = Level == Fanout.size();
    MakeFiles(At, leaf ? 99 : 5, Random, Made);
    if (leaf) {
        return;
    }
    for (int i = 0; i < Fanout[Level]; ++i) {
        const std::string name = RandomName(Random) + "_d" + std::to_string(i);
        if (::mkdirat(At, name.c_str(), 0755) != 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        ++Made;
        const int child = ::openat(At, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Generate(child, Fanout, Level + 1, Random, Made);
        ::close(child);
    }
}

int GenerateTree(const std::string& Root)
{
    ::mkdir(Root.c_str(), 0755);
    const int at = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) {
        std::perror(Root.c_str());
        return 1;
    }
    std::mt19937 random(20240601);
    long made = 0;
    Generate(at, {20, 20, 25}, 0, random, made);
    ::close(at);
    std::printf("generated %ld entries under %s\n", made, Root.c_str());
    return 0;
}

double Seconds(Clock::duration Elapsed)
{
    return std::chrono::duration<double>(Elapsed).count();
}

struct WalkResult {
    double Seconds;
    std::size_t Lines;
    std::uint64_t Pumps;
};

WalkResult TimeWalker()
{
    std::uint64_t pumps = 0;
    TScopedMessagePump pump([&pumps] { ++pumps; });
    TStringList list;
    const auto start = Clock::now();
    ListDirectory("c:", "", list);
    const auto elapsed = Clock::now() - start;
    return {Seconds(elapsed), list.Count(), pumps};
}

double TimeFind(const std::string& Root, const std::string& Out)
{
    std::vector<std::string> args{"find", Root, "-fprint", Out};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (::posix_spawnp(&child, "find", nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror("find");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto elapsed = Clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "find failed\n");
        std::exit(1);
    }
    return Seconds(elapsed);
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

long PeakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Compare(const std::string& Root, const std::string& Out)
{
    ::setenv("TRELVIK_DRIVE_C", Root.c_str(), 1);
    const long baseline = PeakKilobytes();
    // One untimed pass of each warms the cache for both.
    const WalkResult warm = TimeWalker();
    TimeFind(Root, Out);

    std::vector<double> walker;
    std::vector<double> find;
    for (int round = 0; round < kRounds; ++round) {
        walker.push_back(TimeWalker().Seconds);
        find.push_back(TimeFind(Root, Out));
    }
    const double walkerMedian = Median(walker);
    const double findMedian = Median(find);
    const double walkerBest = *std::min_element(walker.begin(), walker.end());
    const double findBest = *std::min_element(find.begin(), find.end());
    std::printf("entries listed:   %zu lines, %llu message-hook calls\n", warm.Lines,
                static_cast<unsigned long long>(warm.Pumps));
    std::printf("walker:           best %.3f s, median %.3f s (%d rounds)\n", walkerBest,
                walkerMedian, kRounds);
    std::printf("find -fprint:     best %.3f s, median %.3f s\n", findBest, findMedian);
    std::printf("ratio walker/find: median %.2f, best %.2f (today 0.75)\n",
                walkerMedian / findMedian, walkerBest / findBest);
    // Peak of this process: the list of the walk plus the walker's own state.
    std::printf("walker peak RSS:  %.1f MiB (%.1f MiB before the first walk)\n",
                static_cast<double>(PeakKilobytes()) / 1024.0,
                static_cast<double>(baseline) / 1024.0);
    return 0;
}

// One walk alone, for a script that alternates it with other tools. Timed on
// a second walk, as in compare: the first one grows the heap that the list of
// a million lines needs, a cost of this list and not of the walker.
int WalkOnce(const std::string& Root, unsigned Readers)
{
    ::setenv("TRELVIK_DRIVE_C", Root.c_str(), 1);
    TSearchOptions options;
    options.Readers = Readers;
    const TScopedSearchOptions readers(options);
    TimeWalker();
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const WalkResult walk = TimeWalker();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& Time) {
        return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_usec) / 1e6;
    };
    std::printf("%.6f %zu %.6f\n", walk.Seconds, walk.Lines,
                seconds(usage.ru_utime) + seconds(usage.ru_stime) - seconds(before.ru_utime) -
                    seconds(before.ru_stime));
    return 0;
}

int GenerateChain(const std::string& Root, int Depth)
{
    ::mkdir(Root.c_str(), 0755);
    int at = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < Depth && at >= 0; ++level) {
        ::mkdirat(at, "d", 0755);
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    if (at < 0) {
        std::perror(Root.c_str());
        return 1;
    }
    ::close(at);
    std::printf("generated a chain %d deep under %s\n", Depth, Root.c_str());
    return 0;
}

int GenerateFlat(const std::string& Root, int Count)
{
    ::mkdir(Root.c_str(), 0755);
    const int at = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) {
        std::perror(Root.c_str());
        return 1;
    }
    std::mt19937 random(20240602);
    long made = 0;
    MakeFiles(at, Count, random, made);
    ::close(at);
    std::printf("generated %ld files in %s\n", made, Root.c_str());
    return 0;
}

// A list that stores nothing: what is measured is the walker's own state.
class DiscardingList final : public TStrings {
public:
    void Clear() override { count_ = 0; }
    void Add(std::string_view) override { ++count_; }
    std::size_t Count() const override { return count_; }
    void DoSaveToFile(const std::string&, const TFileWait&) const override {}

private:
    std::size_t count_ = 0;
};

// Peak resident memory of a child process that walks Root, in KiB.
long PeakOfWalkInChild(const std::string& Root)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TRELVIK_DRIVE_C", Root.c_str(), 1);
        DiscardingList list;
        ListDirectory("c:", "", list);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

int Memory(const std::string& Root, const std::string& Empty)
{
    long deep = 0;
    long empty = 0;
    // The smallest of three of each: the peak of one process is noisy only upward.
    for (int round = 0; round < 3; ++round) {
        const long e = PeakOfWalkInChild(Empty);
        const long d = PeakOfWalkInChild(Root);
        empty = round == 0 ? e : std::min(empty, e);
        deep = round == 0 ? d : std::min(deep, d);
    }
    std::printf("walker peak RSS, deep chain: %.1f MiB, empty directory: %.1f MiB, above empty: "
                "%.1f MiB (target <= 16)\n",
                static_cast<double>(deep) / 1024.0, static_cast<double>(empty) / 1024.0,
                static_cast<double>(deep - empty) / 1024.0);
    return 0;
}

double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The longest time between two message calls, on the wall clock and in the
// walking thread's own CPU time: on a shared machine the first includes time
// the thread spent waiting for a core, the second only the walker's own work.
int Gaps(const std::string& Root)
{
    ::setenv("TRELVIK_DRIVE_C", Root.c_str(), 1);
    std::vector<double> wall;
    std::vector<double> cpu;
    std::uint64_t calls = 0;
    for (int round = 0; round < 3; ++round) {
        Clock::time_point last = Clock::now();
        double lastCpu = ThreadCpuSeconds();
        Clock::duration longest{};
        double longestCpu = 0;
        calls = 0;
        TScopedMessagePump pump([&] {
            const Clock::time_point now = Clock::now();
            const double nowCpu = ThreadCpuSeconds();
            longest = std::max(longest, now - last);
            longestCpu = std::max(longestCpu, nowCpu - lastCpu);
            last = now;
            lastCpu = nowCpu;
            ++calls;
        });
        DiscardingList list;
        ListDirectory("c:", "", list);
        longest = std::max(longest, Clock::now() - last);
        wall.push_back(Seconds(longest) * 1000.0);
        cpu.push_back(longestCpu * 1000.0);
    }
    std::printf("longest gap between message calls, one flat directory (%llu calls per walk), "
                "3 walks (target <= 20 ms):\n"
                "  wall clock: best %.1f ms, median %.1f ms; walker CPU time: best %.1f ms, "
                "median %.1f ms\n",
                static_cast<unsigned long long>(calls), *std::min_element(wall.begin(), wall.end()),
                Median(wall), *std::min_element(cpu.begin(), cpu.end()), Median(cpu));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() == 3 && args[1] == "generate") {
        return GenerateTree(args[2]);
    }
    if (args.size() == 4 && args[1] == "compare") {
        return Compare(args[2], args[3]);
    }
    if ((args.size() == 3 || args.size() == 4) && args[1] == "walk") {
        return WalkOnce(args[2], args.size() == 4 ? static_cast<unsigned>(std::stoul(args[3])) : 0);
    }
    if (args.size() == 4 && args[1] == "chain") {
        return GenerateChain(args[2], std::stoi(args[3]));
    }
    if (args.size() == 4 && args[1] == "flat") {
        return GenerateFlat(args[2], std::stoi(args[3]));
    }
    if (args.size() == 4 && args[1] == "memory") {
        return Memory(args[2], args[3]);
    }
    if (args.size() == 3 && args[1] == "gaps") {
        return Gaps(args[2]);
    }
    std::fprintf(stderr,
                 "usage: %s generate ROOT | compare ROOT FIND_OUTPUT | walk ROOT [READERS] | chain ROOT DEPTH | flat "
                 "ROOT COUNT | memory ROOT EMPTY | gaps ROOT\n",
                 argv[0]);
    return 2;
}
