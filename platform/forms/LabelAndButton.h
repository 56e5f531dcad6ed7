#pragma once

#include <QLabel>
#include <QPushButton>

// A label that sizes itself to its caption each time the caption or the font
// changes; it has no layout to do it for it.
class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)

public:
    explicit TLabel(QWidget* Owner = nullptr);

    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool Value);

    // Hides QLabel::setText on purpose: every caption change through a TLabel
    // resizes it.
    void setText(const QString& Caption);

protected:
    void changeEvent(QEvent* Event) override;

private:
    void FitToCaption();

    bool autoSize_ = true;
};

// A push button whose OnClick handler runs guarded: an error it raises waits
// until Qt has finished handling the click and then goes to the application's
// error box, rather than unwinding through Qt's button code, which is not built
// to be unwound.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* Owner = nullptr);

signals:
    void OnClick();

private:
    void Click();
};
