#pragma once

// Which reparse points the walk enters. A name surrogate (a symbolic link, a
// junction) stands for another name: it is listed as a plain entry and never
// entered, or links that lead back up would be walked without end. Every
// other reparse-point directory (cloud files, deduplication, projected file
// systems) holds its own entries and is an ordinary directory, and so is a
// volume mounted into a folder. A junction and a mounted volume share one tag
// and differ only by their target; where the system gives no tag, the entry
// is taken for a link.

#include <string>
#include <windows.h>

namespace win32 {

// True for the one case attributes and tag leave open: a directory with the
// mount-point tag, a junction or a mounted volume. Only then does the target
// have to be read (IsVolumeMountPoint).
bool NeedsMountTarget(DWORD Attributes, DWORD Tag);

// The attributes an entry is listed with: as the system gives them, or
// without the directory bit for a directory that is not entered. Tag is the
// reparse tag where FILE_ATTRIBUTE_REPARSE_POINT is set (0 when unknown);
// TargetIsVolume is read only where NeedsMountTarget.
DWORD ListedAttributes(DWORD Attributes, DWORD Tag, bool TargetIsVolume);

// Whether the directory at Path (any form the wide file functions take, the
// \\?\ one included) is a mount point whose target is a volume. Opens the
// directory: kept for the entries that NeedsMountTarget names.
bool IsVolumeMountPoint(const std::wstring& Path);

} // namespace win32
