#pragma once

#include "LineList.h"
#include "SystemColors.h"

#include <QAbstractScrollArea>
#include <memory>

// The listing view: an editable plain-text view over a compact line store of
// its own, built to take millions of appended lines while staying live.
// The properties below are those the form description (Unit1.ui) sets, under
// the names it uses.
class TRichEdit : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(int MaxLength READ MaxLength WRITE setMaxLength)
    Q_PROPERTY(bool PlainText READ PlainText WRITE setPlainText)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE setHideSelection)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE setWordWrap)
    Q_PROPERTY(TScrollStyle ScrollBars READ ScrollBars WRITE setScrollBars)
    Q_PROPERTY(TBiDiMode BiDiMode READ BiDiMode WRITE setBiDiMode)
    Q_PROPERTY(TBevelCut BevelInner READ BevelInner WRITE setBevelInner)
    Q_PROPERTY(TBevelCut BevelOuter READ BevelOuter WRITE setBevelOuter)
    Q_PROPERTY(TBevelKind BevelKind READ BevelKind WRITE setBevelKind)
    Q_PROPERTY(TDragKind DragKind READ DragKind WRITE setDragKind)
    Q_PROPERTY(TDragMode DragMode READ DragMode WRITE setDragMode)
    Q_PROPERTY(TCursor Cursor READ Cursor WRITE setCursor)
    Q_PROPERTY(Graphics::TColor Color READ Color WRITE setColor)

public:
    enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
    enum TBiDiMode { bdLeftToRight, bdRightToLeft };
    enum TBevelCut { bvNone, bvLowered, bvRaised };
    enum TBevelKind { bkNone, bkTile, bkSoft, bkFlat };
    enum TDragKind { dkDrag, dkDock };
    enum TDragMode { dmManual, dmAutomatic };
    enum TCursor { crDefault, crDrag };
    Q_ENUM(TScrollStyle)
    Q_ENUM(TBiDiMode)
    Q_ENUM(TBevelCut)
    Q_ENUM(TBevelKind)
    Q_ENUM(TDragKind)
    Q_ENUM(TDragMode)
    Q_ENUM(TCursor)

    explicit TRichEdit(QWidget* parent = nullptr);
    ~TRichEdit() override;

    // The view's line list: appending to it is appending to what is on screen.
    TStrings& Lines();

    int MaxLength() const;
    void setMaxLength(int Value);
    bool PlainText() const;
    void setPlainText(bool Value);
    bool HideSelection() const;
    void setHideSelection(bool Value);
    bool WordWrap() const;
    void setWordWrap(bool Value);
    TScrollStyle ScrollBars() const;
    void setScrollBars(TScrollStyle Value);
    TBiDiMode BiDiMode() const;
    void setBiDiMode(TBiDiMode Value);
    TBevelCut BevelInner() const;
    void setBevelInner(TBevelCut Value);
    TBevelCut BevelOuter() const;
    void setBevelOuter(TBevelCut Value);
    TBevelKind BevelKind() const;
    void setBevelKind(TBevelKind Value);
    TDragKind DragKind() const;
    void setDragKind(TDragKind Value);
    TDragMode DragMode() const;
    void setDragMode(TDragMode Value);
    TCursor Cursor() const;
    void setCursor(TCursor Value);
    Graphics::TColor Color() const;
    void setColor(Graphics::TColor Value);

    // Whether the view has been torn off into its floating window.
    bool IsFloating() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;

signals:
    // Emitted once the view has left its parent for its floating window.
    void TornOff();

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void inputMethodEvent(QInputMethodEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void timerEvent(QTimerEvent* Event) override;

private:
    class Strings;
    struct Impl;
    std::unique_ptr<Impl> d_;
};
