#pragma once

// What read-ahead may hold, counted by move-only tokens that give themselves
// back when they go away, so no count can drift:
// - Memory: a TReadAheadBytes token holds the bytes of every result not yet
//   taken and, from before a read starts, the read in progress (its reserve
//   first, then what it has read). The jobs queued for a result's
//   subdirectories are counted apart, against a cap of their own
//   (kReadAheadQueuedJobsCap): a directory of thousands of subdirectories
//   must not stop the reading of the first of them.
// - Handles: each directory handle read-ahead keeps (a descriptor on POSIX)
//   is counted against a cap that the searches set to what they leave of
//   the budget they share with read-ahead (TReadAheadHandle, ReadAheadJob.h).
//
// The counts are atomics; a decrease of the bytes that makes room for a read
// tells the pool given to Watch, so that a worker waiting for room looks.

#include <atomic>
#include <cstddef>

class TReaderPool;

constexpr std::size_t kReadAheadMemoryCap = 16u << 20;
constexpr std::size_t kReadAheadQueuedJobsCap = 4u << 20;
// Counted for a read before it starts: most directories read in one slice and
// hold less than this.
constexpr std::size_t kReadAheadReadReserve = 64u << 10;

class TReadAheadBudget {
public:
    // One per process, never destroyed.
    static TReadAheadBudget& Instance();

    // The pool told when room is made.
    void Watch(TReaderPool& Pool) { pool_ = &Pool; }

    void ChangeBytes(std::size_t From, std::size_t To);
    void ChangeQueuedJobBytes(std::size_t From, std::size_t To)
    {
        jobBytes_ += To;
        jobBytes_ -= From;
    }
    // Under the pool's lock, so that two workers cannot both take the last
    // room there is.
    void CountReserve() { bytes_ += kReadAheadReadReserve; }

    bool ReserveHandle();
    void ReleaseHandle() { --handles_; }
    void SetHandleCap(std::size_t Cap) { handleCap_ = Cap; }

    void SetMemoryCap(std::size_t Cap) { memoryCap_ = Cap != 0 ? Cap : kReadAheadMemoryCap; }
    std::size_t MemoryCap() const { return memoryCap_.load(); }

    std::size_t Bytes() const { return bytes_.load(); }
    std::size_t Handles() const { return handles_.load(); }
    bool RoomForARead() const { return bytes_.load() + kReadAheadReadReserve <= MemoryCap(); }
    bool RoomForQueuedJobs(std::size_t Bytes) const
    {
        return jobBytes_.load() + Bytes <= kReadAheadQueuedJobsCap;
    }

private:
    TReadAheadBudget() = default;

    std::atomic<TReaderPool*> pool_{nullptr};
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::size_t> jobBytes_{0};
    std::atomic<std::size_t> handles_{0};
    std::atomic<std::size_t> handleCap_{0};
    std::atomic<std::size_t> memoryCap_{kReadAheadMemoryCap};
};

// Bytes counted against read-ahead's memory cap for as long as the token lives.
class TReadAheadBytes {
public:
    TReadAheadBytes() = default;
    // Counted against the cap on queued jobs instead of the reading one.
    enum class TFor { Reading, QueuedJobs };
    explicit TReadAheadBytes(TFor For) : queuedJobs_(For == TFor::QueuedJobs) {}
    // Takes over bytes counted already against the reading cap.
    static TReadAheadBytes Adopt(std::size_t Counted);
    TReadAheadBytes(TReadAheadBytes&& Other) noexcept;
    TReadAheadBytes& operator=(TReadAheadBytes&& Other) noexcept;
    TReadAheadBytes(const TReadAheadBytes&) = delete;
    TReadAheadBytes& operator=(const TReadAheadBytes&) = delete;
    ~TReadAheadBytes() { Resize(0); }

    // Counts Bytes instead of what it counted.
    void Resize(std::size_t Bytes);
    std::size_t Size() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
    bool queuedJobs_ = false;
};
