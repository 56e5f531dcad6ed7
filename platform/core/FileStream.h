#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A file opened with create-always semantics (a new file, or an existing one
// truncated), written through a large buffer. The descriptor is closed by the
// destructor whatever happened; Close() reports a failure that only shows then.
class TFileStream {
public:
    // Throws EFCreateError("Cannot create file "<full path>". <system message>").
    explicit TFileStream(const std::string& FileName);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Throws EWriteError("Failed to Save Stream") when the system takes fewer
    // bytes than offered (a full disk) or reports an error.
    void Write(std::string_view Bytes);
    void Close();

private:
    void Flush();
    void WriteThrough(std::string_view Bytes);

    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// The full path that the error message names: the name resolved against the
// current directory, "." and ".." segments folded.
std::string ExpandFileName(const std::string& FileName);
