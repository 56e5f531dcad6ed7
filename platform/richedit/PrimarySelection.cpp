// The view's selection, offered as the primary selection.

#include "PrimarySelection.h"

#include "TextInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringList>

namespace {

// The selection as it stood when offered, its text made only when another
// program asks for it: the view may hold hundreds of megabytes, and Shift+Down
// after a select-all must not copy them at every key.
//
// Like the text widgets that copy their selection when they offer it, it goes
// on giving what was selected then, even once the selection is collapsed or
// lines are appended: appends only add behind the end, so the range still
// holds the same bytes. An edit or a clear may have put other bytes under the
// range, and keeping a copy at every edit would cost what this saves; from
// then on, as once the view is gone, it offers nothing. Any later selection is
// offered anew.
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
        if (!StillThere()) {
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
        return TextInput::ClipboardText(text_.TextBetween(from_, to_));
    }

private:
    // Checks the owner first: without it the text is gone too.
    bool StillThere() const { return !owner_.isNull() && text_.Revision() == revision_; }

    const TextEditor& text_;
    QPointer<const QObject> owner_;
    TextPos from_, to_;
    std::uint64_t revision_;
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

std::unique_ptr<QMimeData> PrimarySelection::SelectionData() const
{
    return std::make_unique<OfferedSelection>(text_, *this);
}
