// The view's selection, offered as the primary selection.

#include "PrimarySelection.h"

#include "TextInput.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <new>
#include <optional>

namespace {

std::atomic<std::uint64_t> gTextsMade{0};

// The bytes between two places as another program gets them: UTF-8, lines
// broken by LF. Made line by line straight into the one array that is handed
// over, so a paste of gigabytes holds the text once, not as a copy and then a
// UTF-16 string and then its UTF-8 bytes; a line that is not valid UTF-8 has
// its bad bytes replaced (U+FFFD) as a QString would.
QByteArray PastedBytes(const TextEditor& Text, TextPos From, TextPos To)
{
    ++gTextsMade;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(Text.Store().Distance(From, To)));
    Text.Store().ReadLinesFrom(From.line, [&](LineNumber Line, std::string_view Bytes) {
        if (Line > To.line) {
            return false;
        }
        if (Line == To.line) {
            Bytes = Bytes.substr(0, To.column.Get());
        }
        if (Line == From.line) {
            Bytes.remove_prefix(std::min(From.column.Get(), Bytes.size()));
        } else {
            bytes.append('\n');
        }
        const QByteArrayView line(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
        if (line.isValidUtf8()) {
            bytes.append(line);
        } else {
            bytes.append(QString::fromUtf8(line).toUtf8());
        }
        return Line < To.line;
    });
    return bytes;
}

// The selection as it stood when offered, its text made only when another
// program asks for it: the view may hold hundreds of megabytes, and Shift+Down
// after a select-all must not copy them at every key.
//
// Like the text widgets that copy their selection when they offer it, it goes
// on giving what was selected then, even once the selection is collapsed or
// lines are appended: appends only add behind the end, so the range still
// holds the same bytes. An edit or a clear may have put other bytes under the
// range. As the primary selection, which changes with every selection, it then
// offers nothing, as once the view is gone; keeping a copy at every edit would
// cost what this saves. As the clipboard's text after Ctrl+C it is kept
// (Keep) just before the first such edit, since a user expects the clipboard
// to hold what was copied until the next copy.
class OfferedSelection final : public QMimeData {
public:
    OfferedSelection(const TextEditor& Text, const QObject& Owner)
        : text_(Text), owner_(&Owner), from_(Text.SelectionStart()), to_(Text.SelectionEnd()),
          revision_(Text.Revision())
    {
    }

    // Both names of plain text: given only the first, Qt's Wayland clipboard
    // adds the second itself, by copying the text at once.
    QStringList formats() const override
    {
        if (!kept_ && !StillThere()) {
            return {};
        }
        return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
    }

    bool hasFormat(const QString& Format) const override { return formats().contains(Format); }

protected:
    QVariant retrieveData(const QString& Format, QMetaType /*Type*/) const override
    {
        if (!hasFormat(Format)) {
            return {};
        }
        if (kept_) {
            return *kept_;
        }
        return PastedBytes(text_, from_, to_);
    }

public:
    // Makes the text now, while the bytes are still those that were selected.
    void Keep()
    {
        if (kept_ || !StillThere()) {
            return;
        }
        try {
            kept_ = PastedBytes(text_, from_, to_);
        } catch (const std::bad_alloc&) {
            // No room for the copy: from the edit on it offers nothing, as
            // the primary selection does, and the edit goes ahead.
        }
    }

private:
    // Checks the owner first: without it the text is gone too.
    bool StillThere() const { return !owner_.isNull() && text_.Revision() == revision_; }

    const TextEditor& text_;
    QPointer<const QObject> owner_;
    TextPos from_, to_;
    std::uint64_t revision_;
    std::optional<QByteArray> kept_;
};

} // namespace

void PrimarySelection::Offer()
{
    if (!text_.HasSelection()) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        // The clipboard takes the data over.
        clipboard->setMimeData(SelectionData().release(), QClipboard::Selection);
    }
}

void PrimarySelection::Copy()
{
    if (!text_.HasSelection()) {
        return;
    }
    auto data = std::make_unique<OfferedSelection>(text_, *this);
    copied_ = data.get();
    // The clipboard takes the data over, and deletes it when it is replaced.
    QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
}

void PrimarySelection::KeepCopiedText()
{
    if (copied_.isNull()) {
        return;
    }
    // Another program's copy, or another view's, has replaced ours: nothing
    // of this text is on the clipboard any more.
    if (QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) != copied_.data()) {
        copied_.clear();
        return;
    }
    static_cast<OfferedSelection*>(copied_.data())->Keep();
    copied_.clear();
}

std::unique_ptr<QMimeData> PrimarySelection::SelectionData() const
{
    return std::make_unique<OfferedSelection>(text_, *this);
}

std::uint64_t PrimarySelection::TextsMade()
{
    return gTextsMade.load();
}
