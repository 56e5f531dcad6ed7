#pragma once

// Where the file search's enumerations come from: the system's own backend
// (the Windows search in win32/, or the POSIX search in posix/) unless a test installs
// another, for instance one that fails on demand.

#include "OpenSearch.h"

#include <memory>
#include <string>

class TSearchBackend {
public:
    TSearchBackend() = default;
    TSearchBackend(const TSearchBackend&) = delete;
    TSearchBackend& operator=(const TSearchBackend&) = delete;
    virtual ~TSearchBackend() = default;

    // Opens the directory part of Path for enumeration, filtered by the mask
    // part; nullptr with Error set when it cannot be opened.
    virtual std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) = 0;
};

TSearchBackend& SystemSearchBackend();

// Installs a backend for the life of the object and puts the previous one back.
class TScopedSearchBackend {
public:
    explicit TScopedSearchBackend(TSearchBackend& Backend);
    ~TScopedSearchBackend();
    TScopedSearchBackend(const TScopedSearchBackend&) = delete;
    TScopedSearchBackend& operator=(const TScopedSearchBackend&) = delete;

private:
    TSearchBackend* previous_;
};
