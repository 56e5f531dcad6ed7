#pragma once

#include "Errors.h"
#include "ExclusiveFile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A file opened with create-always semantics (a new file, or an existing one
// truncated) for exclusive use, written through a large buffer. Bytes go out
// exactly as given: no line-end translation on any system. The file is closed
// by the destructor whatever happened; Close() syncs it to the disk first and
// reports a failure that only shows in the sync or the close.
class TFileStream {
public:
    // Throws EFCreateError("Cannot create file "<full path>". <system message>"),
    // also when another writer holds the file.
    explicit TFileStream(const std::string& FileName);
    ~TFileStream() = default;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Throws EWriteError("Failed to Save Stream") when the system takes fewer
    // bytes than offered (a full disk) or reports an error.
    void Write(std::string_view Bytes);
    // Throws EWriteError("Failed to Save Stream") also when the sync or the
    // close fails.
    void Close();

private:
    void Flush();
    void WriteThrough(std::string_view Bytes);

    TExclusiveFile file_;
    bool open_ = true;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};
