#pragma once

// What the tests of the search and of its callers turn; the program never does.

#include "FileSearch.h"
#include "SearchBackend.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// How many directory descriptors the open searches may hold at once. A walk
// deeper than this gives back the descriptors of its shallowest levels and
// reopens them, relative to an ancestor, when it returns there. Returns the
// previous budget; 0 restores the default, sized from the descriptors free when
// a walk starts.
std::size_t SetSearchDescriptorBudget(std::size_t Budget);

// Makes the search take every entry's type as unknown and ask the file system,
// as on file systems that do not report types while listing.
void SetSearchIgnoresEntryTypes(bool Ignore);

// Turns the reading ahead of subdirectories by worker threads on (the default)
// or off, so that tests can show it changes nothing.
void SetSearchReadAhead(bool On);

// How many worker threads read ahead from the next walk on, all of them
// reading warm or cold; 0 restores the default (12, of
// which fewer read on a warm cache). For benchmarks that weigh the thread
// count against a cold cache.
void SetSearchReadAheadWorkers(unsigned Count);

// How long a file-system operation of a walk may go unanswered before its
// directory counts as unreadable and its worker is left behind; 0 restores
// the default of 30 s. For tests with a share that hangs.
void SetSearchHungTimeout(std::chrono::milliseconds Timeout);
