#include "Dialogs.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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

TEST(NameFilters, PairDescriptionsWithPatterns)
{
    EXPECT_EQ(NameFiltersFrom("txt|*.txt"), QStringList{"txt (*.txt)"});
    EXPECT_EQ(NameFiltersFrom("Text|*.txt|All|*"), (QStringList{"Text (*.txt)", "All (*)"}));
    EXPECT_EQ(NameFiltersFrom(""), QStringList{});
}

} // namespace
