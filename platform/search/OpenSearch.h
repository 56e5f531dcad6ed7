#pragma once

// What a search backend hands the file search (FileSearch.h) for each
// directory it opens: one open enumeration, closed when it goes away.

#include <string>

class TOpenSearch {
public:
    TOpenSearch() = default;
    TOpenSearch(const TOpenSearch&) = delete;
    TOpenSearch& operator=(const TOpenSearch&) = delete;
    virtual ~TOpenSearch() = default;

    // Moves to the next entry: 0 with its Name and Attr, or the system's
    // error code (an errno value on POSIX, a GetLastError value on Windows).
    virtual int Next(std::string& Name, int& Attr) = 0;
};
