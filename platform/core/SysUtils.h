#pragma once

#include <stdexcept>
#include <string>

// The class library's error classes. Messages are 8-bit strings, as everywhere
// in the program; the error box decides how to show them.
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

// The system's text for an errno value, the way the error box wants it: cut by
// WithoutTrailingBlanksAndPeriods.
std::string SysErrorMessage(int ErrorCode);

// Text with every trailing character of code 32 or below (line breaks, blanks,
// control characters) and every trailing period cut off, in any mix:
// "Access is denied.\r\n" -> "Access is denied".
std::string WithoutTrailingBlanksAndPeriods(std::string Text);
