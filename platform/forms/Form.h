#pragma once

#include "SystemColors.h"

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <vector>

class QScrollBar;

// The form base: a top-level window whose controls are placed at fixed
// positions (no layouts), which scrolls its own contents in steps of 8 pixels
// whenever its client area is smaller than the extent of its visible controls.
// The properties carry the form description's values: Left and Top are the
// frame's screen position, Width and Height its outer size, frame included.
class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(Graphics::TColor Color READ Color WRITE setColor)
    Q_PROPERTY(bool OldCreateOrder READ OldCreateOrder WRITE setOldCreateOrder)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight READ TextHeight WRITE setTextHeight)

public:
    static constexpr int ScrollStep = 8;

    explicit TForm(QWidget* Owner = nullptr);
    ~TForm() override;

    int Left() const;
    void setLeft(int Value);
    int Top() const;
    void setTop(int Value);
    int Width() const { return frameGeometry().width(); }
    void setWidth(int Value);
    int Height() const { return frameGeometry().height(); }
    void setHeight(int Value);
    Graphics::TColor Color() const { return color_; }
    void setColor(Graphics::TColor Value);
    // Kept from the form description. Creation order has no meaning here, and
    // the resolution and text height the form was laid out at are not used to
    // rescale anything: Qt's high-DPI scaling keeps the proportions on other
    // screens.
    bool OldCreateOrder() const { return oldCreateOrder_; }
    void setOldCreateOrder(bool Value) { oldCreateOrder_ = Value; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    void setPixelsPerInch(int Value) { pixelsPerInch_ = Value; }
    int TextHeight() const { return textHeight_; }
    void setTextHeight(int Value) { textHeight_ = Value; }

    QScrollBar* HorzScrollBar() const { return horzScrollBar_; }
    QScrollBar* VertScrollBar() const { return vertScrollBar_; }
    // The right and bottom edges of the visible controls, unscrolled.
    QSize ControlsExtent() const;

    // A form first shown where it would stick out of its screen is moved into it.
    void setVisible(bool Visible) override;

public slots:
    // Recomputes the extent and the scroll bars; called on every resize, and
    // by the form when a control leaves it.
    void UpdateScrollRange();

protected:
    bool event(QEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    std::vector<QWidget*> Controls() const;
    QPoint ScrollOffset() const;
    void ScrollControlsBy(QPoint Delta);
    void OnScroll();
    void PlaceScrollBars(bool Horizontal, bool Vertical);
    void FitOuterSize();
    void FitOuterSizeToNewFrame();
    void KeepOnScreen();
    void FocusFirstControl();

    QScrollBar* horzScrollBar_ = nullptr;
    QScrollBar* vertScrollBar_ = nullptr;
    QPoint appliedOffset_;
    // The outer size asked for, fitted again once the frame is known.
    QSize outerSize_;
    bool frameFitted_ = false;
    bool shownOnce_ = false;
    Graphics::TColor color_ = Graphics::clBtnFace;
    bool oldCreateOrder_ = false;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
};
