// Times one whole scan of the real window, from accepting the save dialog to
// the closed listing file, and reports the process's peak memory.
// Usage: trelvik_bench_scan LISTING_FILE (drive C: comes from TRELVIK_DRIVE_C)
#include "Dialogs.h"
#include "Forms.h"
#include "RichEdit.h"
#include "Unit1.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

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

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LISTING_FILE\n", argv[0]);
        return 2;
    }
    const QString listing = QString::fromLocal8Bit(argv[1]);

    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1)) {
        std::fprintf(stderr, "the window did not appear\n");
        return 1;
    }
    QTest::qWait(200);
    const long baselineKiB = ResidentKiB();

    std::optional<Clock::time_point> accepted;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || accepted) {
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->setText(listing);
        accepted = Clock::now();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    answer.start(10);

    Form1->Button1->click();
    const Clock::time_point done = Clock::now();
    if (!accepted) {
        std::fprintf(stderr, "the save dialog never came\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(done - *accepted).count();
    std::printf("%.3f %zu %ld %ld %s\n", seconds, Form1->listbox1->Lines().Count(),
                PeakResidentKiB(), baselineKiB, Form1->Label1->text().toUtf8().constData());
    return 0;
}
