#pragma once
// The pixels shown for attached images: each file decoded once, reduced to
// at most MAX_DISPLAY_PIXELS, kept as a read-only RGBA array in one
// process-wide cache of CACHE_MAX_BYTES, least recently used dropped first;
// plus the variants with an IMAGE's contrast, fade, brightness and
// transparency. Worker threads and the window thread share it: one lock
// guards the cache, decoding and adjusting run outside it, and the arrays
// are never written after they are made, so threads share them as they are.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

inline constexpr std::int64_t MAX_DISPLAY_PIXELS = 8'000'000;
inline constexpr std::int64_t MAX_SOURCE_PIXELS = 250'000'000;
inline constexpr std::size_t CACHE_MAX_BYTES = 402'653'184;
/// A JPEG of more source pixels is first shown as a preview (see display_image_for_canvas).
inline constexpr std::int64_t PREVIEW_ABOVE_PIXELS = 4'000'000;
/// The reduction of a preview is the largest of 1/8, 1/4 and 1/2 that keeps at least this many pixels.
inline constexpr std::int64_t PREVIEW_MIN_PIXELS = 250'000;
/// Ends the cache key of a preview's pixels.
inline constexpr const char* PREVIEW_KEY_MARK = "|preview";

/// Pixels ready to show: rows × cols × 4 bytes (R, G, B, A), first row at
/// the top of the picture.
struct DisplayImage {
    std::shared_ptr<const std::vector<std::uint8_t>> array;
    int rows = 0;
    int cols = 0;
    /// Source pixels per display pixel (1 when not reduced).
    double kx = 1.0;
    double ky = 1.0;
    /// The cache key the pixels were made under.
    std::string key;
    std::size_t nbytes = 0;
    /// A reduced preview shown until the full pixels are decoded.
    bool preview = false;
};
using DisplayImagePtr = std::shared_ptr<const DisplayImage>;

/// The display pixels of the file; null when it cannot be examined, opened
/// or decoded, or has more than MAX_SOURCE_PIXELS (refused from its header,
/// before any decoding). `opaque`: transparency in the file is ignored.
/// `max_pixels` 0 or absent: MAX_DISPLAY_PIXELS. EXIF orientation is not
/// applied: the IMAGE's pixel vectors carry any turn.
DisplayImagePtr load_display_image(const std::string& path, bool opaque = false,
                                   std::optional<std::int64_t> max_pixels = std::nullopt);

/// The display pixels for the canvas, which must not wait long: as
/// load_display_image, except that a JPEG of more than PREVIEW_ABOVE_PIXELS
/// whose full pixels are not in the cache yet comes back at once as a
/// preview decoded at 1/2, 1/4 or 1/8 (marked `preview`, its key ending in
/// PREVIEW_KEY_MARK) while a worker decodes the full pixels into the cache.
/// Each ready listener then hears of it; a full decode that failed is not
/// tried again for that file state, and its preview stays.
DisplayImagePtr display_image_for_canvas(const std::string& path, bool opaque = false);

/// Whether the full pixels of the preview cached under `preview_key` are in the cache now.
bool full_pixels_ready(const std::string& preview_key);

/// What a worker's full decode of a previewed picture came to.
struct DisplayImageReady {
    std::string path; ///< as the canvas asked for it
    bool ok = false;  ///< false: the file could not be decoded in full
};
using DisplayReadyListener = std::function<void(const DisplayImageReady&)>;
/// Adds a listener, called on the decoding worker's thread; returns its number.
std::size_t add_display_ready_listener(DisplayReadyListener listener);
/// Removes a listener; once this returns, it is not being called and never will be.
void remove_display_ready_listener(std::size_t number);
/// Waits until no full decode is waiting or running (tests and benchmarks);
/// never while they are held.
void wait_for_display_decodes();
/// Holds the queued full decodes until called with false (tests: what
/// happens between the preview and the full pixels).
void hold_display_decodes(bool hold);

/// The base with an IMAGE's display attributes applied (the base itself
/// for the neutral 50, 0, 50, 0.0; the base too when adjusting fails).
DisplayImagePtr adjusted_display_image(const DisplayImagePtr& base, int contrast = 50, int fade = 0,
                                       int brightness = 50, double transparency = 0.0,
                                       std::array<int, 3> background = {255, 255, 255});

/// Whether the drawing's raster variables ask for frames around drawn images.
bool frame_is_shown(const dxf::Document* doc);

/// How many pictures were decoded in this process (a diagnostic for tests
/// and benchmarks: a cache hit decodes nothing).
std::size_t display_decode_count() noexcept;
/// Replaces the cache budget (benchmarks and tests; nothing: CACHE_MAX_BYTES).
void set_display_cache_budget(std::optional<std::size_t> bytes);
/// Entries and bytes held now.
std::pair<std::size_t, std::size_t> display_cache_usage();

} // namespace pelmio
