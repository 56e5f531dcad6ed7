/*
 * Decides whether a reparse directory keeps its directory bit, from its attributes and tag and,
 * for a mount point, from where it leads. The caller asks NeedsMountTarget first, calls
 * IsVolumeMountPoint if the answer is yes, and passes the result to ListedAttributes. A failure to
 * open or read the target counts as "not a volume", so the entry is listed without the bit.
 */
#include "ReparseRule.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace win32 {

namespace {

bool IsReparseDirectory(DWORD Attributes)
{
    constexpr DWORD both = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    return (Attributes & both) == both;
}

// The start of a mount point's reparse data: the header, then the offsets of
// its two names in the path buffer that follows.
struct MountPointData {
    std::uint32_t ReparseTag;
    std::uint16_t ReparseDataLength;
    std::uint16_t Reserved;
    std::uint16_t SubstituteNameOffset;
    std::uint16_t SubstituteNameLength;
    std::uint16_t PrintNameOffset;
    std::uint16_t PrintNameLength;
};

class UniqueFile {
public:
    explicit UniqueFile(HANDLE Handle) : handle_(Handle) {}
    ~UniqueFile()
    {
        if (Valid()) {
            ::CloseHandle(handle_);
        }
    }
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

} // namespace

bool NeedsMountTarget(DWORD Attributes, DWORD Tag)
{
    return IsReparseDirectory(Attributes) && Tag == IO_REPARSE_TAG_MOUNT_POINT;
}

DWORD ListedAttributes(DWORD Attributes, DWORD Tag, bool TargetIsVolume)
{
    if (!IsReparseDirectory(Attributes)) {
        return Attributes;
    }
    // A symbolic link's tag, 0xA000000C, has the surrogate bit 0x20000000 set and so gives false,
    // as does tag 0.
    const bool entered = Tag == IO_REPARSE_TAG_MOUNT_POINT
                             ? TargetIsVolume
                             : Tag != 0 && !IsReparseTagNameSurrogate(Tag);
    return entered ? Attributes : Attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
}

bool IsVolumeMountPoint(const std::wstring& Path)
{
    // Backup semantics are what lets CreateFileW open a directory; the reparse flag opens the
    // mount point itself and not the directory it leads to.
    const UniqueFile directory(::CreateFileW(
        Path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!directory.Valid()) {
        return false;
    }
    alignas(MountPointData) unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD returned = 0;
    if (!::DeviceIoControl(directory.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer,
                           sizeof buffer, &returned, nullptr) ||
        returned < sizeof(MountPointData)) {
        return false;
    }
    MountPointData header;
    std::memcpy(&header, buffer, sizeof header);
    // The offset counts from the path buffer behind the 16 header bytes. With offset 0 and length
    // 98, begin is 16, the reply must hold at least 114 bytes, and target gets 49 wide characters.
    const std::size_t begin = sizeof(MountPointData) + header.SubstituteNameOffset;
    if (header.ReparseTag != IO_REPARSE_TAG_MOUNT_POINT ||
        begin + header.SubstituteNameLength > returned) {
        return false;
    }
    std::wstring target(header.SubstituteNameLength / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer + begin, target.size() * sizeof(wchar_t));
    return target.starts_with(L"\\??\\Volume{");
}

} // namespace win32
