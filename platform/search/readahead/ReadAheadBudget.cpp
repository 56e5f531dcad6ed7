#include "ReadAheadBudget.h"

#include "ReaderPool.h"

#include <algorithm>
#include <utility>

TReadAheadBudget& TReadAheadBudget::Instance()
{
    static TReadAheadBudget& budget = *new TReadAheadBudget;
    return budget;
}

void TReadAheadBudget::ChangeBytes(std::size_t From, std::size_t To)
{
    if (To >= From) {
        bytes_ += To - From;
        return;
    }
    // Only a decrease that makes the room a read needs wakes a worker: one
    // that leaves too little would wake it for nothing, once for every result
    // the walk takes while read-ahead is at its cap.
    const std::size_t before = bytes_.fetch_sub(From - To);
    const std::size_t after = before - (From - To);
    const std::size_t cap = MemoryCap();
    const std::size_t roomAt = cap - std::min(cap, kReadAheadReadReserve);
    TReaderPool* pool = pool_.load();
    if (before > roomAt && after <= roomAt && pool != nullptr) {
        pool->RoomMade();
    }
}

bool TReadAheadBudget::ReserveHandle()
{
    std::size_t held = handles_.load();
    while (held < handleCap_.load()) {
        if (handles_.compare_exchange_weak(held, held + 1)) {
            return true;
        }
    }
    return false;
}

TReadAheadBytes::TReadAheadBytes(TReadAheadBytes&& Other) noexcept
    : bytes_(std::exchange(Other.bytes_, 0)), queuedJobs_(Other.queuedJobs_)
{
}

TReadAheadBytes& TReadAheadBytes::operator=(TReadAheadBytes&& Other) noexcept
{
    if (this != &Other) {
        Resize(0);
        bytes_ = std::exchange(Other.bytes_, 0);
        queuedJobs_ = Other.queuedJobs_;
    }
    return *this;
}

void TReadAheadBytes::Resize(std::size_t Bytes)
{
    if (Bytes != bytes_) {
        TReadAheadBudget& budget = TReadAheadBudget::Instance();
        if (queuedJobs_) {
            budget.ChangeQueuedJobBytes(bytes_, Bytes);
        } else {
            budget.ChangeBytes(bytes_, Bytes);
        }
        bytes_ = Bytes;
    }
}

TReadAheadBytes TReadAheadBytes::Adopt(std::size_t Counted)
{
    TReadAheadBytes bytes;
    bytes.bytes_ = Counted;
    return bytes;
}
