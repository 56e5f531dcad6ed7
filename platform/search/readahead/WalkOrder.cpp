#include "WalkOrder.h"

#include <atomic>

namespace {

std::atomic<std::uint64_t> gNextRootSerial{0};

} // namespace

TWalkPlace::TWalkPlace(std::shared_ptr<const TWalkPlace> Parent, std::string Name,
                       std::uint64_t Serial)
    : parent_(std::move(Parent)), name_(std::move(Name)),
      depth_(parent_ ? parent_->depth_ + 1 : 0), serial_(Serial)
{
}

TWalkPlace::~TWalkPlace()
{
    std::shared_ptr<const TWalkPlace> parent = std::move(parent_);
    // With no weak references to places, a count of one is this chain's own
    // and no other thread can take another.
    while (parent && parent.use_count() == 1) {
        parent = std::move(parent->parent_);
    }
}

std::shared_ptr<const TWalkPlace> TWalkPlace::Root(std::string Name)
{
    return std::make_shared<const TWalkPlace>(nullptr, std::move(Name), ++gNextRootSerial);
}

std::shared_ptr<const TWalkPlace> TWalkPlace::Child(std::shared_ptr<const TWalkPlace> Parent,
                                                    std::string Name)
{
    return std::make_shared<const TWalkPlace>(std::move(Parent), std::move(Name), 0);
}

bool WalkBefore(const TWalkPlace& A, const TWalkPlace& B)
{
    const TWalkPlace* a = &A;
    const TWalkPlace* b = &B;
    // Up to one depth; an ancestor met on the way comes first.
    while (a->depth_ > b->depth_) {
        a = a->parent_.get();
        if (a == b) {
            return false;
        }
    }
    while (b->depth_ > a->depth_) {
        b = b->parent_.get();
        if (b == a) {
            return true;
        }
    }
    if (a == b) {
        return false;
    }
    // Up to where the paths part: siblings by name, roots by their age.
    while (a->parent_ != b->parent_) {
        a = a->parent_.get();
        b = b->parent_.get();
    }
    if (a->parent_ == nullptr) {
        return a->serial_ < b->serial_;
    }
    return SiblingBefore(a->name_, b->name_);
}
