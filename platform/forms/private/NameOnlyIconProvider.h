#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>

// Icons and type names for the save dialog's file model, told from what a
// directory entry is and from its name, never from its content. Qt's own
// provider reads the first bytes of every file the dialog, its completer or
// its sidebar lists to tell its type, on the GUI thread: a file whose read
// never returns (/proc/kmsg) froze the program for good, and a folder on a
// slow mount stalled it. Here a file's type comes from its extension alone,
// its icon from whether it is a file, a folder, a link or the drive; the
// entries themselves are only looked up (stat), never opened.
class TNameOnlyIconProvider : public QFileIconProvider {
public:
    TNameOnlyIconProvider();

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& Info) const override;
    QString type(const QFileInfo& Info) const override;

private:
    QMimeDatabase types_;
    QString home_;
    QIcon fileLink_;
    QIcon folderLink_;
    QIcon homeFolder_;
};
