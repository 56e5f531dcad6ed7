// The view's text: the line list, keyboard editing and the clipboard.

#include "FileStream.h"
#include "RichEditImpl.h"
#include "SysUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <new>

namespace {

// What MaxLength 0 stands for: just under 4 GiB. It keeps every offset inside
// a chunk within 32 bits, and since a line takes at least its two-byte break,
// every line number within the scroll bar's int range.
constexpr std::uint64_t kDefaultCapacity = (std::uint64_t{1} << 32) - 4;
constexpr const char* kInsertionError = "RichEdit line insertion error";
constexpr std::string_view kLineBreak = "\r\n";

// Typed and pasted line breaks of any convention become the text's CR LF, so
// the size checked against the capacity is the size that goes in.
std::string WithCrLf(std::string_view Bytes)
{
    std::string normal;
    normal.reserve(Bytes.size());
    // "a\nb\r\nc\r" gives three breaks, one each after a, b and c.
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        if (Bytes[i] == '\r' || Bytes[i] == '\n') {
            normal.append(kLineBreak);
            // The LF of a CR LF pair is skipped, or the pair would count as two breaks.
            if (Bytes[i] == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            normal.push_back(Bytes[i]);
        }
    }
    return normal;
}

bool IsTypedText(const QKeyEvent& Event)
{
    const QString text = Event.text();
    const Qt::KeyboardModifiers modifiers = Event.modifiers();
    // Ctrl alone marks a shortcut, but Ctrl with Alt is let through because Windows reports AltGr
    // that way, and many layouts type characters with it.
    if (text.isEmpty() ||
        (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier))) {
        return false;
    }
    // A single control character, such as that of Tab or Esc, rules out the whole event.
    for (const QChar character : text) {
        if (character.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

} // namespace

void TRichEdit::Strings::Clear()
{
    view_.ClearText();
}

void TRichEdit::Strings::Add(std::string_view Line)
{
    view_.AppendLine(Line);
}

// A last line without text is where the next line will go, not a line yet.
std::size_t TRichEdit::Strings::Count() const
{
    const LineStore& store = view_.store;
    const std::size_t lines = store.LineCount();
    // Lines "a" and "" count as 1, and a store with just an empty line as 0, while a last line
    // that has text but no break after it does count.
    return store.Line(lines - 1).empty() ? lines - 1 : lines;
}

void TRichEdit::Strings::SaveToFile(const std::string& FileName) const
{
    TFileStream file(FileName);
    // Written piece by piece, so that saving a huge text does not first need a joined copy of it.
    view_.store.ForEachPiece([&file](std::string_view Piece) { file.Write(Piece); });
    file.Close();
}

// The limit is in bytes, line breaks included, to match what the store counts. Zero or a negative
// maxLength selects the default.
std::uint64_t TRichEdit::Impl::Capacity() const
{
    return maxLength > 0 ? static_cast<std::uint64_t>(maxLength) : kDefaultCapacity;
}

void TRichEdit::Impl::ClearText()
{
    store.Clear();
    // Caret, anchor and top line may all point at lines that no longer exist, so they go back to
    // the start before anything is laid out again.
    caret = anchor = TextPos{};
    stickyX.reset();
    ForgetLayouts();
    topLine = 0;
    topRow = 0;
    widestLine = 0;
    UpdateCaption();
    ScheduleRefresh();
}

// Runs once per listed entry, so it only stores the line and notes what the
// next refresh has to do.
void TRichEdit::Impl::AppendLine(std::string_view Line)
{
    // The break counts too: a line of 5 bytes needs 7. Checked first, so a refused line leaves
    // text and caret as they were.
    if (store.ByteCount() + Line.size() + kLineBreak.size() > Capacity()) {
        throw EOutOfResources(kInsertionError);
    }
    // Taken before the append, because what is now the last line may itself receive the new text
    // and its layout then goes stale as well.
    const std::size_t changedLine = store.LineCount() - 1;
    try {
        store.AppendLine(Line);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(kInsertionError);
    }
    caret = anchor = store.End();
    stickyX.reset();
    // Several appends may come between two refreshes; the smallest line number covers them all.
    firstStaleLine = std::min(firstStaleLine, changedLine);
    revealCaret = true;
    ScheduleRefresh();
}

// The common path for typing, pasting and deleting: an empty selection makes it a plain insertion,
// and empty Bytes a plain deletion.
void TRichEdit::Impl::ReplaceSelection(std::string_view Bytes)
{
    const std::string inserted = WithCrLf(Bytes);
    const TextPos from = SelectionStart();
    const TextPos to = SelectionEnd();
    // What the selection frees is counted first: 100 bytes with 20 selected and 30 coming in make
    // 110. If that is too much, the text and the selection stay untouched.
    if (store.ByteCount() - store.Distance(from, to) + inserted.size() > Capacity()) {
        QApplication::beep();
        return;
    }
    try {
        if (from != to) {
            store.Erase(from, to);
        }
        caret = inserted.empty() ? from : store.Insert(from, inserted);
    } catch (const std::bad_alloc&) {
        QApplication::beep();
        // Memory may run out after the text has already changed, so the caret goes to the start of
        // the change, or to the end of the text if that comes earlier.
        caret = std::min(from, store.End());
    }
    anchor = caret;
    Edited();
}

void TRichEdit::Impl::EraseSelection()
{
    // Without this check, Backspace at the very start of the text would still drop every layout
    // and refresh.
    if (HasSelection()) {
        ReplaceSelection({});
    }
}

void TRichEdit::Impl::Edited()
{
    // An edit can add or remove lines and so renumber those after it, which makes cached layouts
    // unusable by line number. Unlike AppendLine, this refreshes at once, so a key press shows
    // without waiting for the timer.
    ForgetLayouts();
    stickyX.reset();
    revealCaret = true;
    RefreshNow();
    RestartBlink();
}

TextPos TRichEdit::Impl::PreviousPos(TextPos At)
{
    if (At.column > 0) {
        return {At.line, DisplayText(store.Line(At.line)).PreviousColumn(At.column)};
    }
    if (At.line > 0) {
        return {At.line - 1, store.Line(At.line - 1).size()};
    }
    return At;
}

TextPos TRichEdit::Impl::NextPos(TextPos At)
{
    const std::string_view line = store.Line(At.line);
    if (At.column < line.size()) {
        // Columns count bytes, and a UTF-8 character may take several, so the step is left to
        // DisplayText instead of adding 1.
        return {At.line, DisplayText(line).NextColumn(At.column)};
    }
    if (At.line + 1 < store.LineCount()) {
        return {At.line + 1, 0};
    }
    return At;
}

void TRichEdit::Impl::MoveCaret(TextPos To, bool Extend)
{
    caret = To;
    // With Extend the anchor stays put, and the selection is whatever lies between it and the
    // caret. stickyX is left to the callers, since vertical moves need it to survive.
    if (!Extend) {
        anchor = caret;
    }
    revealCaret = true;
    RefreshNow();
    RestartBlink();
}

void TRichEdit::Impl::CopySelection() const
{
    if (!HasSelection()) {
        return;
    }
    QString text = QString::fromUtf8(store.Text(SelectionStart(), SelectionEnd()));
    // Other programs get plain LF breaks; pasting back in turns them into CR LF again through
    // WithCrLf.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QApplication::clipboard()->setText(text);
}

void TRichEdit::Impl::Paste()
{
    const QString text = QApplication::clipboard()->text();
    // An empty string passed on to ReplaceSelection would delete the selection, so a clipboard
    // without text is ignored.
    if (!text.isEmpty()) {
        ReplaceSelection(text.toUtf8().toStdString());
    }
}

bool TRichEdit::Impl::HandleKey(QKeyEvent* Event)
{
    if (Event->matches(QKeySequence::SelectAll)) {
        // The anchor is set directly and the move extends from it, which selects from the first
        // position to the last.
        anchor = TextPos{};
        MoveCaret(store.End(), true);
        return true;
    }
    if (Event->matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    if (Event->matches(QKeySequence::Cut)) {
        CopySelection();
        EraseSelection();
        return true;
    }
    if (Event->matches(QKeySequence::Paste)) {
        Paste();
        return true;
    }
    return HandleMovementKey(Event) || HandleEditingKey(Event);
}

bool TRichEdit::Impl::HandleMovementKey(QKeyEvent* Event)
{
    const bool extend = Event->modifiers().testFlag(Qt::ShiftModifier);
    const bool wholeText = Event->modifiers().testFlag(Qt::ControlModifier);
    // A page leaves one row of overlap: 9 rows in a view of 10, and never less than 1.
    const int page = std::max(1, VisibleRows() - 1);
    bool vertical = false;
    TextPos target;
    switch (Event->key()) {
    case Qt::Key_Left:
        // With a selection and no Shift, the arrow only collapses it to its near end and takes no
        // further step.
        target = !extend && HasSelection() ? SelectionStart() : PreviousPos(caret);
        break;
    case Qt::Key_Right:
        target = !extend && HasSelection() ? SelectionEnd() : NextPos(caret);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool up = Event->key() == Qt::Key_Up || Event->key() == Qt::Key_PageUp;
        const bool paging = Event->key() == Qt::Key_PageUp || Event->key() == Qt::Key_PageDown;
        target = MoveRows(caret, (up ? -1 : 1) * (paging ? page : 1));
        vertical = true;
        break;
    }
    case Qt::Key_Home:
        target = wholeText ? TextPos{} : TextPos{caret.line, 0};
        break;
    case Qt::Key_End:
        target = wholeText ? store.End() : TextPos{caret.line, store.Line(caret.line).size()};
        break;
    default:
        return false;
    }
    if (!vertical) {
        // The next vertical move then measures its x afresh from where this key puts the caret.
        stickyX.reset();
    }
    MoveCaret(target, extend);
    return true;
}

bool TRichEdit::Impl::HandleEditingKey(QKeyEvent* Event)
{
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ReplaceSelection(kLineBreak);
        return true;
    case Qt::Key_Backspace:
        if (!HasSelection()) {
            // Selects the one character or line break before the caret and erases it like any
            // selection; Delete does the same forwards.
            anchor = PreviousPos(caret);
        }
        EraseSelection();
        return true;
    case Qt::Key_Delete:
        if (!HasSelection()) {
            anchor = NextPos(caret);
        }
        EraseSelection();
        return true;
    default:
        break;
    }
    if (!IsTypedText(*Event)) {
        return false;
    }
    ReplaceSelection(Event->text().toUtf8().toStdString());
    return true;
}
