#pragma once

#include <QWidget>

// The outline that follows the pointer while the view is being torn off: a
// frameless top-level window shaped to its border only, so what lies beneath
// stays visible and clickable.
class TearOffFrame : public QWidget {
    Q_OBJECT

public:
    explicit TearOffFrame(QWidget* Owner);

    void ShowAt(const QRect& Area);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
};
