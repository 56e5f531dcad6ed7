#pragma once

// A file's whole content as the tests compare it: bytes as they are on disk.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

inline std::string ReadWholeStream(std::ifstream& In)
{
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Empty when the file cannot be opened: a save that must leave no file
// compares with "".
inline std::string ReadWholeFile(const std::filesystem::path& File)
{
    std::ifstream in(File, std::ios::binary);
    return ReadWholeStream(in);
}

// A name as the program's own 8-bit strings give it: on Windows in the ANSI
// code page, which a path made from it would not keep.
inline std::string ReadWholeFile(const std::string& FileName)
{
    std::ifstream in(FileName, std::ios::binary);
    return ReadWholeStream(in);
}

} // namespace testsupport
