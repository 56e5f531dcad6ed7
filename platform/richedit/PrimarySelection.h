#pragma once

#include "TextEditor.h"

#include <QObject>
#include <memory>

class QMimeData;

// The view's selection as the primary selection, on platforms that have one
// (X11, Wayland with its primary-selection protocol): what a middle click
// elsewhere pastes.
class PrimarySelection final : public QObject {
public:
    explicit PrimarySelection(const TextEditor& Text) : text_(Text) {}

    // Offers the selection, if there is one. Nothing is copied here; the text
    // is made only when another program pastes it.
    void Offer();
    // What Offer hands to the clipboard.
    std::unique_ptr<QMimeData> SelectionData() const;

private:
    const TextEditor& text_;
};
