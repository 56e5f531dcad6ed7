#pragma once

#include "Dialogs.h"
#include "LabelAndButton.h"
#include "Unit1.h"

#include <QString>
#include <functional>
#include <vector>

// The program's own texts as the form description gives them. They are not
// translated, so they read the same on every desktop.
struct FormText {
    const char* name;
    std::function<QString(TForm1&)> actual;
    const char* expected; // UTF-8
};

inline std::vector<FormText> FormTexts()
{
    return {
        {"FormCaption", [](TForm1& f) { return f.windowTitle(); }, "Trelvik"},
        {"Label1Caption", [](TForm1& f) { return f.Label1->text(); }, "Файлов всего:"},
        {"Button1Caption", [](TForm1& f) { return f.Button1->text(); }, "Сканировать!!!"},
        {"SaveDialogFilter", [](TForm1& f) { return f.SaveDialog1->Filter(); }, "txt|*.txt"},
    };
}
