#pragma once

#include <QString>
#include <QWidget>

// The save dialog, placed on a form like a control but never shown there: a
// hidden child that owns nothing but its settings and opens a modal file
// dialog on Execute(). On Windows the dialog is the system's own; elsewhere,
// and on a platform plugin other than Windows' own (the tests' offscreen one),
// it is Qt's, which looks the same on every desktop and never opens a file.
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
    bool ExecuteSystemDialog(QWidget* Owner);
    bool ExecuteQtDialog(QWidget* Owner);

    QString fileName_;
    QString filter_;
};

// Qt's name filters for a "description|pattern|..." filter: "txt (*.txt)".
QStringList NameFiltersFrom(const QString& Filter);
