#pragma once

#include "FileWait.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TFileStream;

// The listing file's line format, written in one place: each line followed
// by CR LF.
class TLineFileWriter {
public:
    // Throws EFCreateError as TFileStream does; the file's calls wait as
    // Wait says.
    TLineFileWriter(const std::string& FileName, const TFileWait& Wait);
    ~TLineFileWriter();
    TLineFileWriter(const TLineFileWriter&) = delete;
    TLineFileWriter& operator=(const TLineFileWriter&) = delete;

    void WriteLine(std::string_view Line);
    // The last line of a text that does not end in a line break.
    void WriteUnterminated(std::string_view Line);
    // Throws EWriteError when the sync or the close fails.
    void Close();

private:
    std::unique_ptr<TFileStream> file_;
};

// Whether the last line saved ends in a line break: every line of a list
// does; the view's text ends with the line after its last break, which has
// none of its own.
enum class TLastLine { Terminated, Unterminated };

// How every line list saves: FileName created (EFCreateError), the Count lines
// that ForEachLine hands to the function it is given written in the listing
// file's format, then the file synced and closed (EWriteError when any of it
// fails or goes unanswered). The lines are read on the calling thread, the
// file's calls made on a thread of their own while the caller waits as Wait
// says. A template so that a million lines cost no call through a function
// object each.
template <typename ForEachLine>
void SaveLines(const std::string& FileName, const TFileWait& Wait, std::size_t Count,
               TLastLine Last, ForEachLine&& ForEach)
{
    TLineFileWriter file(FileName, Wait);
    std::size_t linesLeft = Count;
    ForEach([&](std::string_view Line) {
        if (--linesLeft > 0 || Last == TLastLine::Terminated) {
            file.WriteLine(Line);
        } else {
            file.WriteUnterminated(Line);
        }
    });
    file.Close();
}
