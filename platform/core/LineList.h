#pragma once

#include "FileWait.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// An ordered list of 8-bit lines. The walker only appends; the scan command
// clears, counts and saves.
class TStrings {
public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;
    virtual ~TStrings() = default;

    virtual void Clear() = 0;
    // A line with line breaks inside (CR LF, LF or CR) becomes several lines.
    virtual void Add(std::string_view Line) = 0;
    virtual std::size_t Count() const = 0;
    // Create-always, each line followed by CR LF. Throws EFCreateError when the
    // file cannot be created and EWriteError when writing fails, falls short
    // or goes unanswered. The file's system calls are made on a thread of
    // their own while this one waits as Wait says.
    void SaveToFile(const std::string& FileName, const TFileWait& Wait = {}) const
    {
        DoSaveToFile(FileName, Wait);
    }

protected:
    virtual void DoSaveToFile(const std::string& FileName, const TFileWait& Wait) const = 0;
};

// The plain in-memory list.
class TStringList final : public TStrings {
public:
    void Clear() override;
    void Add(std::string_view Line) override;
    std::size_t Count() const override;

    const std::string& operator[](std::size_t Index) const { return lines_[Index]; }
    const std::vector<std::string>& Lines() const { return lines_; }

protected:
    void DoSaveToFile(const std::string& FileName, const TFileWait& Wait) const override;

private:
    std::vector<std::string> lines_;
};
