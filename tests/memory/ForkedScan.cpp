/*
 * Runs a scan in a forked child and judges in the parent how it ended. ScanInChild forks, RunChild
 * presses the window's button with the dialogs answered, and the result comes back as "key value"
 * lines over a pipe, joined with the wait status into a TScanOutcome. The Expect functions then
 * hold that outcome, the saved file and the copy of the view against a reference listing. What the
 * child changes in memory never reaches the parent, so results must go through the pipe or a file.
 */
#include "ForkedScan.h"

#include "Application.h"
#include "Form.h"
#include "LabelAndButton.h"
#include "RichEdit.h"
#include "Unit1.h"

#include "ModalAnswerer.h"

#include "Errors.h"
#include "WholeFile.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <execinfo.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int gDispatchDepth = 0;

// The program's application, counting how deeply it dispatches.
class TWatchedApplication final : public TApplication {
public:
    using TApplication::TApplication;
    bool notify(QObject* Receiver, QEvent* Event) override
    {
        // Qt calls notify in whichever thread delivers an event, so other threads must leave this
        // plain int alone. A modal loop started by a handler enters here again before the outer
        // call returns: the key press counts 1, events inside its dialog 2 or more.
        const bool gui = QThread::currentThread() == thread();
        gDispatchDepth += gui ? 1 : 0;
        const bool handled = TApplication::notify(Receiver, Event);
        gDispatchDepth -= gui ? 1 : 0;
        return handled;
    }
};

// Returns a field of this process's status in bytes, or 0 when it is not found. "VmSize:   2048
// kB" gives 2048 * 1024 = 2097152, as stoull skips the blanks and stops before the unit.
std::size_t StatusField(const std::string& Field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(Field + ":", 0) == 0) {
            return std::stoull(line.substr(Field.size() + 1)) * 1024;
        }
    }
    return 0;
}

void WriteAll(int Fd, const std::string& Text)
{
    for (std::size_t done = 0; done < Text.size();) {
        const ssize_t written = ::write(Fd, Text.data() + done, Text.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

// The child: the program's window, one press of its button, and a report of
// what the user was left with. Never returns.
// A crash tells where it happened, for whoever reads the test's output.
void PrintStackAndDie(int Signal)
{
    void* frames[64];
    // The frames go straight to stderr without a heap allocation for their names, which matters
    // when memory has run out. Raising the signal again under its default action makes the process
    // die of it, so the parent sees the true cause.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, 2);
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
}

[[noreturn]] void RunChild(const TScanSetup& Setup, int Report)
{
    ::signal(SIGSEGV, PrintStackAndDie);
    ::signal(SIGABRT, PrintStackAndDie);
    // QApplication keeps references to argc and argv, so both must outlive it.
    static char name[] = "trelvik";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    ::setenv("TRELVIK_DRIVE_C", Setup.Drive.c_str(), 1);
    std::ostringstream report;
    {
        // The enclosing block destroys the window and the application before the report is sent,
        // so a crash while they go leaves the report empty and shows in the wait status.
        TWatchedApplication application(argc, argv);
        TForm1 form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            std::_Exit(3);
        }
        // Made before memory runs short, so that reading a box takes none.
        std::vector<QString> errors;
        errors.reserve(16);
        const QString target = QString::fromStdString(Setup.Target);
        const TModalAnswerer answerer([&](QWidget& Modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(&Modal)) {
                auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                edit->setText(target);
                QTest::keyClick(edit, Qt::Key_Return);
                if (Setup.WalkStarts) {
                    // Once the dialog is gone: the first events the walk
                    // handles.
                    QTimer::singleShot(0, Setup.WalkStarts);
                }
            } else if (auto* box = qobject_cast<QMessageBox*>(&Modal)) {
                // Boxes past the reserved capacity are closed but not recorded, since growing the
                // vector would allocate.
                if (errors.size() < errors.capacity()) {
                    errors.push_back(box->text());
                }
                box->accept();
            }
        });
        // A run that hangs ends as a signal rather than holding up the tests.
        ::alarm(120);
        if (Setup.Before) {
            Setup.Before();
        }
        // The click returns once the scan has, so After can lift a limit before the report needs
        // memory.
        QTest::keyClick(form.Button1, Qt::Key_Space);
        if (Setup.After) {
            Setup.After();
        }
        if (Setup.Measure) {
            report << "measured " << Setup.Measure() << "\n";
        }
        report << "button " << form.Button1->isEnabled() << "\n";
        report << "label " << form.Label1->text().toStdString() << "\n";
        report << "lines " << form.listbox1->Lines().Count() << "\n";
        form.listbox1->Lines().SaveToFile(Setup.ViewCopy);
        for (const QString& error : errors) {
            report << "error " << error.toStdString() << "\n";
        }
    }
    WriteAll(Report, report.str());
    std::_Exit(0);
}

std::string Ending(int Status)
{
    if (WIFEXITED(Status)) {
        return "exit " + std::to_string(WEXITSTATUS(Status));
    }
    if (WIFSIGNALED(Status)) {
        return "signal " + std::to_string(WTERMSIG(Status));
    }
    return "status " + std::to_string(Status);
}

} // namespace

int DispatchDepth()
{
    return gDispatchDepth;
}

std::size_t AddressSpaceInUse()
{
    return StatusField("VmSize");
}


std::string TScanOutcome::Describe() const
{
    std::ostringstream text;
    text << Ending << ", " << ViewLines << " lines in the view, \"" << Label << "\", button "
         << (ButtonEnabled ? "enabled" : "disabled");
    for (const std::string& error : Errors) {
        text << ", box \"" << error << "\"";
    }
    return text.str();
}

TScanOutcome ScanInChild(const TScanSetup& Setup)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        TScanOutcome failed;
        failed.Ending = "no pipe";
        return failed;
    }
    std::fflush(nullptr);
    // A failed fork takes the parent's path below: with no child holding the write end, the read
    // meets end of file at once, and the outcome says "no fork".
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        RunChild(Setup, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // The pipe is drained before the wait, or a report larger than its buffer would block the
    // child for good. End of file comes only because the parent has closed its own write end.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    TScanOutcome outcome;
    outcome.Ending = child < 0 ? "no fork" : Ending(status);
    std::istringstream lines(text);
    std::string key;
    // The key ends at the first space, get drops that space, and the rest of the line is the
    // value, so texts with spaces stay whole and an empty label reads as empty. Keys that never
    // arrived keep their defaults.
    while (lines >> key) {
        lines.get();
        std::string value;
        std::getline(lines, value);
        if (key == "measured") {
            outcome.Measured = std::stoull(value);
        } else if (key == "label") {
            outcome.Label = value;
        } else if (key == "button") {
            outcome.ButtonEnabled = value == "1";
        } else if (key == "lines") {
            outcome.ViewLines = std::stoull(value);
        } else if (key == "error") {
            outcome.Errors.push_back(value);
        }
    }
    return outcome;
}

void ExpectListingOrErrorBox(const TScanOutcome& Run, const TScanSetup& Setup,
                             const std::string& Reference)
{
    SCOPED_TRACE(Run.Describe());
    ASSERT_TRUE(Run.RanToItsEnd());
    EXPECT_TRUE(Run.ButtonEnabled);
    if (Run.Errors.empty()) {
        EXPECT_EQ(testsupport::ReadWholeFile(Setup.Target), Reference);
        EXPECT_EQ(Run.Label, std::to_string(Run.ViewLines));
        return;
    }
    ASSERT_EQ(Run.Errors.size(), 1u);
    EXPECT_TRUE(Run.Errors[0] == SysErrorMessage(ENOMEM) + "." ||
                Run.Errors[0] == "RichEdit line insertion error.");
    const std::string view = testsupport::ReadWholeFile(Setup.ViewCopy);
    // A label equal to the line count means the walk had finished and the box came from the save,
    // so the view must be complete although the file may not be.
    if (Run.Label == std::to_string(Run.ViewLines)) {
        EXPECT_EQ(view, Reference);
        return;
    }
    EXPECT_EQ(Run.Label, "Сканирую");
    EXPECT_FALSE(std::filesystem::exists(Setup.Target));
    // The view must be a prefix of the reference: an empty view passes, while a wrong, reordered
    // or surplus line fails.
    EXPECT_EQ(Reference.compare(0, view.size(), view), 0);
}

void ExpectEachEndsInTheListingOrTheErrorBox(const std::vector<TSqueezedScan>& Scans,
                                             const std::string& Reference)
{
    int boxes = 0;
    int listings = 0;
    for (const TSqueezedScan& scan : Scans) {
        // A listing left by an earlier scan with the same target would pass for this one's result.
        std::filesystem::remove(scan.Setup.Target);
        const TScanOutcome run = ScanInChild(scan.Setup);
        SCOPED_TRACE(scan.Name);
        ExpectListingOrErrorBox(run, scan.Setup, Reference);
        (run.Errors.empty() ? listings : boxes) += 1;
        std::printf("%s: %s\n", scan.Name.c_str(), run.Describe().c_str());
    }
    EXPECT_GT(boxes, 0);
    EXPECT_GT(listings, 0);
}
