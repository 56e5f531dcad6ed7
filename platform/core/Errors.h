#pragma once

#include <stdexcept>
#include <string>

// The errors the program reports in its error box, one class per kind of
// failure. Messages are 8-bit strings, as everywhere in the program; the error
// box decides how to show them.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that could not be created: "Cannot create file "<path>". <reason>".
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// Writing a stream failed or fell short.
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

// A control refused what it was asked to take (the text view's line insertion).
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// The system's text for an error code (an errno value on POSIX, a GetLastError
// value on Windows), the way the error box wants it: at most 256 characters,
// then trailing characters of code 32 or below and trailing periods cut off.
// Empty when the system has no text for the code.
std::string SysErrorMessage(int ErrorCode);

// The system's own text for running out of memory, as SysErrorMessage gives it.
std::string OutOfMemoryMessage();

// What SysErrorMessage does to the system's text.
std::string CutTrailingBlanksAndPeriods(std::string Text);

// The full path that an error message names: the name resolved against the
// current directory, "." and ".." segments folded, bytes otherwise unchanged.
std::string ExpandFileName(const std::string& FileName);

// Throws EFCreateError("Cannot create file "<full path>". <system message>").
[[noreturn]] void RaiseCannotCreate(const std::string& FileName, int ErrorCode);
