#pragma once

#include <QWidget>

// The small sizeable tool window that a torn-off view lives in: kept above its
// owner, without a taskbar entry, its client area filled by the view. Closing
// it only hides it; the view inside goes on working unseen.
class FloatingWindow : public QWidget {
    Q_OBJECT

public:
    FloatingWindow(QWidget* Owner, QWidget* Content);

    // An empty caption stays empty rather than showing the application's name.
    void SetCaption(const QString& Caption);

    // Places the window so that its client area covers Area (global).
    void PlaceClientArea(const QRect& Area);
};
