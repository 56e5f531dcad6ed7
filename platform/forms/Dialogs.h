#pragma once

#include <QString>
#include <QWidget>

// The save dialog, placed on a form like a control but never shown there: a
// hidden child that owns nothing but its settings and opens a modal file
// dialog on Execute(). The dialog is Qt's own (not the desktop's), so it looks
// the same everywhere and tests can drive it.
class TSaveDialog : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(QString Filter READ Filter WRITE setFilter)

public:
    explicit TSaveDialog(QWidget* Owner = nullptr);

    // Runs the dialog modally over the owner's window. OK stores the chosen
    // full path in FileName and returns true; Cancel leaves it as it was. An
    // existing file is taken without a question, and no extension is added.
    bool Execute();

    QString FileName() const { return fileName_; }
    void setFileName(const QString& Value) { fileName_ = Value; }
    // "description|pattern|description|pattern...": each pair is one entry of
    // the file-type list, shown by its description.
    QString Filter() const { return filter_; }
    void setFilter(const QString& Value) { filter_ = Value; }

private:
    QString fileName_;
    QString filter_;
};

// Qt's name filters for a "description|pattern|..." filter: "txt (*.txt)".
QStringList NameFiltersFrom(const QString& Filter);
