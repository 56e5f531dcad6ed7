#pragma once

// Names between the wide form the file system stores and the 8-bit form the
// walker's lines are made of, converted as the ANSI file functions convert
// them: in the process's ANSI code page (the OEM one after SetFileApisToOEM),
// a character the code page lacks becoming its best-fit letter or "?".

#include <string>
#include <string_view>

namespace win32 {

// The code page the ANSI file functions use now.
unsigned FileApiCodePage();

// Name as FindFirstFileA gives it in cFileName: converted, and cut to the
// 259 bytes that field holds before its terminating zero.
std::string AnsiName(std::wstring_view Name);

// An 8-bit path or mask as the ANSI file functions read it.
std::wstring WideFromAnsi(std::string_view Ansi);

} // namespace win32
