// The view as screen readers see it: an editable text with offsets, lines,
// the caret and the selection, and events for what changes.

#include "RichEditAccessible.h"

#include "DisplayText.h"
#include "RichEdit.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>
#include <unordered_map>

namespace {

// Offsets are counted in 64 bits, but Qt's accessibility takes int. Values outside the range are
// held at its ends: -1 becomes 0, and 3000000000 becomes 2147483647.
int ToInt(std::int64_t Offset)
{
    return static_cast<int>(std::clamp<std::int64_t>(Offset, 0, INT_MAX));
}

// The views alive and what each gives its accessible side. Touched on the GUI
// thread only, as the widgets are.
std::unordered_map<const QObject*, AccessibleView*>& RegisteredViews()
{
    static std::unordered_map<const QObject*, AccessibleView*> views;
    return views;
}

} // namespace

AccessibleViewRegistration::AccessibleViewRegistration(const TRichEdit& View,
                                                       AccessibleView& Parts)
    : view_(View)
{
    // Lets the factory, which is given just a QObject, find the parts behind it. The pointer is
    // not owned, so Parts must live as long as this registration.
    RegisteredViews()[&view_] = &Parts;
}

AccessibleViewRegistration::~AccessibleViewRegistration()
{
    // From here on the factory finds no entry for the view and makes no interface for it.
    RegisteredViews().erase(&view_);
}

// Gives the text as it is shown, with each CR LF turned into one line feed, so that a break counts
// as one character. For "ab", CR LF, "cd" the first round finds the break at 2, adds "ab" and a
// line feed and goes on at 4; the second finds none, adds "cd" and returns five characters.
QString AccessibleText(std::string_view Bytes)
{
    QString shown;
    std::size_t start = 0;
    for (;;) {
        const std::size_t brk = Bytes.find("\r\n", start);
        // Without a further break brk is npos, and substr cuts the huge length down to what is
        // left. A text ending in a break leaves an empty piece here, which adds nothing.
        shown += DisplayText(Bytes.substr(start, brk - start)).Text();
        if (brk == std::string_view::npos) {
            return shown;
        }
        shown += QLatin1Char('\n');
        start = brk + 2;
    }
}

// Answers a screen reader's questions about one view. Qt speaks in character offsets over the
// whole text and the editor in TextPos, so requests are translated through Offsets on the way in
// and out. Changes go through the editor, as typed text does, not straight to the store.
class RichEditAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
public:
    RichEditAccessible(TRichEdit* View, AccessibleView& Parts)
        : QAccessibleWidget(View, QAccessible::EditableText), parts_(Parts)
    {
    }

    void* interface_cast(QAccessible::InterfaceType Type) override
    {
        // The casts matter: with several base classes each interface lies at its own address
        // within the object, and a void pointer to the object itself would be misread by Qt.
        if (Type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (Type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(Type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text Kind) const override
    {
        if (Kind == QAccessible::Value) {
            return text(0, characterCount());
        }
        return QAccessibleWidget::text(Kind);
    }

    // QAccessibleTextInterface
    void selection(int Index, int* Start, int* End) const override
    {
        *Start = *End = 0;
        // There is at most one selection, numbered 0. Another index, or no selection, leaves the
        // empty range 0 to 0 set above.
        if (Index == 0 && Text().HasSelection()) {
            *Start = ToInt(Offsets().OffsetOf(Text().SelectionStart()));
            *End = ToInt(Offsets().OffsetOf(Text().SelectionEnd()));
        }
    }
    int selectionCount() const override { return Text().HasSelection() ? 1 : 0; }
    // The view holds a single selection, so adding one replaces it.
    void addSelection(int Start, int End) override { setSelection(0, Start, End); }
    void removeSelection(int Index) override
    {
        if (Index == 0) {
            // Moving the caret to where it already is, without extending, collapses the selection.
            Editor().MoveCaret(Text().Caret(), false);
        }
    }
    void setSelection(int Index, int Start, int End) override
    {
        if (Index == 0) {
            Editor().Select(Offsets().PosAt(Start), Offsets().PosAt(End));
        }
    }
    int cursorPosition() const override { return ToInt(Offsets().OffsetOf(Text().Caret())); }
    void setCursorPosition(int Position) override
    {
        Editor().MoveCaret(Offsets().PosAt(Position), false);
    }
    QString text(int Start, int End) const override
    {
        if (End <= Start) {
            return {};
        }
        return AccessibleText(Text().TextBetween(Offsets().PosAt(Start), Offsets().PosAt(End)));
    }
    QString textBeforeOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* Start,
                             int* End) const override
    {
        int at = 0;
        int atEnd = 0;
        // Finds the unit around Offset, then asks for the one holding the character before its
        // start. With lines "ab" and "cd" and Offset 4, the line starts at 3; offset 2 is the end
        // of the first line, so the answer is "ab", 0 to 2.
        textAtOffset(Offset, Boundary, &at, &atEnd);
        if (at == 0) {
            *Start = *End = 0;
            return {};
        }
        return textAtOffset(at - 1, Boundary, Start, End);
    }
    QString textAfterOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* Start,
                            int* End) const override
    {
        int at = 0;
        int atEnd = 0;
        // With lines "ab" and "cd" and Offset 0, the line runs from 0 to 2 and next becomes 3, the
        // start of "cd". Offset 2 would still belong to "ab" and give the same line again.
        textAtOffset(Offset, Boundary, &at, &atEnd);
        // A line's range leaves out its break, which belongs to no line.
        const int next =
            Boundary == QAccessible::LineBoundary || Boundary == QAccessible::ParagraphBoundary
                ? atEnd + 1
                : atEnd;
        if (next >= characterCount() || atEnd == at) {
            *Start = *End = characterCount();
            return {};
        }
        return textAtOffset(next, Boundary, Start, End);
    }
    QString textAtOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* Start,
                         int* End) const override
    {
        const int count = characterCount();
        // The count itself is allowed: it is the place behind the last character, where the caret
        // may stand.
        Offset = std::clamp(Offset, 0, count);
        if (Boundary == QAccessible::NoBoundary) {
            *Start = 0;
            *End = count;
            return text(0, count);
        }
        // Units are looked for within the one line holding Offset, so a word or sentence never
        // runs across a break, and the cost depends on that line and not on the whole text.
        const TextPos at = Offsets().PosAt(Offset);
        const int lineStart = ToInt(Offsets().LineStart(at.line));
        const QString line = DisplayText(Text().Line(at.line)).Text();
        if (Boundary == QAccessible::LineBoundary || Boundary == QAccessible::ParagraphBoundary) {
            *Start = lineStart;
            *End = lineStart + static_cast<int>(line.size());
            return line;
        }
        // With lines "ab" and "cd", Offset 4 and words asked for, lineStart is 3 and inLine 1;
        // Around gives 0 to 2, reported as 3 to 5.
        const int inLine = std::min(Offset - lineStart, static_cast<int>(line.size()));
        const auto [from, to] = Around(line, inLine, Boundary);
        *Start = lineStart + from;
        *End = lineStart + to;
        return line.mid(from, to - from);
    }
    int characterCount() const override { return ToInt(Offsets().CharacterCount()); }
    QRect characterRect(int Offset) const override
    {
        const TextPos at = Offsets().PosAt(Offset);
        QRect rect = parts_.RectOf(at);
        if (rect.isEmpty()) {
            return {};
        }
        const QRect next = parts_.RectOf(Offsets().PosAt(Offset + 1));
        // A character reaches to the next one's left edge: edges at 10 and 18 give a width of 8.
        // If the next place is on another row or further left, the width ends up as 1, so the
        // rectangle is never empty.
        const int width = next.top() == rect.top() ? next.left() - rect.left() : 0;
        rect = QRect(rect.left() + 1, rect.top(), std::max(1, width), rect.height());
        return rect.translated(View().viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& Point) const override
    {
        // Qt gives the point in screen coordinates. A point outside the viewport gets -1, for no
        // character there.
        const QPoint local = View().viewport()->mapFromGlobal(Point);
        if (!View().viewport()->rect().contains(local)) {
            return -1;
        }
        return ToInt(Offsets().OffsetOf(parts_.HitTest(local)));
    }
    void scrollToSubstring(int Start, int /*End*/) override
    {
        parts_.ScrollTo(Offsets().PosAt(Start));
    }
    // Plain text has no attributes, so the whole text is reported as one run; End is raised to
    // Offset if that lies beyond the text.
    QString attributes(int Offset, int* Start, int* End) const override
    {
        *Start = 0;
        *End = std::max(Offset, characterCount());
        return {};
    }

    // QAccessibleEditableTextInterface
    void deleteText(int Start, int End) override { replaceText(Start, End, {}); }
    void insertText(int Offset, const QString& Inserted) override
    {
        // The range is empty, so nothing is removed and the text goes in at Offset.
        replaceText(Offset, Offset, Inserted);
    }
    void replaceText(int Start, int End, const QString& Replacement) override
    {
        // ReplaceSelection works on the current selection, so the range has to be selected first.
        // This moves the user's own selection.
        Editor().Select(Offsets().PosAt(Start), Offsets().PosAt(End));
        Editor().ReplaceSelection(Replacement.toUtf8().toStdString());
    }

private:
    // The word or sentence, or the character, of Line around At.
    static std::pair<int, int> Around(const QString& Line, int At,
                                      QAccessible::TextBoundaryType Boundary)
    {
        if (Line.isEmpty()) {
            return {0, 0};
        }
        // Any boundary other than a character or a sentence is treated as a word.
        const auto type = Boundary == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
                          : Boundary == QAccessible::SentenceBoundary
                              ? QTextBoundaryFinder::Sentence
                              : QTextBoundaryFinder::Word;
        QTextBoundaryFinder finder(type, Line);
        // At may stand behind the last character, where no unit begins, so it is drawn back onto
        // it. In "ab cd" a word asked for at 5 is looked up at 4, goes back to 3 and on to 5,
        // giving "cd". At 2 the space is itself a unit, 2 to 3.
        finder.setPosition(std::min(At, static_cast<int>(Line.size()) - 1));
        const int from = finder.isAtBoundary() ? static_cast<int>(finder.position())
                                               : static_cast<int>(finder.toPreviousBoundary());
        finder.setPosition(from);
        const auto to = finder.toNextBoundary();
        return {from, to < 0 ? static_cast<int>(Line.size()) : static_cast<int>(to)};
    }

    // The cast holds because the constructor takes nothing but a TRichEdit.
    TRichEdit& View() const { return *static_cast<TRichEdit*>(widget()); }
    const TextEditor& Text() const { return parts_.Text(); }
    TextEditor& Editor() { return parts_.Text(); }
    CharacterIndex& Offsets() const { return parts_.Offsets(); }

    AccessibleView& parts_;
};

QAccessibleInterface* CreateRichEditAccessible(const QString& ClassName, QObject* Object)
{
    // Qt asks with the object's own class name and then those of its base classes, so a class
    // derived from TRichEdit gets here too. Null means that this factory has nothing to offer.
    if (ClassName == QLatin1String(TRichEdit::staticMetaObject.className())) {
        auto* view = qobject_cast<TRichEdit*>(Object);
        const auto registered = RegisteredViews().find(view);
        if (view != nullptr && registered != RegisteredViews().end()) {
            return new RichEditAccessible(view, *registered->second);
        }
    }
    return nullptr;
}

AccessibleAnnouncer::AccessibleAnnouncer(TRichEdit& View, const TextEditor& Text)
    : view_(View), text_(Text), offsets_(Text)
{
}

void AccessibleAnnouncer::AboutToClear()
{
    // Lines must be announced as inserted before they are reported as removed with the rest.
    AnnounceAppends();
    clearedText_.clear();
    // The whole text is copied here, a cost worth paying only while a screen reader listens.
    if (QAccessible::isActive()) {
        clearedText_ = AccessibleText(text_.TextBetween({}, text_.End()));
    }
}

void AccessibleAnnouncer::TextReplaced()
{
    offsets_.ForgetFrom(LineNumber{0});
    // The selection went with the text, so AnnounceCaret has no end of it left to report.
    hadSelection_ = false;
    if (QAccessible::isActive() && !clearedText_.isEmpty()) {
        QAccessibleTextRemoveEvent removed(&view_, 0, clearedText_);
        removed.setCursorPosition(0);
        QAccessible::updateAccessibility(&removed);
    }
    clearedText_.clear();
}

// Runs once per listed entry: it only notes where the appends began.
void AccessibleAnnouncer::LinesAppended(TextPos From)
{
    if (!appendedFrom_) {
        appendedFrom_ = From;
        offsets_.ForgetFrom(From.line);
    }
}

void AccessibleAnnouncer::Refreshed()
{
    AnnounceAppends();
}

bool AccessibleAnnouncer::AnnounceAppends()
{
    if (!appendedFrom_) {
        return false;
    }
    // The note is emptied before any event goes out, so the same lines cannot be announced twice.
    // It is emptied without a listener too, so a screen reader started later is not told of old
    // appends.
    const TextPos from = *std::exchange(appendedFrom_, std::nullopt);
    if (!QAccessible::isActive()) {
        return false;
    }
    QAccessibleTextInsertEvent inserted(&view_, ToInt(offsets_.OffsetOf(from)),
                                        AccessibleText(text_.TextBetween(from, text_.End())));
    inserted.setCursorPosition(ToInt(offsets_.OffsetOf(text_.Caret())));
    QAccessible::updateAccessibility(&inserted);
    AnnounceCaret();
    return true;
}

void AccessibleAnnouncer::AboutToEdit()
{
    // The waiting range is read from the text itself, so it must go out before the edit changes
    // those bytes or their offsets.
    AnnounceAppends();
}

void AccessibleAnnouncer::TextEdited(const TextEditor::Edit& Change)
{
    // Must come before the lookups below, as offsets from the edited line on are out of date. The
    // start of the edit has the same offset before and after, since nothing ahead of it changed.
    offsets_.ForgetFrom(Change.from.line);
    if (!QAccessible::isActive()) {
        return;
    }
    const int at = ToInt(offsets_.OffsetOf(Change.from));
    const int caret = ToInt(offsets_.OffsetOf(text_.Caret()));
    const QString removed = AccessibleText(Change.removed);
    const QString inserted = AccessibleText(Change.inserted);
    // Typing over a selection is one update, not a removal and an insertion. If both texts are
    // empty, only the caret is announced.
    if (!removed.isEmpty() && !inserted.isEmpty()) {
        QAccessibleTextUpdateEvent updated(&view_, at, removed, inserted);
        updated.setCursorPosition(caret);
        QAccessible::updateAccessibility(&updated);
    } else if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(&view_, at, removed);
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    } else if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(&view_, at, inserted);
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    }
    AnnounceCaret();
}

void AccessibleAnnouncer::CaretMoved()
{
    // AnnounceAppends ends by announcing the caret, so it is done here only when nothing was
    // waiting.
    if (!AnnounceAppends() && QAccessible::isActive()) {
        AnnounceCaret();
    }
}

void AccessibleAnnouncer::AnnounceCaret()
{
    const int caret = ToInt(offsets_.OffsetOf(text_.Caret()));
    // hadSelection_ makes the loss of a selection heard once. After a selection from 3 to 7, a
    // caret moved to 9 sends the empty range 9 to 9 and clears the flag; the next plain move sends
    // only the cursor event.
    if (text_.HasSelection() || hadSelection_) {
        const int start =
            text_.HasSelection() ? ToInt(offsets_.OffsetOf(text_.SelectionStart())) : caret;
        const int end =
            text_.HasSelection() ? ToInt(offsets_.OffsetOf(text_.SelectionEnd())) : caret;
        QAccessibleTextSelectionEvent selection(&view_, start, end);
        selection.setCursorPosition(caret);
        QAccessible::updateAccessibility(&selection);
        hadSelection_ = text_.HasSelection();
    }
    QAccessibleTextCursorEvent moved(&view_, caret);
    QAccessible::updateAccessibility(&moved);
}
