#pragma once

#include "TextEditor.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

class QMimeData;

// The view's selection as the primary selection, on platforms that have one
// (X11, Wayland with its primary-selection protocol): what a middle click
// elsewhere pastes; and as the clipboard's text after Ctrl+C.
class PrimarySelection final : public QObject {
public:
    explicit PrimarySelection(const TextEditor& Text);
    ~PrimarySelection() override;

    // Offers the selection, if there is one. Nothing is copied here; the text
    // is made only when another program pastes it.
    void Offer();
    // Puts the selection on the clipboard (Ctrl+C), made as lazily as Offer
    // makes it; unlike the primary selection, what was copied stays what it
    // was through later edits (see KeepCopiedText).
    void Copy();
    // Called before an edit or a clear: the clipboard's text, while it is
    // still ours, is made now from the bytes that are about to change, so a
    // paste later still gets what was copied.
    void KeepCopiedText();
    // Called before an edit or a clear too: a paste that is still being
    // served a piece at a time makes the rest of its bytes now, so it receives
    // the text as it was when the paste began.
    void KeepPastesInProgress();
    // What Offer hands to the clipboard.
    std::unique_ptr<QMimeData> SelectionData() const;

    // How many times the text of an offer has been made, in this process: a
    // copy that costs nothing until a program pastes leaves it as it was.
    static std::uint64_t TextsMade();

private:
    const TextEditor& text_;
    QPointer<QMimeData> copied_;
};
