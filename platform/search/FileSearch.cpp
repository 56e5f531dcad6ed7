#include "FileSearch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kFilteredAttributes = faHidden | faSysFile | faVolumeID | faDirectory;
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A link in the tree is never entered: from "/" that would never end.
constexpr int kChildFlags = kRootFlags | O_NOFOLLOW;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) : fd_(Fd) {}
    UniqueFd(UniqueFd&& Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            fd_ = std::exchange(Other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// Where a directory is: its real name within its parent (the configured path
// for the drive root). Kept after the descriptor has been given back, so that
// the directory can be reopened without ever building a path of unbounded
// length.
struct DirNode {
    std::shared_ptr<const DirNode> Parent;
    std::string Name;
    // Only the directory of an open search keeps its descriptor; the budget
    // counts exactly these.
    mutable bool Searched = false;
    mutable UniqueFd Fd;
};

std::string DriveRoot()
{
    const char* configured = std::getenv("TRELVIK_DRIVE_C");
    return configured != nullptr && *configured != '\0' ? configured : "/";
}

// One entry per line, and every "\" in a line a separator: control bytes and
// "\" cannot appear in a reported name. Bytes of 0x80 and above pass through.
constexpr std::array<char, 256> MakeRespellTable()
{
    std::array<char, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        const bool unprintable = byte < 0x20 || byte == 0x7F || byte == '\\';
        table[byte] = unprintable ? '?' : static_cast<char>(byte);
    }
    return table;
}
constexpr std::array<char, 256> kRespelled = MakeRespellTable();

char Respell(char Byte)
{
    return kRespelled[static_cast<unsigned char>(Byte)];
}

constexpr std::array<unsigned char, 256> MakeFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        const bool lower = byte >= 'a' && byte <= 'z';
        table[byte] = static_cast<unsigned char>(lower ? byte - ('a' - 'A') : byte);
    }
    return table;
}
constexpr std::array<unsigned char, 256> kFolded = MakeFoldTable();

unsigned char Fold(char Byte)
{
    return kFolded[static_cast<unsigned char>(Byte)];
}

// ASCII letters without regard to case, as NTFS orders them, then the raw bytes
// so that the order is total and listings can be diffed.
bool NameLess(std::string_view A, std::string_view B)
{
    const std::size_t common = std::min(A.size(), B.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char a = Fold(A[i]);
        const unsigned char b = Fold(B[i]);
        if (a != b) {
            return a < b;
        }
    }
    if (A.size() != B.size()) {
        return A.size() < B.size();
    }
    return A < B;
}

bool IsDotOrDotDot(std::string_view Name)
{
    return Name == "." || Name == "..";
}

bool MatchesPlain(std::string_view Name, std::string_view Mask)
{
    std::size_t name = 0;
    std::size_t mask = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (name < Name.size()) {
        if (mask < Mask.size() && Mask[mask] == '*') {
            starMask = mask++;
            starName = name;
        } else if (mask < Mask.size() &&
                   (Mask[mask] == '?' || Fold(Mask[mask]) == Fold(Name[name]))) {
            ++mask;
            ++name;
        } else if (starMask != std::string_view::npos) {
            mask = starMask + 1;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (mask < Mask.size() && Mask[mask] == '*') {
        ++mask;
    }
    return mask == Mask.size();
}

bool MatchesEverything(std::string_view Mask)
{
    return Mask == "*" || Mask == "*.*";
}

struct SearchRegistry;
SearchRegistry& Registry();

// One directory read whole, ordered, and handed out one entry at a time. Its
// descriptor stays open for the searches of its subdirectories.
class TPosixSearch final : public TOpenSearch {
public:
    TPosixSearch(std::string Prefix, std::shared_ptr<const DirNode> Node, std::string Mask);
    ~TPosixSearch() override;

    int Next(std::string& Name, int& Attr) override;

    // The location of Key when Key names the entry this search stands on.
    std::shared_ptr<const DirNode> CurrentChild(std::string_view Key) const;
    bool HoldsDescriptor() const { return static_cast<bool>(node_->Fd); }
    void GiveBackDescriptor();

    int ReadEntries();

private:
    struct Entry {
        std::uint32_t Offset;
        std::uint16_t Length;
        bool Directory;
    };

    std::string_view NameOf(const Entry& E) const { return {names_.data() + E.Offset, E.Length}; }
    void Append(std::string_view Name, unsigned char Type);
    void Order();

    std::string prefix_;
    std::shared_ptr<const DirNode> node_;
    std::string mask_;
    bool matchAll_;
    std::string names_; // every name followed by a zero byte, for openat
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;
    bool onEntry_ = false;
    int readError_ = 0;
};

struct SearchRegistry {
    std::vector<TPosixSearch*> Open; // in the order they were opened
    std::size_t Descriptors = 0;
    std::size_t Budget = 0;

    std::size_t CurrentBudget()
    {
        if (Budget == 0) {
            rlimit limit{};
            const bool known =
                ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
            Budget = known ? std::max<std::size_t>(16, limit.rlim_cur / 4) : 1024;
        }
        return Budget;
    }

    void Keep(TPosixSearch& Search) { Open.push_back(&Search); }

    void Forget(TPosixSearch& Search)
    {
        if (!Open.empty() && Open.back() == &Search) {
            Open.pop_back();
            return;
        }
        std::erase(Open, &Search);
    }

    // The shallowest levels are the ones a walk returns to last.
    void EnforceBudget(const TPosixSearch& Newest)
    {
        for (TPosixSearch* search : Open) {
            if (Descriptors <= CurrentBudget()) {
                return;
            }
            if (search != &Newest && search->HoldsDescriptor()) {
                search->GiveBackDescriptor();
            }
        }
    }

    std::shared_ptr<const DirNode> ChildOfOpenSearch(std::string_view Key) const
    {
        for (auto search = Open.rbegin(); search != Open.rend(); ++search) {
            if (auto child = (*search)->CurrentChild(Key)) {
                return child;
            }
        }
        return nullptr;
    }
};

SearchRegistry& Registry()
{
    static SearchRegistry registry;
    return registry;
}

// The descriptor of Node, reopening it relative to its nearest ancestor that
// still holds one (or from the drive root) when it was given back. Levels
// reopened on the way keep their descriptors when they belong to open searches,
// so returning up a deep walk does not start from the root every time.
int DescriptorOf(const DirNode& Node, int& Error)
{
    if (Node.Fd) {
        return Node.Fd.Get();
    }
    std::vector<const DirNode*> missing;
    const DirNode* base = &Node;
    while (base != nullptr && !base->Fd) {
        missing.push_back(base);
        base = base->Parent.get();
    }
    int at = base != nullptr ? base->Fd.Get() : -1;
    UniqueFd transient;
    for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
        const DirNode& level = **step;
        UniqueFd fd(level.Parent ? ::openat(at, level.Name.c_str(), kChildFlags)
                                 : ::open(level.Name.c_str(), kRootFlags));
        if (!fd) {
            Error = errno;
            return -1;
        }
        at = fd.Get();
        if (level.Searched) {
            level.Fd = std::move(fd);
            ++Registry().Descriptors;
        } else {
            transient = std::move(fd);
        }
    }
    return at;
}

TPosixSearch::TPosixSearch(std::string Prefix, std::shared_ptr<const DirNode> Node,
                           std::string Mask)
    : prefix_(std::move(Prefix)), node_(std::move(Node)), mask_(std::move(Mask)),
      matchAll_(MatchesEverything(mask_))
{
    node_->Searched = true;
    Registry().Keep(*this);
}

TPosixSearch::~TPosixSearch()
{
    GiveBackDescriptor();
    node_->Searched = false;
    Registry().Forget(*this);
}

void TPosixSearch::GiveBackDescriptor()
{
    if (node_->Fd) {
        node_->Fd.Reset();
        --Registry().Descriptors;
    }
}

int TPosixSearch::ReadEntries()
{
    int error = 0;
    const int fd = DescriptorOf(*node_, error);
    if (fd < 0) {
        return error;
    }
    Registry().EnforceBudget(*this);

    constexpr std::size_t kBufferSize = 256 * 1024;
    thread_local std::vector<char> buffer(kBufferSize);
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            readError_ = errno;
            break;
        }
        const auto bytes = static_cast<std::size_t>(got);
        // Geometric, so that a directory of a million entries is not copied
        // over and over; the records are larger than the names they hold.
        if (names_.size() + bytes > names_.capacity()) {
            names_.reserve(std::max(names_.size() + bytes, 2 * names_.capacity()));
        }
        for (std::size_t at = 0; at < bytes;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            Append(entry->d_name, entry->d_type);
            at += entry->d_reclen;
        }
    }
    if (entries_.empty() && readError_ != 0) {
        return readError_;
    }
    Order();
    return 0;
}

void TPosixSearch::Append(std::string_view Name, unsigned char Type)
{
    bool directory = Type == DT_DIR;
    if (Type == DT_UNKNOWN) {
        struct stat status {};
        const std::string name(Name);
        directory = ::fstatat(node_->Fd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(status.st_mode);
    }
    entries_.push_back({static_cast<std::uint32_t>(names_.size()),
                        static_cast<std::uint16_t>(Name.size()), directory});
    names_.append(Name);
    names_.push_back('\0');
}

void TPosixSearch::Order()
{
    const auto dotsEnd =
        std::stable_partition(entries_.begin(), entries_.end(),
                              [this](const Entry& E) { return IsDotOrDotDot(NameOf(E)); });
    std::sort(entries_.begin(), dotsEnd, [this](const Entry& A, const Entry& B) {
        return NameOf(A).size() < NameOf(B).size();
    });
    std::sort(dotsEnd, entries_.end(),
              [this](const Entry& A, const Entry& B) { return NameLess(NameOf(A), NameOf(B)); });
}

int TPosixSearch::Next(std::string& Name, int& Attr)
{
    while (next_ < entries_.size()) {
        const Entry& entry = entries_[next_++];
        const std::string_view real = NameOf(entry);
        Name.assign(real);
        for (char& byte : Name) {
            byte = Respell(byte);
        }
        if (!matchAll_ && !MatchesMask(Name, mask_)) {
            continue;
        }
        current_ = next_ - 1;
        onEntry_ = true;
        const bool hidden = real.front() == '.' && !IsDotOrDotDot(real);
        Attr = (entry.Directory ? faDirectory : 0) | (hidden ? faHidden : 0);
        return 0;
    }
    onEntry_ = false;
    return readError_ != 0 ? readError_ : ENOENT;
}

std::shared_ptr<const DirNode> TPosixSearch::CurrentChild(std::string_view Key) const
{
    if (!onEntry_) {
        return nullptr;
    }
    const std::string_view real = NameOf(entries_[current_]);
    if (Key.size() != prefix_.size() + real.size() + 1 || Key.back() != '\\' ||
        !Key.starts_with(prefix_)) {
        return nullptr;
    }
    for (std::size_t i = 0; i < real.size(); ++i) {
        if (Respell(real[i]) != Key[prefix_.size() + i]) {
            return nullptr;
        }
    }
    return std::make_shared<const DirNode>(DirNode{node_, std::string(real), false, UniqueFd()});
}

// The path's directory part, "c:\...\" with the drive letter in lower case, is
// what identifies an open search to the searches of its subdirectories.
struct ParsedPath {
    std::string Key;
    std::string Mask;
};

bool Parse(const std::string& Path, ParsedPath& Parsed)
{
    const bool driveC = Path.size() >= 2 && (Path[0] == 'c' || Path[0] == 'C') && Path[1] == ':';
    if (!driveC) {
        return false;
    }
    const std::size_t lastSeparator = Path.rfind('\\');
    const std::size_t maskStart = lastSeparator == std::string::npos ? 2 : lastSeparator + 1;
    Parsed.Key.assign(Path, 0, maskStart);
    Parsed.Key[0] = 'c';
    Parsed.Mask.assign(Path, maskStart);
    return !Parsed.Mask.empty();
}

// For a search that is not below an open one: every part of the path taken as
// a real name, from the drive root.
std::shared_ptr<const DirNode> NodeFromRoot(std::string_view Key)
{
    auto node = std::make_shared<const DirNode>(DirNode{nullptr, DriveRoot(), false, UniqueFd()});
    std::string_view rest = Key.substr(2);
    while (!rest.empty()) {
        const std::size_t separator = rest.find('\\');
        const std::string_view part = rest.substr(0, separator);
        if (!part.empty()) {
            node = std::make_shared<const DirNode>(
                DirNode{node, std::string(part), false, UniqueFd()});
        }
        rest =
            separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    }
    return node;
}

class TPosixSearchBackend final : public TSearchBackend {
public:
    std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) override
    {
        ParsedPath parsed;
        if (!Parse(Path, parsed)) {
            Error = ENOENT;
            return nullptr;
        }
        auto node = Registry().ChildOfOpenSearch(parsed.Key);
        if (!node) {
            node = NodeFromRoot(parsed.Key);
        }
        auto search = std::make_unique<TPosixSearch>(std::move(parsed.Key), std::move(node),
                                                     std::move(parsed.Mask));
        Error = search->ReadEntries();
        if (Error != 0) {
            return nullptr;
        }
        return search;
    }
};

TSearchBackend*& CurrentBackend()
{
    static TSearchBackend* backend = &PosixSearchBackend();
    return backend;
}

} // namespace

bool MatchesMask(std::string_view Name, std::string_view Mask)
{
    if (MatchesEverything(Mask) || MatchesPlain(Name, Mask)) {
        return true;
    }
    // "*.*", "a*.*": the Windows search lets the final ".*" match a name's end.
    return Mask.ends_with(".*") && MatchesPlain(Name, Mask.substr(0, Mask.size() - 2));
}

TSearchBackend& PosixSearchBackend()
{
    static TPosixSearchBackend backend;
    return backend;
}

TScopedSearchBackend::TScopedSearchBackend(TSearchBackend& Backend)
    : previous_(std::exchange(CurrentBackend(), &Backend))
{
}

TScopedSearchBackend::~TScopedSearchBackend()
{
    CurrentBackend() = previous_;
}

std::size_t SetSearchDescriptorBudget(std::size_t Budget)
{
    SearchRegistry& registry = Registry();
    const std::size_t previous = registry.CurrentBudget();
    registry.Budget = Budget;
    return previous;
}

int FindFirst(const std::string& Path, int Attr, TSearchRec& F)
{
    FindClose(F);
    F.ExcludeAttr = kFilteredAttributes & ~Attr;
    int error = 0;
    F.Handle = CurrentBackend()->Open(Path, error);
    if (!F.Handle) {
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
