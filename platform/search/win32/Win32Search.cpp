/*
 * Turns a path with a mask into a target, has the directory read on a worker and hands out its
 * entries one at a time. Open first checks whether the path names the current entry of the
 * innermost search, so Next must have given that entry before its directory is opened. Backend and
 * searches share open_: a search adds itself when constructed and removes itself when destroyed,
 * so the backend must outlive its searches. The worker pool is set up when a walk's first search
 * opens and stopped when the last one closes.
 */
#include "Win32Search.h"

#include "AnsiNames.h"

#include "ReadAhead.h"
#include "SearchOptions.h"

#include <algorithm>
#include <limits>
#include <windows.h>

namespace win32 {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";

std::wstring FullPathOf(const std::wstring& Path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(Path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return Path;
        }
        // On success the length leaves out the terminating zero; when the buffer is too small it
        // includes it. A path of 300 characters first returns 301, the buffer grows to 301, and
        // the second call returns 300, which fits.
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

// Where the mask begins: after the last "\", or after the drive of a path
// like "c:*.*".
std::size_t MaskStart(const std::string& Path)
{
    const std::size_t separator = Path.find_last_of('\\');
    if (separator != std::string::npos) {
        return separator + 1;
    }
    return Path.size() >= 2 && Path[1] == ':' ? 2 : 0;
}

bool HasSeparator(std::string_view Text)
{
    return Text.find('\\') != std::string_view::npos;
}

} // namespace

std::wstring LongPathOf(std::string_view Directory)
{
    // An empty directory part means the current directory, and GetFullPathNameW needs a path to
    // start from.
    const std::wstring wide = Directory.empty() ? std::wstring(L".\\") : WideFromAnsi(Directory);
    if (wide.starts_with(kLongPrefix)) {
        return wide;
    }
    std::wstring full = FullPathOf(wide);
    if (full.empty() || full.back() != L'\\') {
        full += L'\\';
    }
    // Tested before the UNC case, because a device path also begins with two backslashes and would
    // be taken for a server name.
    if (full.starts_with(kDevicePrefix)) {
        return full;
    }
    if (full.starts_with(L"\\\\")) {
        return std::wstring(kUncPrefix) + full.substr(2);
    }
    return std::wstring(kLongPrefix) + full;
}

SearchTarget ConvertedTarget(const std::string& Path)
{
    const std::size_t maskStart = MaskStart(Path);
    SearchTarget target;
    target.AnsiDirectory = Path.substr(0, maskStart);
    target.Directory = LongPathOf(target.AnsiDirectory);
    target.Mask = WideFromAnsi(std::string_view(Path).substr(maskStart));
    return target;
}

Win32SearchBackend::~Win32SearchBackend() = default;

const DirectoryEntry* Win32SearchBackend::ChildEntry(const std::string& Path) const
{
    if (open_.empty()) {
        return nullptr;
    }
    const Win32Search& parent = *open_.back();
    const DirectoryEntry* entry = parent.Current();
    if (entry == nullptr) {
        return nullptr;
    }
    const std::string& prefix = parent.Target().AnsiDirectory;
    const std::size_t childLength = prefix.size() + entry->Ansi.size() + 1;
    const std::string_view path(Path);
    if (path.size() >= childLength && path.starts_with(prefix) &&
        path.substr(prefix.size(), entry->Ansi.size()) == entry->Ansi &&
        path[childLength - 1] == '\\' && !HasSeparator(path.substr(childLength))) {
        return entry;
    }
    return nullptr;
}

SearchTarget Win32SearchBackend::Resolve(const std::string& Path) const
{
    return TargetOf(Path, ChildEntry(Path));
}

// A non-null Entry must be what ChildEntry gave for this same Path, with no search opened or
// closed since: the lengths cut from Path rely on that match. The wide directory comes from the
// entry's real name, while AnsiDirectory keeps the spelling, against which the next level's paths
// are compared.
SearchTarget Win32SearchBackend::TargetOf(const std::string& Path, const DirectoryEntry* Entry) const
{
    if (Entry == nullptr) {
        return ConvertedTarget(Path);
    }
    const Win32Search& parent = *open_.back();
    const std::size_t childLength = parent.Target().AnsiDirectory.size() + Entry->Ansi.size() + 1;
    SearchTarget target;
    target.Directory = parent.Target().Directory + Entry->Name + L'\\';
    target.AnsiDirectory = Path.substr(0, childLength);
    target.Mask = WideFromAnsi(std::string_view(Path).substr(childLength));
    return target;
}

namespace {

using TWin32ReadAhead = TReadAhead<TWin32Directories>;

bool MatchesEverything(std::wstring_view Mask)
{
    // The system matches *.* with names that have no dot too, so both masks can use a listing read
    // ahead with every name.
    return Mask == L"*" || Mask == L"*.*";
}

// The directory read on a worker, as read ahead or hurried now; the result
// carries its place in the walk, the one its job was made with when it was
// read ahead.
Win32Search::TResult ReadOf(Win32Search* Parent, const DirectoryEntry* Entry,
                            const SearchTarget& Target, bool MatchAll)
{
    // A child by its real name, which its job was made with; a root by its path.
    std::string name = Utf8Name(Entry != nullptr ? std::wstring_view(Entry->Name)
                                                 : std::wstring_view(Target.Directory));
    Win32Search::TResult result;
    // Jobs read ahead ignore masks, so their result serves just a search for every name. Parent is
    // non-null whenever Entry is.
    if (Entry != nullptr && MatchAll && Parent->TakeReadAhead(name, result)) {
        return result;
    }
    TReadAheadFromOf<TWin32Directories> from;
    if (!MatchAll) {
        from.Parent.Mask = Target.Mask;
    }
    std::shared_ptr<const TWalkPlace> place;
    if (Entry != nullptr) {
        from.Lent = Parent->Handle();
        place = TWalkPlace::Child(Parent->Place(), std::move(name));
    } else {
        place = TWalkPlace::Root(std::move(name));
    }
    // The name was moved into the place, so it is read back from there.
    return TWin32ReadAhead::ReadOnReader(std::move(from), place->Name(), place);
}

} // namespace

// A walk starts: it runs with the options given for it. A read holds no
// system handle past its end, so only memory bounds what read-ahead holds.
void Win32SearchBackend::TakeIn(const TSearchOptions& Options)
{
    readAhead_ = Options.ReadAhead;
    TWin32ReadAhead::Instance().SetWorkers(Options.Readers);
    SetHungReadTimeout(Options.HungTimeout);
    TReadAheadBudget::Instance().SetHandleCap(std::numeric_limits<std::size_t>::max() / 2);
}

std::unique_ptr<TOpenSearch> Win32SearchBackend::Open(const std::string& Path, int& Error)
{
    // Options are taken in just when no search is open, so nested searches run with the settings
    // their walk began with.
    if (open_.empty()) {
        TakeIn(SearchOptions());
    }
    const DirectoryEntry* entry = ChildEntry(Path);
    Win32Search* parent = entry != nullptr ? open_.back() : nullptr;
    SearchTarget target = TargetOf(Path, entry);
    // Worked out now, because target is moved into the search below.
    const bool matchAll = MatchesEverything(target.Mask);
    Win32Search::TResult result = ReadOf(parent, entry, target, matchAll);
    if (result.Error != 0) {
        TSubdirectoryJobs<TWin32Directories>::CancelAll(result.Children);
        Error = result.Error;
        // No search was made whose destructor could stop the workers, so a walk that fails at its
        // root stops them here.
        if (open_.empty()) {
            TWin32ReadAhead::Instance().Stop();
        }
        return nullptr;
    }
    auto search = std::make_unique<Win32Search>(*this, std::move(target), std::move(result.Reader),
                                                std::move(result.Place));
    if (matchAll && readAhead_) {
        search->ReadAhead(result);
    } else {
        TSubdirectoryJobs<TWin32Directories>::CancelAll(result.Children);
    }
    return search;
}

// The members are initialized in the order they are declared, so target_ is complete when handle_
// copies its directory; the parameter Target has been moved from by then.
Win32Search::Win32Search(Win32SearchBackend& Backend, SearchTarget Target,
                         TWin32Directories::TListing Read, std::shared_ptr<const TWalkPlace> Place)
    : backend_(Backend), target_(std::move(Target)), listing_(std::move(Read)),
      place_(std::move(Place)),
      handle_{std::make_shared<const std::wstring>(target_.Directory)}
{
    backend_.open_.push_back(this);
}

Win32Search::~Win32Search()
{
    ahead_.CancelAll();
    auto& open = backend_.open_;
    // Looked for from the back, where the innermost search stands, yet a search closed out of
    // order is found as well. In A, B, C with self at B, next(self) is A in reverse order and its
    // base() is B again, the element to erase.
    const auto self = std::find(open.rbegin(), open.rend(), this);
    if (self != open.rend()) {
        open.erase(std::next(self).base());
    }
    if (open.empty()) {
        // The walk is over, or ended early: no worker outlives it.
        ahead_.Release();
        TWin32ReadAhead::Instance().Stop();
    }
}

void Win32Search::ReadAhead(TResult& Result)
{
    // The worker that read this directory has already queued its children, so keeping those jobs
    // is enough; making new ones would read the subdirectories twice.
    if (Result.ChildrenQueued) {
        ahead_.Keep(Result.Children);
        return;
    }
    TSubdirectoryJobs<TWin32Directories>::CancelAll(Result.Children);
    if (listing_.Directories() == 0) {
        return;
    }
    TWin32ReadAhead& readAhead = TWin32ReadAhead::Instance();
    const auto parent = readAhead.Share(handle_);
    // Without a shared handle no jobs are made; the subdirectories are then read when the walk
    // opens them.
    if (!parent) {
        return;
    }
    auto jobs = TWin32ReadAhead::SubdirectoryJobs(listing_, parent, {}, place_);
    // Kept before the submit, which moves the list away; the search needs the jobs to take their
    // results or cancel them.
    ahead_.Keep(jobs);
    readAhead.Submit(std::move(jobs));
}

int Win32Search::Next(std::string& Name, int& Attr)
{
    const DirectoryRead& read = listing_.Read();
    // The position stays at the end, so further calls return the same code.
    if (next_ == read.Entries.size()) {
        return static_cast<int>(read.EndError);
    }
    const DirectoryEntry& entry = read.Entries[next_++];
    Name = entry.Ansi;
    Attr = static_cast<int>(entry.Attributes);
    return 0;
}

const DirectoryEntry* Win32Search::Current() const
{
    const DirectoryRead& read = listing_.Read();
    // The pointer leads into the listing and is valid as long as this search lives. After Next has
    // reported the end it is still the last entry; in an empty listing it stays null.
    return next_ == 0 ? nullptr : &read.Entries[next_ - 1];
}

} // namespace win32

TSearchBackend& SystemSearchBackend()
{
    // Built on the first call and kept until the program exits, so it outlives the searches of a
    // walk that ends before then.
    static win32::Win32SearchBackend backend;
    return backend;
}
