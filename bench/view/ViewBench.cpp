// Appends a drive-sized listing to a visible view with the event loop run
// between appends, the way a scan does, and compares against the same loop
// without the appends; then measures peak memory and saving against cp.

#include "PlacedView.h"
#include "RichEdit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLineBytes = 70;
constexpr int kRounds = 3;

// A path line of exactly kLineBytes that differs from line to line, made in
// place so that the loop itself allocates nothing.
class PathLines {
public:
    const std::string& Make(int Index)
    {
        std::snprintf(digits_, sizeof digits_, "%09d", Index);
        line_.assign("c:\\Program Files\\Vendor\\Product\\components\\part-");
        line_.append(digits_, 3).append("\\file-").append(digits_);
        line_.resize(kLineBytes, 'x');
        return line_;
    }

private:
    std::string line_;
    char digits_[16] = {};
};

long StatusKiB(const char* Field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == Field) {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// Resets the peak resident size to the current one.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(Watched, Event);
    }
};

double Seconds(const QElapsedTimer& Timer)
{
    return static_cast<double>(Timer.nsecsElapsed()) / 1e9;
}

double BareLoop(int Lines)
{
    PathLines lines;
    std::size_t sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Lines; ++i) {
        sink += lines.Make(i).size();
        QCoreApplication::processEvents();
    }
    const double seconds = Seconds(timer);
    if (sink == 0) {
        std::puts("");
    }
    return seconds;
}

double AppendLoop(TRichEdit& View, int Lines)
{
    PathLines lines;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Lines; ++i) {
        View.Lines().Add(lines.Make(i));
        QCoreApplication::processEvents();
    }
    return Seconds(timer);
}

double AppendsAlone(TRichEdit& View, int Lines)
{
    PathLines lines;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Lines; ++i) {
        View.Lines().Add(lines.Make(i));
    }
    return Seconds(timer);
}

double TimeSave(TRichEdit& View, const QString& Name)
{
    QFile::remove(Name);
    QElapsedTimer timer;
    timer.start();
    View.Lines().SaveToFile(Name.toStdString());
    return Seconds(timer);
}

double TimeCp(const QString& From, const QString& To)
{
    QFile::remove(To);
    QElapsedTimer timer;
    timer.start();
    QProcess::execute("cp", {"--reflink=never", From, To});
    return Seconds(timer);
}

// cp, then the copy flushed to the disk (`sync FILE` is an fsync of it), as
// the save does before it closes the file.
double TimeCpAndSync(const QString& From, const QString& To)
{
    QFile::remove(To);
    QElapsedTimer timer;
    timer.start();
    QProcess::execute("cp", {"--reflink=never", From, To});
    QProcess::execute("sync", {To});
    return Seconds(timer);
}

double Median(std::vector<double> Times)
{
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}

// Jumps to random lines of a long text the way a drag of the scroll bar does
// and paints each time; returns the best and the median time of one jump.
std::pair<double, double> TimeScrolls(TRichEdit& View, int Jumps)
{
    QScrollBar& bar = *View.verticalScrollBar();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> anywhere(0, bar.maximum());
    std::vector<double> times;
    for (int jump = 0; jump < Jumps; ++jump) {
        QElapsedTimer timer;
        timer.start();
        bar.setValue(anywhere(random));
        View.viewport()->repaint();
        times.push_back(Seconds(timer));
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

const char* Verdict(double Ratio, double Target)
{
    return Ratio <= Target ? "within target" : "OUTSIDE TARGET";
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const int lineCount = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int scrollLineCount = argc > 2 ? std::atoi(argv[2]) : 3'000'000;

    QWidget window;
    auto* view = PlaceViewAsTheMainFormDoes(window);
    view->setBevelKind(TRichEdit::bkFlat);
    view->setBevelInner(TRichEdit::bvLowered);
    view->setBevelOuter(TRichEdit::bvNone);
    view->setColor(Graphics::clBtnFace);
    view->setScrollBars(TRichEdit::ssBoth);
    view->setHideSelection(false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    QTest::qWait(200);
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);

    std::printf("platform: %s; %d lines of %zu bytes\n",
                qPrintable(QGuiApplication::platformName()), lineCount, kLineBytes);
    const double bareFirst = BareLoop(lineCount);

    const long baselineKiB = StatusKiB("VmRSS:");
    ResetPeakMemory();
    double appending = AppendLoop(*view, lineCount);
    QTest::qWait(100);
    const long peakKiB = StatusKiB("VmHWM:");
    const int paints = counter.paints;

    const double firstAppending = appending;
    // The machine is shared: both loops run a few times, alternating, and
    // each keeps its best time.
    double bare = bareFirst;
    for (int round = 1; round < kRounds; ++round) {
        bare = std::min(bare, BareLoop(lineCount));
        view->Lines().Clear();
        appending = std::min(appending, AppendLoop(*view, lineCount));
    }
    const double extra = (appending - bare) / bare;
    std::printf("event loop alone:        %.3f s (best of %d)\n", bare, kRounds);
    std::printf("with appends:            %.3f s (best of %d), extra %.1f%% (target 50%%): %s\n",
                appending, kRounds, extra * 100, Verdict(extra, 0.5));
    std::printf("repaints while appending: %d, %.0f per second\n", paints, paints / firstAppending);

    const double textBytes = static_cast<double>(lineCount) * kLineBytes;
    const double aboveBaseline = static_cast<double>(peakKiB - baselineKiB) * 1024;
    std::printf("peak memory above baseline: %.1f MB for %.1f MB of lines (%.1f MB with CR LF): "
                "%.2fx (target 1.5x): %s\n",
                aboveBaseline / 1e6, textBytes / 1e6,
                static_cast<double>(lineCount) * (kLineBytes + 2) / 1e6, aboveBaseline / textBytes,
                Verdict(aboveBaseline / textBytes, 1.5));

    const QString folder = QDir::tempPath() + "/trelvik-view-bench-" +
                           QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    const QString saved = folder + "/listing.txt";
    const QString copied = folder + "/copy.txt";
    // The save syncs the file before closing it; cp does not, so it is timed
    // both alone and followed by a sync of its copy. Rounds alternate.
    std::vector<double> saves, copies, syncedCopies;
    for (int round = 0; round < 5; ++round) {
        saves.push_back(TimeSave(*view, saved));
        copies.push_back(TimeCp(saved, copied));
        syncedCopies.push_back(TimeCpAndSync(saved, copied));
    }
    const double save = *std::min_element(saves.begin(), saves.end());
    const double copy = *std::min_element(copies.begin(), copies.end());
    const double syncedCopy = *std::min_element(syncedCopies.begin(), syncedCopies.end());
    std::printf(
        "SaveToFile (with fsync): %.1f ms, cp of the same %.1f MB: %.1f ms, ratio %.2f (target 1.5): %s\n",
        save * 1e3, static_cast<double>(QFile(saved).size()) / 1e6, copy * 1e3, save / copy,
        Verdict(save / copy, 1.5));
    std::printf("  medians of 5 rounds: SaveToFile %.1f ms, cp %.1f ms (%.2fx), cp + sync %.1f ms (%.2fx); "
                "best cp + sync %.1f ms (%.2fx)\n",
                Median(saves) * 1e3, Median(copies) * 1e3, Median(saves) / Median(copies),
                Median(syncedCopies) * 1e3, Median(saves) / Median(syncedCopies), syncedCopy * 1e3,
                save / syncedCopy);
    QDir(folder).removeRecursively();

    view->Lines().Clear();
    const double alone = AppendsAlone(*view, lineCount);
    std::printf("appends alone, no event loop: %.0f ns per line\n", alone * 1e9 / lineCount);

    view->Lines().Clear();
    AppendsAlone(*view, scrollLineCount);
    QTest::qWait(100);
    const auto [bestJump, medianJump] = TimeScrolls(*view, 300);
    std::printf("jump to a random line of %d and paint: best %.3f ms, median %.3f ms\n",
                scrollLineCount, bestJump * 1e3, medianJump * 1e3);
    return 0;
}
