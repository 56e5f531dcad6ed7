// The line store alone on a real listing: what it keeps against the text it
// holds, and what appending, reading a line anywhere and reading it all cost.
// Usage: trelvik_store_bench LISTING_FILE

#include "LineStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Uses the steady clock, so a change of the system time cannot distort a measurement.
double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LISTING_FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The whole listing is loaded first, so reading the file is not part of the append time.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // getline removes only the LF; a line that ended in CR LF still carries its CR, which must
        // not reach the store as text.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }

    LineStore store;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
        store.AppendLine(line);
    }
    const double appending = SecondsSince(start);

    // The fixed seed makes each run read the same sequence of lines for the same listing. The
    // upper bound is inclusive, hence the minus one.
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> anywhere(0, store.LineCount() - 1);
    // Collects the sizes of what is read and decides the exit code, so the compiler cannot drop
    // the timed reads as unused.
    std::size_t sink = 0;
    constexpr int kReads = 100000;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kReads; ++i) {
        sink += store.LineText(LineNumber{anywhere(random)}).size();
    }
    const double reading = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    store.ForEachLine([&sink](std::string_view Line) { sink += Line.size(); });
    const double readingAll = SecondsSince(start);

    const auto logical = static_cast<double>(store.ByteCount());
    const auto stored = static_cast<double>(store.StoredBytes());
    std::printf("%zu lines, %.1f MB of text with CR LF; stored %.1f MB: %.3f of the text\n",
                lines.size(), logical / 1e6, stored / 1e6, stored / logical);
    // Seconds become nanoseconds per operation: 0.5 s for the 100000 random reads prints as 5000
    // ns.
    std::printf("append %.0f ns per line; a line anywhere %.0f ns; every line in order %.1f ms "
                "(%.0f MB/s)\n",
                appending * 1e9 / static_cast<double>(lines.size()), reading * 1e9 / kReads,
                readingAll * 1e3, logical / readingAll / 1e6);
    // The sum stays 0 only if the reads returned no text at all, which counts as failure.
    return sink == 0 ? 1 : 0;
}
