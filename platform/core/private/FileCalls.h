#pragma once

#include "ExclusiveFile.h"
#include "FileWait.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <thread>

// The system calls on one file, each made on a thread of their own while the
// calling thread waits for it as a TFileWait says. The thread lives from the
// create to the end of this object. A call unanswered for the wait's timeout
// is given up: the thread is left behind with the file and the bytes it was
// writing, to close the file and end should the call ever return, and every
// later call here fails at once. A write is left to run while the caller
// fills the next buffer, and is waited for by the call after it, which
// reports its failure. Where no thread can be started (no memory left for its
// stack) the calls are made on the calling thread instead.
class TFileCalls {
public:
    // Creates FileName as TExclusiveFile does, with room for BufferSize bytes
    // to write. Throws EFCreateError("Cannot create file "<full path>".
    // <system message>"), with the system's text for a timeout when the
    // create went unanswered.
    TFileCalls(const std::string& FileName, const TFileWait& Wait, std::size_t BufferSize);
    // Closes the file if Close() has not, waiting as for Close().
    ~TFileCalls();
    TFileCalls(const TFileCalls&) = delete;
    TFileCalls& operator=(const TFileCalls&) = delete;

    // Where the bytes of the next Write go: one of two buffers, the other
    // being written meanwhile; it changes with every Write.
    std::span<char> Buffer() const;
    // Each false when the system reports an error or the call went
    // unanswered, Write and Sync also when the write before failed so.
    bool Write(std::size_t Used); // the first Used bytes of Buffer()
    bool Sync();
    bool Close();

private:
    enum class TCall { Create, Write, Sync, Close, End };
    struct TShared;
    // What a call that went unanswered gives instead of its result.
    static constexpr int kUnanswered = -1;

    static void Serve(std::shared_ptr<TShared> Shared);
    static int Make(TShared& Shared, TCall Call);
    // The call's result: 0 when it succeeded, else an error code or 1.
    int Ask(TCall Call);
    void Post(TCall Call);
    int Await();
    // Whether the write still running, if any, has succeeded.
    bool Settle();
    void Start();
    void End();

    std::shared_ptr<TShared> shared_;
    std::thread thread_;
    TFileWait wait_;
    std::chrono::steady_clock::time_point asked_{};
    int filling_ = 0;
    bool inFlight_ = false;
    bool open_ = false;
    bool givenUp_ = false;
};
