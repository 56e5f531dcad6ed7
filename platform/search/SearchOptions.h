#pragma once

// What the searches of a walk run with, one set for every system. The
// program runs with the defaults; tests and benchmarks give a walk others
// with TScopedSearchOptions. The search takes them in as a walk starts (its
// first FindFirst with no search open), so a change reaches the next walk.

#include <chrono>
#include <cstddef>

struct TSearchOptions {
    // How many directory descriptors the open searches may hold at once; 0
    // sizes it from the descriptors free when the walk starts. A walk deeper
    // than this gives back the descriptors of its shallowest levels and
    // reopens them, relative to an ancestor, when it returns there (POSIX).
    std::size_t DescriptorBudget = 0;
    // Whether worker threads read subdirectories ahead of the walk; without,
    // each directory is still read on a worker, when the walk enters it.
    bool ReadAhead = true;
    // How many workers read ahead, all of them reading warm or cold; 0: the
    // default, of which fewer read while the cache is warm.
    unsigned Readers = 0;
    // How long a file-system call of a walk may go unanswered before its
    // directory counts as unreadable and its worker is left behind; 0: the
    // default.
    std::chrono::milliseconds HungTimeout{0};
    // Every entry's type taken as unknown and asked of the file system, as on
    // file systems that do not report types while listing (POSIX).
    bool IgnoreEntryTypes = false;
};

// The options the next walk takes in.
const TSearchOptions& SearchOptions();

// Sets the options for the life of the object and puts the previous back.
class TScopedSearchOptions {
public:
    explicit TScopedSearchOptions(const TSearchOptions& Options);
    ~TScopedSearchOptions();
    TScopedSearchOptions(const TScopedSearchOptions&) = delete;
    TScopedSearchOptions& operator=(const TScopedSearchOptions&) = delete;

private:
    TSearchOptions previous_;
};
