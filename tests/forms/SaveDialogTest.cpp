#include "Dialogs.h"
#include "ModalAnswerer.h"
#include "NameOnlyIconProvider.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <gtest/gtest.h>
// Seeing a file opened takes inotify: the tests that watch for it are Linux's.
#if __has_include(<sys/inotify.h>)
#include <sys/inotify.h>
#include <unistd.h>
#define TRELVIK_HAVE_INOTIFY 1
#endif

namespace {

using namespace std::chrono_literals;

#ifdef TRELVIK_HAVE_INOTIFY

// Sees every opening of one file, by anyone, while it lives.
class TOpenWatch {
public:
    explicit TOpenWatch(const QString& Path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watching_ =
            fd_ >= 0 && inotify_add_watch(fd_, QFile::encodeName(Path).constData(), IN_OPEN) >= 0;
    }
    ~TOpenWatch()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    bool Watching() const { return watching_; }
    bool SawAnOpening() const
    {
        alignas(inotify_event) char events[4096];
        return read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    bool watching_ = false;
};

void WriteFile(const QString& Path, const QByteArray& Content)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Content);
}
#endif

// What the file dialog showed when it opened.
struct ShownDialog {
    QString fileNameField;
    QStringList fileTypes;
    bool confirmedOverwrite = false;
};

// A save dialog on a form; the user types TypedName and presses Save, or
// cancels when TypedName is empty.
class SaveDialog : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QWidget form;
    TSaveDialog* dialog = new TSaveDialog(&form);
    ShownDialog shown;
    QString typedName;
    // What the user does while the dialog is up, before answering it.
    std::function<void(QFileDialog&)> whileShown;
    TModalAnswerer answerer{[this](QWidget& modal) { Answer(modal); }};

    SaveDialog()
    {
        dialog->setFileName("Trelvik.txt");
        dialog->setFilter("txt|*.txt");
    }

    QString InFolder(const QString& Name) const { return QDir(folder.path()).filePath(Name); }

    void Answer(QWidget& Modal)
    {
        if (auto* box = qobject_cast<QMessageBox*>(&Modal)) {
            shown.confirmedOverwrite = true;
            box->accept();
            return;
        }
        auto& fileDialog = dynamic_cast<QFileDialog&>(Modal);
        auto* field = fileDialog.findChild<QLineEdit*>("fileNameEdit");
        auto* types = fileDialog.findChild<QComboBox*>("fileTypeCombo");
        shown.fileNameField = field->text();
        for (int index = 0; index < types->count(); ++index) {
            shown.fileTypes << types->itemText(index);
        }
        if (whileShown) {
            whileShown(fileDialog);
        }
        if (typedName.isEmpty()) {
            fileDialog.reject();
            return;
        }
        field->setText(typedName);
        fileDialog.findChild<QDialogButtonBox*>("buttonBox")
            ->button(QDialogButtonBox::Save)
            ->click();
    }
};

TEST_F(SaveDialog, OffersTheCurrentNameAndOneFileTypeShownAsTxt)
{
    dialog->Execute();

    EXPECT_EQ(shown.fileNameField, "Trelvik.txt");
    EXPECT_EQ(shown.fileTypes, QStringList{"txt"});
}

TEST_F(SaveDialog, OkStoresTheFullPathAsTypedWithoutAddingAnExtension)
{
    typedName = InFolder("listing");

    EXPECT_TRUE(dialog->Execute());

    EXPECT_EQ(dialog->FileName(), typedName);
}

TEST_F(SaveDialog, OverwritesAnExistingFileWithoutAQuestion)
{
    typedName = InFolder("old.txt");
    QFile existing(typedName);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    EXPECT_TRUE(dialog->Execute());

    EXPECT_FALSE(shown.confirmedOverwrite);
    EXPECT_EQ(dialog->FileName(), typedName);
}

TEST_F(SaveDialog, CancelKeepsTheName)
{
    typedName.clear();

    EXPECT_FALSE(dialog->Execute());

    EXPECT_EQ(dialog->FileName(), "Trelvik.txt");
}

TEST_F(SaveDialog, NeverShowsOnTheForm)
{
    form.show();

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->focusPolicy(), Qt::NoFocus);
}

#ifdef TRELVIK_HAVE_INOTIFY
// Handles the dialog's events until its file model shows at least Rows
// entries of Folder; a guard against waiting for ever, not a measure.
void WaitUntilListed(QFileDialog& Dialog, const QString& Folder, int Rows)
{
    auto* model = Dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex folder = model->index(Folder);
    const QDeadlineTimer guard(30s);
    while (model->rowCount(folder) < Rows && !guard.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_GE(model->rowCount(folder), Rows) << "the dialog never listed " << Folder.toStdString();
}

// Qt's own file model tells a file's type by reading its first bytes, on the
// GUI thread, for every file the dialog lists: a file whose read never returns
// (/proc/kmsg) froze the program, and since the dialog lists the folder it
// visited last at every start, it froze every later start too. A file with no
// extension is one Qt would read.
TEST_F(SaveDialog, NeverOpensAFileOfTheFolderRememberedFromAnEarlierStart)
{
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings(QSettings::UserScope, "QtProject")
        .setValue("FileDialog/lastVisited", QUrl::fromLocalFile(folder.path()).toString());
    WriteFile(InFolder("notes"), "Plain words, and no extension to tell them by.\n");
    WriteFile(InFolder("shown.txt"), "x");
    const TOpenWatch watch(InFolder("notes"));
    ASSERT_TRUE(watch.Watching());
    // The entries of a folder come in together: once the one the filter lets
    // through is listed, the other has been looked at too.
    whileShown = [this](QFileDialog& Dialog) { WaitUntilListed(Dialog, folder.path(), 1); };

    dialog->Execute();

    EXPECT_FALSE(watch.SawAnOpening());
}

// The type column still says what a file is where its name tells it, and
// folders and the drive are named as Qt names them.
TEST(NameOnlyIconProvider, TellsTypesByNameWithoutOpeningAFile)
{
    const QTemporaryDir folder;
    const QString text = QDir(folder.path()).filePath("notes.txt");
    const QString bare = QDir(folder.path()).filePath("notes");
    WriteFile(text, "x");
    WriteFile(bare, "x");
    const TOpenWatch watchText(text);
    const TOpenWatch watchBare(bare);
    ASSERT_TRUE(watchText.Watching() && watchBare.Watching());
    const TNameOnlyIconProvider names;
    const QFileIconProvider qts;

    EXPECT_EQ(names.type(QFileInfo(text)), QMimeDatabase().mimeTypeForName("text/plain").comment());
    EXPECT_EQ(names.type(QFileInfo(folder.path())), qts.type(QFileInfo(folder.path())));
    EXPECT_EQ(names.type(QFileInfo("/")), qts.type(QFileInfo("/")));
    EXPECT_FALSE(names.type(QFileInfo(bare)).isEmpty());
    EXPECT_FALSE(names.icon(QFileInfo(text)).isNull());
    EXPECT_FALSE(names.icon(QFileInfo(bare)).isNull());
    EXPECT_FALSE(names.icon(QFileInfo(folder.path())).isNull());

    EXPECT_FALSE(watchText.SawAnOpening());
    EXPECT_FALSE(watchBare.SawAnOpening());
}

#endif

TEST(NameFilters, PairDescriptionsWithPatterns)
{
    EXPECT_EQ(NameFiltersFrom("txt|*.txt"), QStringList{"txt (*.txt)"});
    EXPECT_EQ(NameFiltersFrom("Text|*.txt|All|*"), (QStringList{"Text (*.txt)", "All (*)"}));
    EXPECT_EQ(NameFiltersFrom(""), QStringList{});
}

} // namespace
