#include "Win32Search.h"

#include "AnsiNames.h"

#include <algorithm>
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
    const std::wstring wide = Directory.empty() ? std::wstring(L".\\") : WideFromAnsi(Directory);
    if (wide.starts_with(kLongPrefix)) {
        return wide;
    }
    std::wstring full = FullPathOf(wide);
    if (full.empty() || full.back() != L'\\') {
        full += L'\\';
    }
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

SearchTarget Win32SearchBackend::Resolve(const std::string& Path) const
{
    if (!open_.empty()) {
        const Win32Search& parent = *open_.back();
        const DirectoryEntry* entry = parent.Current();
        const std::string& prefix = parent.Target().AnsiDirectory;
        if (entry != nullptr) {
            const std::size_t childLength = prefix.size() + entry->Ansi.size() + 1;
            const std::string_view path(Path);
            if (path.size() >= childLength && path.starts_with(prefix) &&
                path.substr(prefix.size(), entry->Ansi.size()) == entry->Ansi &&
                path[childLength - 1] == '\\' && !HasSeparator(path.substr(childLength))) {
                SearchTarget target;
                target.Directory = parent.Target().Directory + entry->Name + L'\\';
                target.AnsiDirectory = Path.substr(0, childLength);
                target.Mask = WideFromAnsi(path.substr(childLength));
                return target;
            }
        }
    }
    return ConvertedTarget(Path);
}

std::unique_ptr<TOpenSearch> Win32SearchBackend::Open(const std::string& Path, int& Error)
{
    SearchTarget target = Resolve(Path);
    DirectoryRead read = ReadDirectory(target.Directory, target.Mask);
    if (read.OpenError != 0) {
        Error = static_cast<int>(read.OpenError);
        return nullptr;
    }
    return std::make_unique<Win32Search>(*this, std::move(target), std::move(read));
}

Win32Search::Win32Search(Win32SearchBackend& Backend, SearchTarget Target, DirectoryRead Read)
    : backend_(Backend), target_(std::move(Target)), read_(std::move(Read))
{
    backend_.open_.push_back(this);
}

Win32Search::~Win32Search()
{
    auto& open = backend_.open_;
    const auto self = std::find(open.rbegin(), open.rend(), this);
    if (self != open.rend()) {
        open.erase(std::next(self).base());
    }
}

int Win32Search::Next(std::string& Name, int& Attr)
{
    if (next_ == read_.Entries.size()) {
        return static_cast<int>(read_.EndError);
    }
    const DirectoryEntry& entry = read_.Entries[next_++];
    Name = entry.Ansi;
    Attr = static_cast<int>(entry.Attributes);
    return 0;
}

const DirectoryEntry* Win32Search::Current() const
{
    return next_ == 0 ? nullptr : &read_.Entries[next_ - 1];
}

} // namespace win32

TSearchBackend& SystemSearchBackend()
{
    static win32::Win32SearchBackend backend;
    return backend;
}
