// The view's selection, offered as the primary selection.

#include "PrimarySelection.h"

#include "PasteStream.h"
#include "TextInput.h"
#include "XcbSelectionServer.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <limits>
#include <new>
#include <optional>

namespace {

std::atomic<std::uint64_t> gTextsMade{0};

// The bytes between two places as another program gets them, made whole
// (see PasteStream): a paste through Qt's clipboard (on platforms other than
// X11, and a Keep) takes the text as one array.
QByteArray PastedBytes(const TextEditor& Text, TextPos From, TextPos To)
{
    ++gTextsMade;
    return PasteStream(Text, From, To).Next(std::numeric_limits<std::size_t>::max());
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
class OfferedSelection final : public StreamedText {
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
    // A paste read a piece at a time: the text is made as the pasting program
    // takes it (XcbSelectionServer).
    std::unique_ptr<PasteStream> OpenPaste() const override
    {
        if (kept_) {
            return std::make_unique<PasteStream>(*kept_);
        }
        if (!StillThere()) {
            return nullptr;
        }
        ++gTextsMade;
        return std::make_unique<PasteStream>(text_, from_, to_);
    }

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

PrimarySelection::PrimarySelection(const TextEditor& Text) : text_(Text)
{
    XcbSelectionServer::InstallOnce();
}

PrimarySelection::~PrimarySelection()
{
    // A paste still being served keeps what it was given, as if made whole
    // when it began.
    KeepPastesInProgress();
}

void PrimarySelection::KeepPastesInProgress()
{
    PasteStream::KeepAllReading(text_);
}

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
