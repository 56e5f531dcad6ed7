#include "NameOnlyIconProvider.h"

#include <QApplication>
#include <QDir>
#include <QStyle>

TNameOnlyIconProvider::TNameOnlyIconProvider()
    : home_(QDir::home().absolutePath()),
      fileLink_(QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon)),
      folderLink_(QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon)),
      homeFolder_(QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon))
{
}

// The same choice as Qt's widget provider once the platform theme has no icon
// of its own for the entry, which on X11 it never has; the theme is not asked,
// since a theme may read the file to choose.
QIcon TNameOnlyIconProvider::icon(const QFileInfo& Info) const
{
    if (Info.isRoot()) {
        return icon(Drive);
    }
    if (Info.isFile()) {
        return Info.isSymLink() ? fileLink_ : icon(File);
    }
    if (Info.isDir()) {
        if (Info.isSymLink()) {
            return folderLink_;
        }
        return Info.absoluteFilePath() == home_ ? homeFolder_ : icon(Folder);
    }
    // A device, a FIFO or a dangling link: the model shows the plain file icon.
    return {};
}

QString TNameOnlyIconProvider::type(const QFileInfo& Info) const
{
    if (!Info.isFile()) {
        // Qt names the drive, folders and links without opening anything; the
        // entry's kind is the one already looked up above (QFileInfo keeps it).
        return QFileIconProvider::type(Info);
    }
    const QMimeType byName = types_.mimeTypeForFile(Info.fileName(), QMimeDatabase::MatchExtension);
    return byName.comment().isEmpty() ? byName.name() : byName.comment();
}
