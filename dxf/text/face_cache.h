#pragma once
// Resolving a style's face is the costly step of measuring text, so faces are
// cached per (font file, and the extended-data family and flags when the file
// is empty). The cache is bounded and simply emptied when full; one lock
// serialises it, because the opening worker measures text too.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "dxf/text/font_manager.h"

namespace pelmio::dxf {

class FaceCache {
public:
    static constexpr std::size_t MAX_FACES = 256;

    /// The face of `style`, resolved through `fonts` on a miss. A miss on a
    /// full cache empties it before the new face is stored.
    FontFace face_for_style(const StyleInfo& style, const FontManager& fonts = font_manager());
    /// Whether the face of `style` is cached.
    bool contains(const StyleInfo& style) const;
    std::size_t size() const;
    void clear();

private:
    using Key = std::tuple<std::string, std::string, bool, bool>;
    static Key key_of(const StyleInfo& style);

    mutable std::mutex mutex_;
    std::map<Key, FontFace> faces_;
};

/// The process-wide face cache.
FaceCache& face_cache();

} // namespace pelmio::dxf
