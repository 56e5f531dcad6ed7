/*
 * Drives the main form as a user would: a key press on the button, an answer to the save dialog,
 * then a look at the label, the view and the bytes of the written file. Each test has its own
 * drive, output directory and current directory, and any modal window that opens during a scan is
 * answered by a helper that also records it. One helper class hooks into the event loop to act in
 * the middle of a walk, which lets the later tests type, tear off the view or close the window
 * while lines are still arriving.
 */
#include "Application.h"
#include "Dialogs.h"
#include "Errors.h"
#include "Form.h"
#include "LabelAndButton.h"
#include "ModalAnswerer.h"
#include "RichEdit.h"
#include "TempTree.h"
#include "Unit1.h"
#include "WholeFile.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadWholeFile;

namespace {

// The stream is a temporary, so the file is flushed and closed before the function returns. Binary
// mode keeps CR LF as given.
void WriteFile(const fs::path& Path, const std::string& Content)
{
    std::ofstream(Path, std::ios::binary) << Content;
}

// Drive C: for one test: a temporary tree named by TRELVIK_DRIVE_C, and a
// temporary current directory for the relative default name.
class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes that run side by side out of each
        // other's trees.
        root_ = fs::temp_directory_path() /
                ("trelvik-scan-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A tree left behind by an aborted run with the same process id would add entries to the
        // listing.
        fs::remove_all(root_);
        fs::create_directories(Drive());
        fs::create_directories(Cwd());
        fs::create_directories(Out());
        previousCwd_ = fs::current_path();
        fs::current_path(Cwd());
        // The form is a member and so exists before SetUp; the drive is named only now, once its
        // directory is there, and before any scan.
        drive_.emplace(Drive().string());
        form_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }

    void TearDown() override
    {
        // The process steps out of the tree before it is deleted, or the next test would start in
        // a directory that no longer exists.
        fs::current_path(previousCwd_);
        drive_.reset();
        fs::remove_all(root_);
    }

    fs::path Drive() const { return root_ / "drive"; }
    fs::path Cwd() const { return root_ / "cwd"; }
    fs::path Out() const { return root_ / "out"; }

    // A drive holding c:\A\, c:\A\B\, c:\A\x.txt, c:\y.log.
    static constexpr const char* kSmallListing =
        "c:\\A\\\r\nc:\\A\\B\\\r\nc:\\A\\x.txt\r\nc:\\y.log\r\n";
    void MakeSmallDrive()
    {
        fs::create_directories(Drive() / "A" / "B");
        WriteFile(Drive() / "A" / "x.txt", "x");
        WriteFile(Drive() / "y.log", "y");
    }

    // Presses the button and answers the save dialog with Answer; collects
    // what any error box showed and closes it.
    void Scan(const std::function<void(QFileDialog&)>& Answer)
    {
        // The answerer has to stay alive in a named variable, because the dialogs open and close
        // inside the key click below.
        const TModalAnswerer answerer = AnswerWith(Answer);
        QTest::keyClick(form_.Button1, Qt::Key_Space);
    }

    // Answer is copied into the handler, so the returned object does not depend on the caller's
    // argument. A modal window of another kind fails the test.
    TModalAnswerer AnswerWith(const std::function<void(QFileDialog&)>& Answer)
    {
        return TModalAnswerer([this, Answer](QWidget& Modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(&Modal)) {
                ++dialogs_;
                Answer(*dialog);
            } else if (auto* box = qobject_cast<QMessageBox*>(&Modal)) {
                errors_.push_back(box->text());
                box->accept();
            } else {
                ADD_FAILURE() << "unexpected modal window";
            }
        });
    }

    // Finds the name field by its object name inside Qt's own file dialog and confirms with
    // Return, as a user would.
    static void TypeAndAccept(QFileDialog& Dialog, const QString& Name)
    {
        auto* edit = Dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(Name);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    static void Cancel(QFileDialog& Dialog) { Dialog.reject(); }
    void ScanTo(const fs::path& File)
    {
        Scan([&](QFileDialog& Dialog) { TypeAndAccept(Dialog, QString::fromStdString(File)); });
    }

    QString Status() const { return form_.Label1->text(); }

    TForm1 form_;
    fs::path root_;
    fs::path previousCwd_;
    // Optional, so that the drive setting can begin in SetUp and end in TearDown, before the tree
    // is removed.
    std::optional<testtree::ScopedDriveC> drive_;
    int dialogs_ = 0;
    QStringList errors_;
};

// Two directories and two files make four lines, and the label shows that same number.
TEST_F(ScanTest, CancelOnTheFirstScanSavesTrelvikTxtInTheCurrentDirectory)
{
    MakeSmallDrive();
    Scan(Cancel);
    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_EQ(ReadWholeFile(Cwd() / "Trelvik.txt"), kSmallListing);
    EXPECT_EQ(Status(), "4");
    EXPECT_TRUE(form_.Button1->isEnabled());
    EXPECT_EQ(form_.listbox1->Lines().Count(), 4u);
}

TEST_F(ScanTest, TypedNameIsUsedAsItStandsAndOverwritesAnExistingFile)
{
    MakeSmallDrive();
    const fs::path target = Out() / "listing";
    // The old file holds 1000 bytes and the listing 38, so a file that was not cut short would
    // show a tail of "o".
    WriteFile(target, std::string(1000, 'o'));
    ScanTo(target);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_EQ(ReadWholeFile(target), kSmallListing);
    EXPECT_FALSE(fs::exists(Out() / "listing.txt"));
    EXPECT_EQ(form_.SaveDialog1->FileName(), QString::fromStdString(target));
}

// The first listing cannot contain its own file, which is created after the walk; the second finds
// it as a fifth entry. Had the view not been emptied, it would hold nine lines.
TEST_F(ScanTest, SecondScanStartsEmptyAndListsTheFirstListingFile)
{
    MakeSmallDrive();
    const fs::path onDrive = Drive() / "list.txt";
    ScanTo(onDrive);
    EXPECT_EQ(ReadWholeFile(onDrive), kSmallListing);

    // Cancel keeps the name confirmed the first time.
    Scan(Cancel);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_EQ(ReadWholeFile(onDrive),
              "c:\\A\\\r\nc:\\A\\B\\\r\nc:\\A\\x.txt\r\nc:\\list.txt\r\nc:\\y.log\r\n");
    EXPECT_EQ(Status(), "5");
    EXPECT_EQ(form_.listbox1->Lines().Count(), 5u);
    EXPECT_FALSE(fs::exists(Cwd() / "Trelvik.txt"));
}

// The "." and ".." that a search yields do not become lines, so an empty drive counts as zero.
TEST_F(ScanTest, EmptyDriveGivesZeroAndAnEmptyFile)
{
    WriteFile(Out() / "listing.txt", "old content\r\n");
    ScanTo(Out() / "listing.txt");
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_EQ(Status(), "0");
    EXPECT_EQ(fs::file_size(Out() / "listing.txt"), 0u);
}

TEST_F(ScanTest, RefusedLineStopsTheWalkAndWritesNoFile)
{
    MakeSmallDrive();
    // Room for the first two lines only ("c:\A\" and "c:\A\B\" with their CR LF).
    form_.listbox1->setMaxLength(7 + 9);
    ScanTo(Out() / "listing.txt");
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_EQ(errors_[0], "RichEdit line insertion error.");
    // The label keeps the text shown during the walk, since the count is set only after a complete
    // one. The button must still be enabled again.
    EXPECT_EQ(Status(), QString::fromUtf8("Сканирую"));
    EXPECT_TRUE(form_.Button1->isEnabled());
    EXPECT_EQ(form_.listbox1->Lines().Count(), 2u);
    EXPECT_FALSE(fs::exists(Out() / "listing.txt"));
}

// The save contract itself is tested over every line list; here only that a
// failed save reaches the error box after the count.
TEST_F(ScanTest, FileThatCannotBeCreatedIsReportedAfterTheCount)
{
    MakeSmallDrive();
    // The directory "missing" is never made, so creating the file fails with ENOENT.
    const fs::path target = Out() / "missing" / "l.txt";
    ScanTo(target);
    ASSERT_EQ(errors_.size(), 1);
    // The reason comes in the user's language.
    EXPECT_EQ(errors_[0].toStdString(),
              "Cannot create file \"" + target.string() + "\". " + SysErrorMessage(ENOENT) + ".");
    // The walk had finished before the save failed, so the count stands.
    EXPECT_EQ(Status(), "4");
    EXPECT_TRUE(form_.Button1->isEnabled());
}

// Runs Action once, on the first pass of the event loop during the walk.
class DuringTheWalk {
public:
    // A timer of zero interval fires on each pass of the event loop, and a disabled button is the
    // sign that a walk is under way. The handler keeps a reference to Form, which must outlive
    // this object.
    DuringTheWalk(const TForm1& Form, std::function<void()> Action) : action_(std::move(Action))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, &Form] {
            if (!Form.Button1->isEnabled() && action_) {
                // The action is taken out before it runs, so an event loop nested inside it cannot
                // start it a second time.
                std::exchange(action_, nullptr)();
            }
        });
        timer_.start(0);
    }
    // Tests assert this, because an action that never ran would let them pass without proving
    // anything.
    bool Ran() const { return !action_; }

private:
    std::function<void()> action_;
    // Declared after the action, so it is destroyed first and cannot fire into an action that is
    // gone.
    QTimer timer_;
};

TEST_F(ScanTest, TextTypedDuringTheWalkIsSavedWithTheListing)
{
    MakeSmallDrive();
    DuringTheWalk typing(form_, [this] { QTest::keyClicks(form_.listbox1, "typed"); });
    ScanTo(Out() / "listing.txt");
    ASSERT_TRUE(typing.Ran());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    const std::string listing = ReadWholeFile(Out() / "listing.txt");
    // The typed text stands on its own line, every later line comes behind a
    // line break of its own, and the file ends without one.
    EXPECT_NE(listing.find("typed"), std::string::npos) << listing;
    EXPECT_NE(listing.substr(listing.size() - 2), "\r\n") << listing;
    // Compared with the view rather than with "4", because the typed text changes the number of
    // lines.
    EXPECT_EQ(Status(), QString::number(form_.listbox1->Lines().Count()));
}

TEST_F(ScanTest, ViewTornOffDuringTheWalkKeepsFillingAndIsSaved)
{
    MakeSmallDrive();
    DuringTheWalk tearing(form_, [this] {
        // A plain click on the view is enough to tear it off into a window of its own.
        QTest::mouseClick(form_.listbox1->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    });
    ScanTo(Out() / "listing.txt");
    ASSERT_TRUE(tearing.Ran());
    EXPECT_TRUE(form_.listbox1->IsFloating());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_EQ(Status(), "4");
    EXPECT_EQ(ReadWholeFile(Out() / "listing.txt"), kSmallListing);
}

TEST_F(ScanTest, ClosingTheMainWindowDuringTheWalkEndsTheProgramOnlyAfterTheListingIsSaved)
{
    MakeSmallDrive();
    // Static: the application clears it when it ends, after this test.
    static TForm1* mainForm = nullptr;
    Application->CreateForm(mainForm);
    bool stayedOnScreen = false;
    DuringTheWalk closing(*mainForm, [&] {
        mainForm->close();
        // Read straight after close(): the window must still be visible while the walk goes on.
        stayedOnScreen = mainForm->isVisible();
    });
    const fs::path target = Out() / "listing.txt";
    const TModalAnswerer answerer = AnswerWith(
        [&](QFileDialog& Dialog) { TypeAndAccept(Dialog, QString::fromStdString(target)); });
    // Queued, so the key is pressed once Run has its event loop going; a direct call would finish
    // the scan before Run began.
    QMetaObject::invokeMethod(
        mainForm, [&] { QTest::keyClick(mainForm->Button1, Qt::Key_Space); }, Qt::QueuedConnection);

    Application->Run();

    ASSERT_TRUE(closing.Ran());
    EXPECT_TRUE(stayedOnScreen);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
    EXPECT_EQ(mainForm->Label1->text(), "4");
    EXPECT_EQ(ReadWholeFile(target), kSmallListing);
}

} // namespace
