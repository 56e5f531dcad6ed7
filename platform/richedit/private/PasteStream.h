#pragma once

#include "TextEditor.h"

#include <QByteArray>
#include <QMimeData>
#include <cstddef>
#include <cstdint>
#include <memory>

// The bytes that a paste of a stretch of the view's text receives (UTF-8,
// lines broken by LF, bytes that are not UTF-8 replaced by U+FFFD), made a
// piece at a time straight from the text: a paste of gigabytes is served
// without ever holding its whole text.
//
// The text must keep its bytes while a stream reads it: the view calls
// KeepAllReading before every edit and clear, and each stream over that text
// then makes the rest of its bytes at once, as a copy of its own.
class PasteStream {
public:
    PasteStream(const TextEditor& Text, TextPos From, TextPos To);
    // Bytes that are already made whole: they are handed out as they are.
    explicit PasteStream(QByteArray Made);
    ~PasteStream();

    PasteStream(const PasteStream&) = delete;
    PasteStream& operator=(const PasteStream&) = delete;

    bool AtEnd() const;
    // The text changed before the rest could be kept (no memory for it): the
    // bytes still to come are lost, and a paste must not end as if whole.
    bool Lost() const { return lost_; }
    // The next bytes, at most MaxBytes of them and at least one character
    // unless the stream is at its end; a piece never ends inside a character,
    // so each one can be converted on its own.
    QByteArray Next(std::size_t MaxBytes);
    // About how many bytes are left (exact for text that is valid UTF-8).
    std::uint64_t RemainingHint() const;

    // Makes every byte still to come now, while the text still holds them.
    // Returns false when there was no memory for them: the stream then has
    // nothing left to give.
    bool KeepRest();
    // Calls KeepRest on every stream that reads Text; returns false when one
    // of them could not.
    static bool KeepAllReading(const TextEditor& Text);

private:
    // Appends what fits of Piece to Out (up to Limit bytes) and puts the rest
    // aside for the next piece.
    void Emit(QByteArrayView Piece, QByteArray& Out, qsizetype Limit);
    void TakeSetAside(QByteArray& Out, qsizetype Limit);
    void ReadLines(QByteArray& Out, qsizetype Limit);
    void EndOnCharacter(QByteArray& Out);

    const TextEditor* text_ = nullptr;
    TextPos from_, to_;
    LineNumber nextLine_;
    bool linesDone_ = true;
    // Made, not yet handed out: from setAsideAt_ on.
    QByteArray setAside_;
    qsizetype setAsideAt_ = 0;
    std::uint64_t linesLeftHint_ = 0;
    bool lost_ = false;
};

// Clipboard data whose text a paste can read as a stream.
class StreamedText : public QMimeData {
public:
    // What a paste receives now, as a stream; null when the data offers no
    // text any more.
    virtual std::unique_ptr<PasteStream> OpenPaste() const = 0;
};
