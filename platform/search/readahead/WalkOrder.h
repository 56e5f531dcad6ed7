#pragma once

// Where a directory comes in the walk: read-ahead reads directories in the
// order the walker will enter them (depth first, each directory's entries by
// name), so that on a warm cache the directory the walker wants next is the
// one read already, and on a cold one the reads in flight are those it will
// want soonest. A directory's place is its parent's place and its own name;
// two places are compared where their paths part. The drive root's place
// (and that of any search opened from it anew) comes after every place made
// before it. Places are immutable once made, so any thread may compare them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Whether sibling A comes before sibling B in the order the system's searches
// hand a directory's entries out. Each system's directory reader gives it.
bool SiblingBefore(std::string_view A, std::string_view B);

class TWalkPlace {
public:
    // A walk's root, opened from the drive root.
    static std::shared_ptr<const TWalkPlace> Root(std::string Name);
    // The subdirectory Name of Parent.
    static std::shared_ptr<const TWalkPlace> Child(std::shared_ptr<const TWalkPlace> Parent,
                                                   std::string Name);

    TWalkPlace(std::shared_ptr<const TWalkPlace> Parent, std::string Name, std::uint64_t Serial);
    // Lets go of the ancestors it alone holds one after another: a chain a
    // hundred thousand levels deep, let go on a reader's small stack, would
    // otherwise go down one destructor inside another.
    ~TWalkPlace();
    TWalkPlace(const TWalkPlace&) = delete;
    TWalkPlace& operator=(const TWalkPlace&) = delete;

    const std::string& Name() const { return name_; }

    // True when A is entered before B; a directory comes before all that is
    // beneath it.
    friend bool WalkBefore(const TWalkPlace& A, const TWalkPlace& B);

private:
    // Mutable only for the destructor, which unlinks what no one else holds.
    mutable std::shared_ptr<const TWalkPlace> parent_;
    std::string name_;
    std::size_t depth_;
    std::uint64_t serial_; // orders roots, which share no parent
};
