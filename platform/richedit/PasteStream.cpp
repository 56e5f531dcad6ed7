// The pasted bytes of a stretch of the text, a piece at a time.

#include "PasteStream.h"

#include <QString>
#include <algorithm>
#include <limits>
#include <new>
#include <unordered_set>

namespace {

// Every stream that reads a text, so that an edit can have them keep their
// bytes first. Streams live on the GUI thread only.
std::unordered_set<PasteStream*>& LiveStreams()
{
    static std::unordered_set<PasteStream*> streams;
    return streams;
}

bool IsContinuationByte(char Byte)
{
    // Continuation bytes have the top bits 10.
    return (static_cast<unsigned char>(Byte) & 0xC0U) == 0x80U;
}

// How many bytes the character that starts with Lead takes.
qsizetype CharacterLength(char Lead)
{
    const auto byte = static_cast<unsigned char>(Lead);
    if (byte >= 0xF0U) {
        return 4;
    }
    if (byte >= 0xE0U) {
        return 3;
    }
    if (byte >= 0xC0U) {
        return 2;
    }
    return 1;
}

} // namespace

// Distance counts two bytes for each line break, but the stream gives out a single LF, so one byte
// per break is taken off.
PasteStream::PasteStream(const TextEditor& Text, TextPos From, TextPos To)
    : text_(&Text), from_(From), to_(To), nextLine_(From.line), linesDone_(false),
      linesLeftHint_(Text.Store().Distance(From, To) - (To.line - From.line))
{
    LiveStreams().insert(this);
}

PasteStream::PasteStream(QByteArray Made) : setAside_(std::move(Made))
{
    LiveStreams().insert(this);
}

PasteStream::~PasteStream()
{
    LiveStreams().erase(this);
}

bool PasteStream::AtEnd() const
{
    return linesDone_ && setAsideAt_ >= setAside_.size();
}

std::uint64_t PasteStream::RemainingHint() const
{
    // Only a hint: replacing invalid bytes with U+FFFD can make the output longer than the source
    // bytes counted here.
    return linesLeftHint_ + static_cast<std::uint64_t>(setAside_.size() - setAsideAt_);
}

QByteArray PasteStream::Next(std::size_t MaxBytes)
{
    // The cap keeps the conversion to a signed size in range, since KeepRest asks for the largest
    // std::size_t.
    const auto limit = static_cast<qsizetype>(
        std::min<std::size_t>(MaxBytes, std::numeric_limits<qsizetype>::max() / 2));
    QByteArray out;
    out.reserve(static_cast<qsizetype>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(limit), RemainingHint() + 1)));
    // Bytes set aside come before the unread lines in the text, so they have to go out first.
    TakeSetAside(out, limit);
    if (out.size() < limit) {
        ReadLines(out, limit);
    }
    EndOnCharacter(out);
    return out;
}

void PasteStream::TakeSetAside(QByteArray& Out, qsizetype Limit)
{
    const qsizetype take = std::min(setAside_.size() - setAsideAt_, Limit - Out.size());
    Out.append(QByteArrayView(setAside_).sliced(setAsideAt_, take));
    setAsideAt_ += take;
    // Emptying the buffer once it is used up matters: Emit takes a non-empty one as a sign that
    // the piece is already full.
    if (setAsideAt_ >= setAside_.size()) {
        setAside_.clear();
        setAsideAt_ = 0;
    }
}

void PasteStream::Emit(QByteArrayView Piece, QByteArray& Out, qsizetype Limit)
{
    // Once something has overflowed, later pieces must queue behind it, even if they are short, to
    // keep the order.
    if (!setAside_.isEmpty()) {
        setAside_.append(Piece);
        return;
    }
    const qsizetype room = Limit - Out.size();
    if (Piece.size() <= room) {
        Out.append(Piece);
        return;
    }
    Out.append(Piece.first(room));
    setAside_ = Piece.sliced(room).toByteArray();
    setAsideAt_ = 0;
}

void PasteStream::ReadLines(QByteArray& Out, qsizetype Limit)
{
    if (linesDone_) {
        return;
    }
    bool sawLine = false;
    text_->Store().ReadLinesFrom(nextLine_, [&](LineNumber Line, std::string_view Bytes) {
        sawLine = true;
        // The end is cut before the start because both columns count from the start of the whole
        // line. For columns 3 to 8 of one line, 8 bytes are kept and then 3 dropped, leaving 5.
        if (Line == to_.line) {
            Bytes = Bytes.substr(0, to_.column.Get());
        }
        if (Line == from_.line) {
            Bytes.remove_prefix(std::min(from_.column.Get(), Bytes.size()));
        } else {
            // The break goes before each line but the first, so none follows the last one, and a
            // later call that resumes at nextLine_ still puts it in.
            Emit("\n", Out, Limit);
        }
        const QByteArrayView line(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
        // Valid lines are passed on without conversion; others go through QString, which replaces
        // what it cannot decode. EndOnCharacter relies on the result being valid.
        if (line.isValidUtf8()) {
            Emit(line, Out, Limit);
        } else {
            Emit(QString::fromUtf8(line).toUtf8(), Out, Limit);
        }
        const auto counted = static_cast<std::uint64_t>(Bytes.size()) + (Line == from_.line ? 0 : 1);
        // Counts source bytes, and never takes the unsigned hint below zero.
        linesLeftHint_ -= std::min(linesLeftHint_, counted);
        nextLine_ = Line + 1;
        linesDone_ = Line >= to_.line;
        return !linesDone_ && Out.size() < Limit && setAside_.isEmpty();
    });
    // With no line left to read, the stream must end here, or AtEnd would never become true.
    if (!sawLine) {
        linesDone_ = true;
    }
    if (linesDone_) {
        linesLeftHint_ = 0;
    }
}

// A piece cut at its limit may end inside a character: those bytes wait for
// the next piece (the bytes are valid UTF-8 by now, so the character's lead
// byte tells its length).
void PasteStream::EndOnCharacter(QByteArray& Out)
{
    if (Out.isEmpty() || AtEnd()) {
        return;
    }
    qsizetype lead = Out.size() - 1;
    // Steps back over at most three continuation bytes, as a UTF-8 character has no more than four
    // bytes.
    while (lead > 0 && Out.size() - lead < 4 && IsContinuationByte(Out[lead])) {
        --lead;
    }
    // If the cut character is all there is, it stays, so the piece is not emptied. Otherwise a
    // lead byte of 0xE2 with one byte behind it is incomplete, since it needs three, and both
    // bytes are held back.
    if (lead == 0 || lead + CharacterLength(Out[lead]) <= Out.size()) {
        return;
    }
    QByteArray rest = Out.sliced(lead);
    // The held-back bytes go in front of what is still set aside, because they come earlier in the
    // text.
    rest.append(QByteArrayView(setAside_).sliced(setAsideAt_));
    setAside_ = std::move(rest);
    setAsideAt_ = 0;
    Out.truncate(lead);
}

bool PasteStream::KeepRest()
{
    if (text_ == nullptr) {
        return true;
    }
    try {
        // Next takes the bytes already set aside first and then the unread lines, so its result
        // can replace the buffer.
        QByteArray rest = Next(std::numeric_limits<std::size_t>::max());
        setAside_ = std::move(rest);
        setAsideAt_ = 0;
    } catch (const std::bad_alloc&) {
        // Without memory for a copy the stream ends early and drops its bytes, rather than read a
        // text that is about to change; lost_ records this.
        setAside_.clear();
        setAsideAt_ = 0;
        linesDone_ = true;
        linesLeftHint_ = 0;
        text_ = nullptr;
        lost_ = true;
        return false;
    }
    linesDone_ = true;
    linesLeftHint_ = 0;
    // From here on the stream no longer depends on the editor.
    text_ = nullptr;
    return true;
}

bool PasteStream::KeepAllReading(const TextEditor& Text)
{
    bool keptAll = true;
    for (PasteStream* stream : LiveStreams()) {
        if (stream->text_ == &Text) {
            // KeepRest stands first so that one failure does not short-circuit the calls for the
            // remaining streams.
            keptAll = stream->KeepRest() && keptAll;
        }
    }
    return keptAll;
}
