#pragma once

#include "Dialogs.h"
#include "Form.h"
#include "LabelAndButton.h"
#include "RichEdit.h"

// The program's one window, built from Unit1.ui. The fields are filled from the
// form description by component name and are owned by the form.
class TForm1 : public TForm {
    Q_OBJECT

public:
    TButton* Button1 = nullptr;
    TLabel* Label1 = nullptr;
    TRichEdit* listbox1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;

public slots:
    void Button1Click();

public:
    explicit TForm1(QWidget* Owner = nullptr);
};

extern TForm1* Form1;
