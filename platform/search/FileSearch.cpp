/*
 * Runs searches over the current backend, with the open search held in the caller's record.
 * FindFirst takes its first entry through FindNext, so both filter alike. Backend and options are
 * shared by the whole process; scoped objects swap them and restore the previous value, so they
 * must end in reverse order.
 */
#include "FileSearch.h"

#include "SearchBackend.h"
#include "SearchOptions.h"

#include <cerrno>
#include <utility>

namespace {

constexpr int kFilteredAttributes = faHidden | faSysFile | faVolumeID | faDirectory;

TSearchBackend*& CurrentBackend()
{
    static TSearchBackend* backend = &SystemSearchBackend();
    return backend;
}

TSearchOptions& CurrentOptions()
{
    static TSearchOptions options;
    return options;
}

} // namespace

const TSearchOptions& SearchOptions()
{
    return CurrentOptions();
}

TScopedSearchOptions::TScopedSearchOptions(const TSearchOptions& Options)
    : previous_(std::exchange(CurrentOptions(), Options))
{
}

TScopedSearchOptions::~TScopedSearchOptions()
{
    CurrentOptions() = previous_;
}

TScopedSearchBackend::TScopedSearchBackend(TSearchBackend& Backend)
    : previous_(std::exchange(CurrentBackend(), &Backend))
{
}

TScopedSearchBackend::~TScopedSearchBackend()
{
    CurrentBackend() = previous_;
}

int FindFirst(const std::string& Path, int Attr, TSearchRec& F)
{
    FindClose(F);
    // With Attr faDirectory, 0x1E loses 0x10 and leaves 0x0E: directories pass, hidden entries do
    // not. Read-only and archive bits never exclude.
    F.ExcludeAttr = kFilteredAttributes & ~Attr;
    int error = 0;
    F.Handle = CurrentBackend()->Open(Path, error);
    if (!F.Handle) {
        // A failed open never returns 0, even when the backend gives no error.
        return error != 0 ? error : ENOENT;
    }
    const int result = FindNext(F);
    if (result != 0) {
        FindClose(F);
    }
    return result;
}

int FindNext(TSearchRec& F)
{
    if (!F.Handle) {
        return EBADF;
    }
    for (;;) {
        const int result = F.Handle->Next(F.Name, F.Attr);
        if (result != 0 || (F.Attr & F.ExcludeAttr) == 0) {
            return result;
        }
    }
}

void FindClose(TSearchRec& F)
{
    F.Handle.reset();
}
