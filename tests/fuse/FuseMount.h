#pragma once

// A real FUSE mount for a test: trelvik_test_fuse mirroring a folder at a
// fresh mount point, up and answering when the constructor returns, gone when
// the object is. The server is killed, not asked to stop, so the connection
// is aborted and a thread blocked in a hung operation gets an error at once
// instead of waiting in the kernel.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace fusetest {

struct TFuseBehaviour {
    std::chrono::milliseconds Delay{0}; // every operation waits this long (a slow share)
    std::string Hang;                   // operations on paths through this name block for ever
    std::string HangInside;             // this name answers and opens, reading it and all below it block
    std::chrono::milliseconds ListingDelay{0}; // reading a directory's entries waits this long
    bool FailSync = false;              // fsync and flush answer EIO
    bool FailFsync = false;             // fsync alone answers EIO
    std::string MountOptions;           // passed to libfuse as -o, when not empty
    std::string CallersLog;             // every operation's calling thread id and path go here
    long long StallWritesPast = -1;     // a write reaching past this many bytes of its file blocks
    std::chrono::milliseconds StallFor{0}; // ...for this long; 0: until ReleaseStalledWrites()
    bool NoTypes = false;               // listings give no entry types (DT_UNKNOWN)
    std::string FailStatOnce;           // the first stat of an entry of this name answers EIO
    std::string VanishAfterListing;     // once a folder of this name is listed, the server ends at
                                        // the next request inside it

    static TFuseBehaviour StallingWritesPast(long long Bytes, std::chrono::milliseconds For = {})
    {
        TFuseBehaviour behaviour;
        behaviour.StallWritesPast = Bytes;
        behaviour.StallFor = For;
        return behaviour;
    }

    static TFuseBehaviour SlowToListBy(std::chrono::milliseconds Delay)
    {
        TFuseBehaviour behaviour;
        behaviour.ListingDelay = Delay;
        return behaviour;
    }
    static TFuseBehaviour SlowBy(std::chrono::milliseconds Delay)
    {
        TFuseBehaviour behaviour;
        behaviour.Delay = Delay;
        return behaviour;
    }
    static TFuseBehaviour HangingAt(std::string Name)
    {
        TFuseBehaviour behaviour;
        behaviour.Hang = std::move(Name);
        return behaviour;
    }
    static TFuseBehaviour HangingInside(std::string Name)
    {
        TFuseBehaviour behaviour;
        behaviour.HangInside = std::move(Name);
        return behaviour;
    }
    static TFuseBehaviour FailingSync()
    {
        TFuseBehaviour behaviour;
        behaviour.FailSync = true;
        return behaviour;
    }
    static TFuseBehaviour FailingFsyncOnly()
    {
        TFuseBehaviour behaviour;
        behaviour.FailFsync = true;
        return behaviour;
    }
};

class FuseMount {
public:
    // Why no FUSE file system can be mounted here (no /dev/fuse, no way to
    // mount it, the server not built), or nothing when one can.
    static std::optional<std::string> Unavailable();

    // Mounts Source; throws std::runtime_error with the server's own words
    // when the mount does not come up.
    explicit FuseMount(const std::filesystem::path& Source, const TFuseBehaviour& Behaviour = {});
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    const std::filesystem::path& Path() const { return mountPoint_; }
    pid_t ServerPid() const { return server_; }

    // Lets the writes that StallWritesPast holds go on.
    void ReleaseStalledWrites() const;

    // Kills the server and takes the mount away now; the destructor then has
    // nothing left to do.
    void Unmount();

private:
    std::string ServerLog() const;

    std::filesystem::path workDir_;
    std::filesystem::path mountPoint_;
    pid_t server_ = -1;
    bool mounted_ = false;
};

} // namespace fusetest

// Skips the test, saying why, where no FUSE file system can be mounted.
#define TRELVIK_SKIP_WITHOUT_FUSE()                                                          \
    do {                                                                                     \
        if (const auto whyNot = ::fusetest::FuseMount::Unavailable()) {                     \
            GTEST_SKIP() << "needs a FUSE mount, which cannot be had here: " << *whyNot;    \
        }                                                                                    \
    } while (false)
