#include "Unit1.h"

#include "Application.h"
#include "Dialogs.h"
#include "LabelAndButton.h"
#include "ListDirectory.h"
#include "RichEdit.h"

#include <QFile>

// The generated code names its parameter after the form, like the global.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_Unit1.h"
#pragma GCC diagnostic pop

TForm1* Form1 = nullptr;

namespace {

class TDisabledWhileInScope {
public:
    explicit TDisabledWhileInScope(QWidget& Control) : control_(Control)
    {
        control_.setEnabled(false);
    }
    ~TDisabledWhileInScope() { control_.setEnabled(true); }
    TDisabledWhileInScope(const TDisabledWhileInScope&) = delete;
    TDisabledWhileInScope& operator=(const TDisabledWhileInScope&) = delete;

private:
    QWidget& control_;
};

} // namespace

TForm1::TForm1(QWidget* Owner) : TForm(Owner)
{
    Ui::TForm1 description;
    description.setupUi(this);
    Button1 = description.Button1;
    Label1 = description.Label1;
    listbox1 = description.listbox1;
    SaveDialog1 = description.SaveDialog1;
    // Once the view floats in its own window only the label and the button
    // are left to scroll.
    connect(listbox1, &TRichEdit::TornOff, this, &TForm::UpdateScrollRange);
}

void TForm1::Button1Click()
{
    // Whether the user confirmed or cancelled is not looked at: a cancelled
    // dialog leaves the previous name, and the scan runs either way.
    SaveDialog1->Execute();
    TStrings& listing = listbox1->Lines();
    listing.Clear();
    Label1->setText(QString::fromUtf8("Сканирую"));
    {
        // Disabled for the walk, so the events handled between entries cannot
        // start a second walk inside this one; enabled again however it ends.
        const TDisabledWhileInScope disabled(*Button1);
        ListDirectory("c:", "", listing);
    }
    Label1->setText(QString::number(listing.Count()));
    // The file is written by a thread of its own while this one keeps the
    // window painted and answering, but takes no input: the button is enabled
    // again, and the view is what is being saved.
    listing.SaveToFile(QFile::encodeName(SaveDialog1->FileName()).toStdString(),
                       Application != nullptr ? Application->FileWait() : TFileWait{});
}
