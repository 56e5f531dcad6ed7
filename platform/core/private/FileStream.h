#pragma once

#include "Errors.h"
#include "FileCalls.h"
#include "FileWait.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// A file opened with create-always semantics (a new file, or an existing one
// truncated) for exclusive use, written through a large buffer. Bytes go out
// exactly as given: no line-end translation on any system. The system's calls
// on the file are made on a thread of their own while the caller waits as
// Wait says (TFileCalls). The file is closed by the destructor whatever
// happened; Close() syncs it to the disk first and reports a failure that
// only shows in the sync or the close.
class TFileStream {
public:
    // Throws EFCreateError("Cannot create file "<full path>". <system message>"),
    // also when another writer holds the file or the create went unanswered.
    explicit TFileStream(const std::string& FileName, const TFileWait& Wait = {});
    ~TFileStream() = default;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Throws EWriteError("Failed to Save Stream") when the system takes fewer
    // bytes than offered (a full disk), reports an error or does not answer.
    void Write(std::string_view Bytes);
    // Throws EWriteError("Failed to Save Stream") also when the sync or the
    // close fails or does not answer.
    void Close();

private:
    void Flush();

    TFileCalls calls_;
    std::span<char> buffer_;
    std::size_t used_ = 0;
    bool open_ = true;
};
