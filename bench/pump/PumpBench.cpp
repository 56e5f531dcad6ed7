// The paced message pump during a whole scan in the real window: how long the
// scan takes with the pump at a given interval, and how long an event that
// arrives during the walk waits before it is handled.
// Usage: trelvik_bench_pump LISTING_FILE INTERVAL_US (drive C: from TRELVIK_DRIVE_C)
// Prints: seconds lines events worst_ms p99_ms median_ms
#include "Application.h"
#include "Dialogs.h"
#include "Form.h"
#include "RichEdit.h"
#include "Unit1.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An event stamped when it was posted, as a key press is stamped when the
// user presses it; it arrives from another thread at any moment, like input.
class TStampedEvent : public QEvent {
public:
    static inline const auto Kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    explicit TStampedEvent(Clock::time_point Posted) : QEvent(Kind), posted(Posted) {}
    Clock::time_point posted;
};

// Records how long each event waited, while the walk runs.
class TLatencyProbe : public QObject {
public:
    explicit TLatencyProbe(const TForm1& Form) : form_(Form) {}
    std::vector<double> waitsMs;

protected:
    bool event(QEvent* Event) override
    {
        if (Event->type() != TStampedEvent::Kind) {
            return QObject::event(Event);
        }
        if (!form_.Button1->isEnabled()) {
            const auto posted = static_cast<TStampedEvent*>(Event)->posted;
            waitsMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        }
        return true;
    }

private:
    const TForm1& form_;
};

double Percentile(std::vector<double> Values, double Fraction)
{
    if (Values.empty()) {
        return 0;
    }
    std::sort(Values.begin(), Values.end());
    const auto index = static_cast<std::size_t>(Fraction * static_cast<double>(Values.size() - 1));
    return Values[index];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LISTING_FILE INTERVAL_US\n", argv[0]);
        return 2;
    }
    const QString listing = QString::fromLocal8Bit(argv[1]);
    const auto interval = std::chrono::microseconds(std::atol(argv[2]));

    TApplication application(argc, argv);
    application.SetPumpInterval(interval);
    application.CreateForm(Form1);
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1)) {
        std::fprintf(stderr, "the window did not appear\n");
        return 1;
    }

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

    TLatencyProbe probe(*Form1);
    std::atomic<bool> scanning = true;
    std::thread input([&] {
        // Every 7 ms, a period that no pump interval divides.
        while (scanning) {
            QCoreApplication::postEvent(&probe, new TStampedEvent(Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });

    Form1->Button1->click();
    const Clock::time_point done = Clock::now();
    scanning = false;
    input.join();
    if (!accepted) {
        std::fprintf(stderr, "the save dialog never came\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(done - *accepted).count();
    std::printf("%.3f %zu %zu %.1f %.1f %.1f\n", seconds, Form1->listbox1->Lines().Count(),
                probe.waitsMs.size(), Percentile(probe.waitsMs, 1.0),
                Percentile(probe.waitsMs, 0.99), Percentile(probe.waitsMs, 0.5));
    return 0;
}
