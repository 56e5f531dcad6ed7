/*
 * Caption, font and AutoSize changes all end in FitToCaption; a button's clicked signal is
 * re-emitted as OnClick inside the application's RunHandler.
 */
#include "LabelAndButton.h"

#include "Application.h"

#include <QEvent>

TLabel::TLabel(QWidget* Owner) : QLabel(Owner) {}

void TLabel::setAutoSize(bool Value)
{
    autoSize_ = Value;
    // Switching off keeps the current size; switching on fits at once.
    FitToCaption();
}

void TLabel::setText(const QString& Caption)
{
    QLabel::setText(Caption);
    FitToCaption();
}

void TLabel::changeEvent(QEvent* Event)
{
    QLabel::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) {
        FitToCaption();
    }
}

void TLabel::FitToCaption()
{
    if (autoSize_) {
        resize(sizeHint());
    }
}

TButton::TButton(QWidget* Owner) : QPushButton(Owner)
{
    connect(this, &QAbstractButton::clicked, this, &TButton::Click);
}

void TButton::Click()
{
    // RunHandler needs the application object; without one, OnClick is emitted unguarded.
    if (Application == nullptr) {
        emit OnClick();
        return;
    }
    Application->RunHandler([this] { emit OnClick(); });
}
