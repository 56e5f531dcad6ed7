// Line layout for the current width and font, cached per line.

#include "LayoutCache.h"

#include "TextEditor.h"

#include <algorithm>

namespace {

// Enough layouts for several screens of a tall window; beyond that the cache
// starts afresh rather than keeping a layout per line of a huge listing. The
// weight, in characters, keeps a few screens of very long lines.
constexpr std::size_t kLayoutCacheLimit = 1024;
constexpr std::size_t kLayoutCacheWeight = std::size_t{8} << 20;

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
    weight_ = 0;
    firstStale_ = kNoLine;
}

void LayoutCache::ForgetFrom(LineNumber First)
{
    firstStale_ = std::min(firstStale_, First.Get());
}

void LayoutCache::DropStale()
{
    if (firstStale_ == kNoLine) {
        return;
    }
    std::erase_if(layouts_, [this](const auto& entry) {
        if (entry.first < firstStale_) {
            return false;
        }
        weight_ -= entry.second->Weight();
        return true;
    });
    firstStale_ = kNoLine;
}

LineLayout& LayoutCache::Of(LineNumber Line)
{
    DropStale();
    if (const auto found = layouts_.find(Line.Get()); found != layouts_.end()) {
        return *found->second;
    }
    auto entry = std::make_unique<LineLayout>(text_.Line(Line), settings_);
    if (layouts_.size() >= kLayoutCacheLimit || weight_ + entry->Weight() > kLayoutCacheWeight) {
        layouts_.clear();
        weight_ = 0;
    }
    weight_ += entry->Weight();
    widestLine_ = std::max(widestLine_, entry->NaturalWidth());
    LineLayout& laidOut = *entry;
    layouts_.emplace(Line.Get(), std::move(entry));
    return laidOut;
}
