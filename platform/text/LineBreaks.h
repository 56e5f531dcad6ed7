#pragma once

#include <string_view>
#include <vector>

// The text's one line-break rule. CR LF, a lone LF and a lone CR each end a
// line; the text itself, and every file written from it, use CR LF.
inline constexpr std::string_view kLineBreak = "\r\n";

// The pieces between the line breaks: always one more than there are breaks.
std::vector<std::string_view> SplitAtLineBreaks(std::string_view Bytes);

bool HasLineBreak(std::string_view Bytes);
