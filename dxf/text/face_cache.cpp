/*
 * Keeps resolved faces in one map under one mutex. Cached faces are not resolved again, so call
 * clear() after changing the font tables.
 */
#include "dxf/text/face_cache.h"

namespace pelmio::dxf {

// bigfont_file is left out because resolve_style does not read it either.
FaceCache::Key FaceCache::key_of(const StyleInfo& style) {
    // The extended font data tells faces apart only when there is no file.
    if (!style.font_file.empty()) return {style.font_file, std::string(), false, false};
    return {std::string(), style.family, style.italic, style.bold};
}

FontFace FaceCache::face_for_style(const StyleInfo& style, const FontManager& fonts) {
    const Key key = key_of(style);
    // Stays locked while the face is resolved, so threads that miss on the same style resolve it
    // once.
    std::lock_guard lock(mutex_);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    FontFace face = fonts.resolve_style(style);
    if (faces_.size() >= MAX_FACES) faces_.clear();
    faces_.emplace(key, face);
    return face;
}

bool FaceCache::contains(const StyleInfo& style) const {
    std::lock_guard lock(mutex_);
    return faces_.count(key_of(style)) != 0;
}

std::size_t FaceCache::size() const {
    std::lock_guard lock(mutex_);
    return faces_.size();
}

void FaceCache::clear() {
    std::lock_guard lock(mutex_);
    faces_.clear();
}

FaceCache& face_cache() {
    static FaceCache cache;
    return cache;
}

} // namespace pelmio::dxf
