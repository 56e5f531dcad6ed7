#pragma once

#include <string>
#include <windows.h>

// The first of two writers of one file, in a process of its own (this test
// program started again with --hold-while-writing): it writes the head of its
// listing, says so, waits for the word to go on, then writes the rest and
// closes.
class FirstWriter {
public:
    FirstWriter(const std::string& FileName);
    ~FirstWriter();
    FirstWriter(const FirstWriter&) = delete;
    FirstWriter& operator=(const FirstWriter&) = delete;

    bool WaitUntilWriting() const;
    // The child's exit code: 0 when its whole listing was written and closed.
    int Finish();

    // What the first writer writes.
    static std::string Listing();

private:
    HANDLE process_ = nullptr;
    HANDLE fromChild_ = nullptr;
    HANDLE toChild_ = nullptr;
};

// The child's side, run from main.
int HoldWhileWriting(const std::string& FileName);
