#include "Dialogs.h"

#include "NameOnlyIconProvider.h"
#include "SystemDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QScreen>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// Where the system's dialog appears: centred across the monitor of the active
// window, its top a third of the free height down.
void PlaceOnActiveMonitor(QDialog& Dialog, QWidget* Owner)
{
    QWidget* anchor =
        QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : Owner;
    QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize size = Dialog.frameGeometry().size();
    Dialog.move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 3);
}

// The system's dialog needs the system's windows: on Qt's offscreen platform
// there are none, and Qt's own dialog stands in.
bool UsesSystemDialog()
{
    return HasSystemSaveDialog() && QGuiApplication::platformName() == QStringLiteral("windows");
}

} // namespace

TSaveDialog::TSaveDialog(QWidget* Owner) : QWidget(Owner)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

QStringList NameFiltersFrom(const QString& Filter)
{
    const QStringList parts = Filter.split('|');
    QStringList filters;
    for (qsizetype index = 0; index + 1 < parts.size(); index += 2) {
        filters << QStringLiteral("%1 (%2)").arg(parts[index], parts[index + 1]);
    }
    return filters;
}

bool TSaveDialog::Execute()
{
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (UsesSystemDialog()) {
        return ExecuteSystemDialog(owner);
    }
    return ExecuteQtDialog(owner);
}

bool TSaveDialog::ExecuteSystemDialog(QWidget* Owner)
{
    const std::uintptr_t window =
        Owner != nullptr ? static_cast<std::uintptr_t>(Owner->winId()) : 0;
    const std::optional<std::string> chosen = RunSystemSaveDialog(
        window, QFile::encodeName(fileName_).toStdString(), filter_.toLocal8Bit().toStdString());
    if (!chosen) {
        return false;
    }
    fileName_ = QFile::decodeName(QByteArray::fromStdString(*chosen));
    return true;
}

bool TSaveDialog::ExecuteQtDialog(QWidget* Owner)
{
    // Outlives the dialog, whose model only points to it.
    TNameOnlyIconProvider names;
    QFileDialog dialog(Owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    // The file model exists from here on, and the file list, the completer and
    // the sidebar all read it. So far Qt's own provider has seen only folders
    // (the one remembered from an earlier start, the sidebar's places), which
    // it names without opening them; the files of the remembered folder reach
    // the model later, through the event loop, and the name selected below is
    // looked up after this line: both with this provider.
    dialog.setIconProvider(&names);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = NameFiltersFrom(filter_);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    dialog.selectFile(fileName_);
    dialog.ensurePolished();
    PlaceOnActiveMonitor(dialog, Owner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    fileName_ = dialog.selectedFiles().constFirst();
    return true;
}
