#include "DescriptorCache.h"

#include "PosixReadAhead.h"
#include "SearchThread.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {


// Leaves descriptors for the rest of the program (its listing file, the
// window system) and for the searches' own transient opens.
constexpr std::size_t kMinimumBudget = 2;
constexpr std::size_t kMaximumBudget = 1024;

bool OutOfDescriptors(int Error)
{
    return Error == EMFILE || Error == ENFILE;
}

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            count += entry->d_name[0] != '.' ? 1u : 0u;
        }
        ::closedir(fds);
        return count > 0 ? count - 1 : 0; // less the one that read the list
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const int probe = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < probe; ++fd) {
        count += ::fcntl(fd, F_GETFD) != -1 ? 1u : 0u;
    }
    return count;
}

// Half of the descriptors free now: the other half stays for the program.
std::size_t BudgetFromFreeDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMaximumBudget;
    }
    const std::size_t open = OpenDescriptors();
    const std::size_t free = limit.rlim_cur > open ? limit.rlim_cur - open : 0;
    return std::clamp<std::size_t>(free / 2, kMinimumBudget, kMaximumBudget);
}

} // namespace

TDescriptorCache& TDescriptorCache::Instance()
{
    AssertSearchThread();
    static TDescriptorCache cache;
    return cache;
}

std::size_t TDescriptorCache::SetBudget(std::size_t NewBudget)
{
    const std::size_t previous = Budget();
    fixedBudget_ = NewBudget;
    budget_ = NewBudget;
    return previous;
}

void TDescriptorCache::Adopt(TDirNode& Node, UniqueFd Fd, dev_t Device, ino_t Inode,
                             bool KeepsInodes)
{
    Forget(Node);
    Node.known_ = true;
    Node.dev_ = Device;
    Node.ino_ = Inode;
    Node.keepsInodes_ = KeepsInodes;
    if (!Fd) {
        return;
    }
    Node.fd_ = std::move(Fd);
    Hold(Node);
}

void TDescriptorCache::Forget(TDirNode& Node)
{
    if (Node.fd_) {
        held_.erase(&Node);
        Node.fd_.Reset();
    }
}

UniqueFd TDescriptorCache::Lend(TDirNode& Node)
{
    if (Node.fd_) {
        held_.erase(&Node);
    }
    return std::move(Node.fd_);
}

void TDescriptorCache::Return(TDirNode& Node, UniqueFd Fd)
{
    if (!Fd || Node.fd_) {
        return;
    }
    Node.fd_ = std::move(Fd);
    Hold(Node);
}

int TDescriptorCache::Descriptor(TDirNode& Node, int& Error)
{
    if (Node.fd_) {
        return Node.fd_.Get();
    }
    WalkStarts();
    // The levels to open, nearest first, up to one that holds a descriptor.
    std::vector<TDirNode*> missing;
    for (TDirNode* level = &Node; level != nullptr && !level->fd_; level = level->parent_.get()) {
        if (level->lost_) {
            Error = ENOENT;
            return -1;
        }
        missing.push_back(level);
    }
    for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
        // Levels opened before are reopened many at a time, by a relative
        // path; the last one's identity vouches for the way there. A walk
        // back up a deep chain under a small budget costs a few opens per
        // level instead of one per level above it.
        auto last = step;
        if (JoinKnownLevels(step, missing.rend(), last) && last != step) {
            TDirNode* base = (*step)->parent_.get();
            int chunkError = 0;
            if (OpenLevel(**last, base, joined_.c_str(), chunkError)) {
                step = last;
                continue;
            }
            if (OutOfDescriptors(chunkError)) {
                Error = chunkError;
                return -1;
            }
            // One of them is gone: the levels one by one tell which.
        }
        if (!OpenLevel(**step, (*step)->parent_.get(), (*step)->name_.c_str(), Error)) {
            // A directory that cannot be reopened is gone from where it
            // was, and what lies below it with it.
            if ((*step)->lost_ || ((*step)->known_ && !OutOfDescriptors(Error))) {
                std::for_each(step, missing.rend(), [](TDirNode* Lost) { Lost->lost_ = true; });
            }
            return -1;
        }
    }
    return Node.fd_.Get();
}

bool TDescriptorCache::ShallowestFirst::operator()(const TDirNode* A, const TDirNode* B) const
{
    return A->depth_ != B->depth_ ? A->depth_ < B->depth_ : A->serial_ < B->serial_;
}

void TDescriptorCache::WalkStarts()
{
    if (held_.empty() && fixedBudget_ == 0) {
        budget_ = BudgetFromFreeDescriptors();
    }
}

std::size_t TDescriptorCache::Budget()
{
    if (budget_ == 0) {
        budget_ = BudgetFromFreeDescriptors();
    }
    return budget_;
}

// The relative path from the parent of *First through the known levels
// that follow it, as many as fit in one path; Last is the deepest joined.
// Only levels alike in whether their inode numbers last are joined: a
// level that keeps its number vouches for the way to it only when
// nothing reached by name alone lies beyond it.
template <typename Iterator>
bool TDescriptorCache::JoinKnownLevels(Iterator First, Iterator End, Iterator& Last)
{
    constexpr std::size_t kLongestJoin = 4000; // within PATH_MAX
    if ((*First)->parent_ == nullptr) {
        return false;
    }
    const bool keepsInodes = (*First)->keepsInodes_;
    joined_.clear();
    for (auto level = First;
         level != End && (*level)->known_ && (*level)->keepsInodes_ == keepsInodes; ++level) {
        if (joined_.size() + (*level)->name_.size() + 1 > kLongestJoin) {
            break;
        }
        if (!joined_.empty()) {
            joined_ += '/';
        }
        joined_ += (*level)->name_;
        Last = level;
    }
    return !joined_.empty();
}

// Opens Level as Relative from Base (or by its own name when it is the
// drive root), and keeps the descriptor within the budget.
bool TDescriptorCache::OpenLevel(TDirNode& Level, TDirNode* Base, const char* Relative, int& Error)
{
    TReadAheadResult opened;
    for (;;) {
        TReadAheadFrom from;
        if (Base != nullptr) {
            from.Lent = Lend(*Base);
            from.Parent.Device = Base->dev_;
            from.Parent.KeepsInodes = Base->keepsInodes_;
        }
        opened = OpenOnReader(std::move(from), Base != nullptr ? Relative : Level.name_);
        if (Base != nullptr) {
            Return(*Base, std::move(opened.Lent));
        }
        if (!opened.OutOfDescriptors) {
            break;
        }
        if (!MakeRoom(Base, opened.ReadAheadDescriptors)) {
            Error = opened.Error;
            return false;
        }
    }
    if (opened.Error != 0) {
        Error = opened.Error;
        return false;
    }
    // A mount point of a file system that holds no stored files is listed
    // but not entered: the worker tells it of a level opened from its parent.
    if (opened.Pruned) {
        Level.lost_ = true;
        Error = ENOENT;
        return false;
    }
    UniqueFd fd = std::move(opened.Fd);
    if (Level.known_) {
        // Where inode numbers do not last, a directory found by its name on
        // the same device is taken for the one opened before: the number
        // cannot tell, and dropping it would lose what nobody touched.
        if (opened.Dev != Level.dev_ || (Level.keepsInodes_ && opened.Ino != Level.ino_)) {
            Level.lost_ = true;
            Error = ENOENT;
            return false;
        }
        Level.ino_ = opened.Ino;
    } else {
        Level.known_ = true;
        Level.dev_ = opened.Dev;
        Level.ino_ = opened.Ino;
        Level.keepsInodes_ = opened.KeepsInodes;
    }
    Level.fd_ = std::move(fd);
    Hold(Level);
    return true;
}

bool TDescriptorCache::MakeRoom(const TDirNode* Keep, std::size_t ReadAheadHeld)
{
    // Descriptors given back earlier may be closing still: once they are,
    // the open is asked again before more are given back.
    if (WaitForClosesOnReaders()) {
        return true;
    }
    if (!GiveBackShallowest(Keep)) {
        // The rest are read-ahead's: its queued jobs give theirs back on
        // request, its reads in flight when they end.
        SetReadAheadDescriptorCap(0);
        if (!ShedReadAheadDescriptors() && ReadAheadCounts().Descriptors >= ReadAheadHeld &&
            !WaitForReadAheadDescriptors()) {
            return false;
        }
    }
    // The descriptor given back is closed by a worker: only once it is can
    // the open be asked again.
    WaitForClosesOnReaders();
    budget_ = std::max(kMinimumBudget, held_.size());
    return true;
}

// Counts Node's new descriptor, and gives back others beyond the budget.
void TDescriptorCache::Hold(TDirNode& Node)
{
    held_.insert(&Node);
    while (held_.size() > Budget() && GiveBackShallowest(&Node)) {
    }
}

// Gives back the shallowest descriptor other than Keep's; false when there
// is none.
bool TDescriptorCache::GiveBackShallowest(const TDirNode* Keep)
{
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (*it != Keep) {
            TDirNode* node = *it;
            held_.erase(it);
            node->fd_.Reset();
            return true;
        }
    }
    return false;
}

std::size_t SetDescriptorBudget(std::size_t Budget)
{
    return TDescriptorCache::Instance().SetBudget(Budget);
}

std::size_t DescriptorBudget()
{
    return TDescriptorCache::Instance().Budget();
}

std::size_t HeldDescriptors()
{
    return TDescriptorCache::Instance().Held();
}

// The cache numbers the nodes, so that of two at one depth the older goes first.
TDirNode::TDirNode(std::string RootPath)
    : name_(std::move(RootPath)), depth_(0), serial_(TDescriptorCache::Instance().NextSerial())
{
}

TDirNode::TDirNode(std::shared_ptr<TDirNode> Parent, std::string Name)
    : parent_(std::move(Parent)), name_(std::move(Name)), depth_(parent_->depth_ + 1),
      serial_(TDescriptorCache::Instance().NextSerial())
{
}

TDirNode::~TDirNode()
{
    TDescriptorCache::Instance().Forget(*this);
}

void TDirNode::Adopt(UniqueFd Fd, dev_t Device, ino_t Inode, bool KeepsInodes)
{
    TDescriptorCache::Instance().Adopt(*this, std::move(Fd), Device, Inode, KeepsInodes);
}

int TDirNode::Descriptor(int& Error)
{
    return TDescriptorCache::Instance().Descriptor(*this, Error);
}
