#pragma once

// One press of the scan button in a child process of its own, on the offscreen
// platform, with the save dialog answered and every error box read and closed.
// A child is needed because what is tested is how a process ends when memory
// runs out: an abort must show as a failure, not take the test runner down.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct TScanSetup {
    std::string Drive;    // drive C:
    std::string Target;   // typed into the save dialog
    std::string ViewCopy; // where the child saves the view's lines after the scan
    // Run in the child just before the button is pressed and just after the
    // scan returns: set and lift the limit or arm and disarm a seam.
    std::function<void()> Before;
    std::function<void()> After;
    // Run in the child once the walk has begun, the save dialog gone.
    std::function<void()> WalkStarts;
    // Run in the child after After, its figure reported as Measured.
    std::function<std::size_t()> Measure;
};

struct TScanOutcome {
    // How the child ended: "exit 0" when it ran to its end, else the exit
    // code or the signal ("signal 6" for an abort).
    std::string Ending;
    std::vector<std::string> Errors; // the error boxes' texts, in order
    bool ButtonEnabled = false;
    std::string Label; // the count, or "Сканирую" when the walk did not end
    std::size_t ViewLines = 0;
    std::size_t Measured = 0;

    bool RanToItsEnd() const { return Ending == "exit 0"; }
    std::string Describe() const;
};

TScanOutcome ScanInChild(const TScanSetup& Setup);

// What a user must be left with after Run, a scan with Setup: the process
// alive and the button enabled, and either the listing whole (Reference) or
// one error box. When the box came during the walk, no file is written and
// the lines listed so far stay in the view; when it came while the listing was
// saved, the count is shown and the file is as far as it was written, as with
// any failed write.
void ExpectListingOrErrorBox(const TScanOutcome& Run, const TScanSetup& Setup,
                             const std::string& Reference);

// Scans under less and less room, one by one, each named in the trace.
struct TSqueezedScan {
    std::string Name;
    TScanSetup Setup;
};

// Runs each scan, its target removed first, and expects each to end as
// ExpectListingOrErrorBox asks; across them, both ends must be met, or the
// sizes tried prove nothing.
void ExpectEachEndsInTheListingOrTheErrorBox(const std::vector<TSqueezedScan>& Scans,
                                             const std::string& Reference);


// How deeply the child's application is dispatching events on the GUI
// thread: 1 in the scan command's own handler, more in the events handled
// during the walk or inside a modal window.
int DispatchDepth();

// VmSize of this process, in bytes.
std::size_t AddressSpaceInUse();

// Whether this build runs under AddressSanitizer, which reserves terabytes of
// address space for its shadow and so cannot run under RLIMIT_AS.
constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif
