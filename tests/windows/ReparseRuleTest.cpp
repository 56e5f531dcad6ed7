#include "ReparseRule.h"
#include "WinTempTree.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kOffline = FILE_ATTRIBUTE_OFFLINE;
constexpr DWORD kPinned = 0x00080000;   // FILE_ATTRIBUTE_PINNED
constexpr DWORD kRecall = 0x00400000;   // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
constexpr DWORD kCloudFiles = 0x9000001A; // IO_REPARSE_TAG_CLOUD
constexpr DWORD kOtherVendor = 0x00000123; // no Microsoft bit, no surrogate bit
constexpr DWORD kOtherVendorLink = 0x20000123; // a surrogate of another vendor
constexpr DWORD kOneDrive = 0x9000601A; // IO_REPARSE_TAG_CLOUD_6
constexpr DWORD kDedup = 0x80000013;    // IO_REPARSE_TAG_DEDUP
constexpr DWORD kProjFs = 0x9000001C;   // IO_REPARSE_TAG_PROJFS
constexpr DWORD kWciTombstone = 0xA000001F; // IO_REPARSE_TAG_WCI_TOMBSTONE, a surrogate
constexpr DWORD kAppExecLink = 0x8000001B; // IO_REPARSE_TAG_APPEXECLINK, a file
constexpr DWORD kLxSymlink = 0xA000001D; // IO_REPARSE_TAG_LX_SYMLINK

struct Row {
    const char* What;
    DWORD Attributes;
    DWORD Tag;
    bool TargetIsVolume;
    bool NeedsTarget;
    DWORD Listed;
};

const Row kRows[] = {
    {"plain directory", kDir, 0, false, false, kDir},
    {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, false, false, FILE_ATTRIBUTE_ARCHIVE},
    {"a tag without the reparse bit is not read", kDir, IO_REPARSE_TAG_SYMLINK, false, false, kDir},
    {"directory symlink", kDir | kReparse, IO_REPARSE_TAG_SYMLINK, false, false, kReparse},
    {"junction", kDir | kReparse | kHidden, IO_REPARSE_TAG_MOUNT_POINT, false, true, kReparse | kHidden},
    {"volume mounted into a folder", kDir | kReparse, IO_REPARSE_TAG_MOUNT_POINT, true, true, kDir | kReparse},
    {"OneDrive folder", kDir | kReparse | kPinned, kOneDrive, false, false, kDir | kReparse | kPinned},
    {"cloud folder not yet fetched", kDir | kReparse | kOffline | kRecall, kCloudFiles, false, false,
     kDir | kReparse | kOffline | kRecall},
    {"another vendor's folder", kDir | kReparse, kOtherVendor, false, false, kDir | kReparse},
    {"another vendor's link", kDir | kReparse, kOtherVendorLink, false, false, kReparse},
    {"deduplicated directory", kDir | kReparse, kDedup, false, false, kDir | kReparse},
    {"projected file system", kDir | kReparse, kProjFs, false, false, kDir | kReparse},
    {"container tombstone (name surrogate)", kDir | kReparse, kWciTombstone, false, false, kReparse},
    {"WSL symlink", kDir | kReparse, kLxSymlink, false, false, kReparse},
    {"tag unknown (Wine)", kDir | kReparse, 0, false, false, kReparse},
    {"file symlink", FILE_ATTRIBUTE_ARCHIVE | kReparse, IO_REPARSE_TAG_SYMLINK, false, false,
     FILE_ATTRIBUTE_ARCHIVE | kReparse},
    {"app execution alias (a file)", FILE_ATTRIBUTE_ARCHIVE | kReparse, kAppExecLink, false, false,
     FILE_ATTRIBUTE_ARCHIVE | kReparse},
    {"file with the mount-point tag", FILE_ATTRIBUTE_ARCHIVE | kReparse, IO_REPARSE_TAG_MOUNT_POINT,
     false, false, FILE_ATTRIBUTE_ARCHIVE | kReparse},
};

TEST(ReparseRule, ListedAttributesByAttributesAndTag)
{
    for (const Row& row : kRows) {
        EXPECT_EQ(win32::NeedsMountTarget(row.Attributes, row.Tag), row.NeedsTarget) << row.What;
        EXPECT_EQ(win32::ListedAttributes(row.Attributes, row.Tag, row.TargetIsVolume), row.Listed)
            << row.What;
    }
}

TEST(ReparseRule, AFolderThatIsNoMountPointIsNoVolume)
{
    wintree::TempTree tree;
    tree.Dir("plain");
    EXPECT_FALSE(win32::IsVolumeMountPoint(tree.InW(L"plain")));
    EXPECT_FALSE(win32::IsVolumeMountPoint(tree.InW(L"missing")));
}

} // namespace
