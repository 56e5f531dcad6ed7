// One whole scan of the real window: starts the window, presses the button,
// accepts the save dialog with LISTING_FILE and waits for the scan command to
// return. It prints the wall-clock instant the dialog was accepted and the one
// the command returned (nanoseconds since the epoch, so the caller can compare
// them with the listing file's modification time), the line count, the peak
// and the idle resident memory in KiB, the processor time of all its threads
// between the two instants in microseconds, and the label's text.
// With --drop-caches it drops the page cache just before accepting, so the
// tree is read cold while the program's own code stays mapped, as in a user's
// first scan of a drive.
// Usage: trelvik_bench_scan [--drop-caches] LISTING_FILE
// (drive C: comes from TRELVIK_DRIVE_C; TRELVIK_BENCH_READ_AHEAD_WORKERS, when
// set, overrides how many threads read ahead)
#include "Application.h"
#include "Dialogs.h"
#include "Form.h"
#include "RichEdit.h"
#include "SearchOptions.h"
#include "Unit1.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::system_clock;

long long NanosecondsSinceEpoch(Clock::time_point instant)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(instant.time_since_epoch()).count();
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

rusage Usage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

long long Microseconds(const timeval& time)
{
    return static_cast<long long>(time.tv_sec) * 1'000'000 + time.tv_usec;
}

long long ProcessorMicroseconds(const rusage& usage)
{
    return Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
}

bool DropPageCache()
{
    sync();
    std::ofstream control("/proc/sys/vm/drop_caches");
    control << "3" << std::flush;
    return static_cast<bool>(control);
}

} // namespace

int main(int argc, char* argv[])
{
    const bool dropCaches = argc == 3 && std::strcmp(argv[1], "--drop-caches") == 0;
    if (argc != 2 && !dropCaches) {
        std::fprintf(stderr, "usage: %s [--drop-caches] LISTING_FILE\n", argv[0]);
        return 2;
    }
    const QString listing = QString::fromLocal8Bit(argv[argc - 1]);
    TSearchOptions options;
    if (const char* workers = std::getenv("TRELVIK_BENCH_READ_AHEAD_WORKERS")) {
        options.Readers = static_cast<unsigned>(std::strtoul(workers, nullptr, 10));
    }
    const TScopedSearchOptions readers(options);

    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1)) {
        std::fprintf(stderr, "the window did not appear\n");
        return 1;
    }
    QTest::qWait(200);
    const long idleKiB = ResidentKiB();

    std::optional<Clock::time_point> accepted;
    long long processorAtAccept = 0;
    bool dropped = true;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || accepted) {
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->setText(listing);
        if (dropCaches) {
            dropped = DropPageCache();
        }
        accepted = Clock::now();
        processorAtAccept = ProcessorMicroseconds(Usage());
        QTest::keyClick(edit, Qt::Key_Return);
    });
    answer.start(10);

    Form1->Button1->click();
    const Clock::time_point returned = Clock::now();
    const rusage usage = Usage();
    if (!accepted) {
        std::fprintf(stderr, "the save dialog never came\n");
        return 1;
    }
    if (!dropped) {
        std::fprintf(stderr, "could not drop the page cache (needs root)\n");
        return 3;
    }
    std::printf("%lld %lld %zu %ld %ld %lld %s\n", NanosecondsSinceEpoch(*accepted),
                NanosecondsSinceEpoch(returned), Form1->listbox1->Lines().Count(), usage.ru_maxrss,
                idleKiB, ProcessorMicroseconds(usage) - processorAtAccept,
                Form1->Label1->text().toUtf8().constData());
    return 0;
}
