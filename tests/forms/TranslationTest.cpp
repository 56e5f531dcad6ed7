#include "Application.h"
#include "Dialogs.h"
#include "Form.h"
#include "FormTexts.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"
#include "Unit1.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

// A user on a Russian desktop: Qt's standard dialogs speak Russian, and the
// program's own texts read as the form description gives them, untranslated.
namespace {

QString ButtonText(QWidget& Dialog, QDialogButtonBox::ButtonRole Role)
{
    if (auto* buttons = Dialog.findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == Role) {
                return button->text().remove('&');
            }
        }
    }
    return "(none)";
}

TEST(RussianDesktop, TheSaveDialogSpeaksRussian)
{
    TForm form;
    auto* dialog = new TSaveDialog(&form);
    QString title;
    QString accept;
    QString reject;
    const TModalAnswerer answerer([&](QWidget& Modal) {
        title = Modal.windowTitle();
        accept = ButtonText(Modal, QDialogButtonBox::AcceptRole);
        reject = ButtonText(Modal, QDialogButtonBox::RejectRole);
        Modal.close();
    });

    dialog->Execute();

    EXPECT_EQ(accept, QString::fromUtf8("Сохранить"));
    EXPECT_EQ(reject, QString::fromUtf8("Отмена"));
    EXPECT_EQ(title, QString::fromUtf8("Сохранить как"));
}

class ProgramText : public ::testing::TestWithParam<FormText> {};

TEST_P(ProgramText, StaysUntranslated)
{
    TForm1 form;
    EXPECT_EQ(GetParam().actual(form), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(RussianDesktop, ProgramText, ::testing::ValuesIn(FormTexts()),
                         [](const auto& Text) { return std::string(Text.param.name); });

} // namespace

// The locale comes from the environment before the application object reads
// it, whatever the shell that runs the test says.
int main(int argc, char* argv[])
{
#ifdef _WIN32
    // Windows takes the user's language from its own settings, not from the
    // environment: the locale Qt looks up its translations for is set here.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
#else
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        ::unsetenv(name);
    }
    ::setenv("LANG", "ru_RU.UTF-8", 1);
#endif
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
