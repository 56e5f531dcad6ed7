// Line layout for the current width and font, cached per line.

#include "LayoutCache.h"

#include "TextEditor.h"

#include <QTextLine>
#include <algorithm>

namespace {

// Enough layouts for several screens of a tall window; beyond that the cache
// starts afresh rather than keeping a layout per line of a huge listing.
constexpr std::size_t kLayoutCacheLimit = 1024;

} // namespace

LayoutCache::LayoutCache(const TextEditor& Text) : text_(Text) {}

void LayoutCache::Configure(const LayoutSettings& Settings)
{
    if (Settings != settings_) {
        settings_ = Settings;
        Forget();
    }
}

void LayoutCache::Forget()
{
    layouts_.clear();
    firstStale_ = kNoLine;
}

void LayoutCache::ForgetFrom(std::size_t First)
{
    firstStale_ = std::min(firstStale_, First);
}

void LayoutCache::DropStale()
{
    if (firstStale_ == kNoLine) {
        return;
    }
    std::erase_if(layouts_, [this](const auto& entry) { return entry.first >= firstStale_; });
    firstStale_ = kNoLine;
}

qreal LayoutCache::WrapWidth() const
{
    return std::max<qreal>(1, settings_.width - 2 * kTextMargin);
}

LineLayout& LayoutCache::Of(std::size_t Line)
{
    DropStale();
    if (const auto found = layouts_.find(Line); found != layouts_.end()) {
        return *found->second;
    }
    if (layouts_.size() >= kLayoutCacheLimit) {
        layouts_.clear();
    }
    auto entry = std::make_unique<LineLayout>(DisplayText(text_.Line(Line)));
    QTextLayout& layout = entry->layout;
    layout.setText(entry->display.Text());
    layout.setFont(settings_.font);
    QTextOption option;
    option.setWrapMode(settings_.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                          : QTextOption::NoWrap);
    const bool rightToLeft = settings_.rightToLeft;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    const qreal width = WrapWidth();
    int rows = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, rows * settings_.rowHeight));
        ++rows;
    }
    layout.endLayout();
    entry->rows = std::max(1, rows);
    if (!settings_.wordWrap) {
        widestLine_ = std::max(widestLine_, layout.maximumWidth());
    }
    LineLayout& laidOut = *entry;
    layouts_.emplace(Line, std::move(entry));
    return laidOut;
}

int LayoutCache::RowOf(const LineLayout& Layout, std::size_t Column)
{
    const QTextLine row = Layout.layout.lineForTextPosition(Layout.display.Utf16At(Column));
    return row.isValid() ? row.lineNumber() : Layout.rows - 1;
}
