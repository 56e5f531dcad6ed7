#pragma once

#include "FileStream.h"

#include <string>
#include <string_view>

// The listing file's line format, written in one place: each line followed
// by CR LF. Every line list saves through it.
class TLineFileWriter {
public:
    // Throws EFCreateError as TFileStream does.
    explicit TLineFileWriter(const std::string& FileName) : file_(FileName) {}

    void WriteLine(std::string_view Line);
    // The last line of a text that does not end in a line break.
    void WriteUnterminated(std::string_view Line);
    void Close() { file_.Close(); }

private:
    TFileStream file_;
};
