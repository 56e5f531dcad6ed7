#include "FloatingWindow.h"

#include <QVBoxLayout>

FloatingWindow::FloatingWindow(QWidget* Owner, QWidget* Content)
    : QWidget(Owner,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // A window does not inherit font and palette by default; the view must
    // keep the look of the window it came from.
    setAttribute(Qt::WA_WindowPropagation);
    // Taking the content over keeps the same widget, and with it the text.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Content);
}

void FloatingWindow::PlaceClientArea(const QRect& Area)
{
    setGeometry(Area);
}

void FloatingWindow::SetCaption(const QString& Caption)
{
    // Given an empty title, the platform shows the application's name in its
    // place; a zero-width space is a title that shows as nothing.
    setWindowTitle(Caption.isEmpty() ? QString(QChar(0x200B)) : Caption);
}
