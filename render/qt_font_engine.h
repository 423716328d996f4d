#pragma once
// The font engine of the drawing library over Qt's fonts, and the one table
// that maps the Windows font names drawings use to the Japanese fonts
// installed here (IPA, Noto CJK). Glyph outlines are kept per face and code
// point at a reference size and shared by every text that shows the glyph,
// so long drawings outline each glyph once.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <unordered_map>

#include "dxf/text/font_engine.h"

namespace pelmio {

/// The installed family that stands in for a Windows font file ("msgothic.ttc")
/// or family ("MS Gothic", "ＭＳ 明朝"); empty when the table does not know the name.
QString platform_font_family(const QString& windows_name);

class QtFontEngine : public dxf::FontEngine {
public:
    QtFontEngine();
    ~QtFontEngine() override;

    dxf::FontMetrics metrics(const dxf::FontFace& face, double cap) const override;
    double advance(const dxf::FontFace& face, std::string_view text, double cap) const override;
    std::vector<dxf::Path> glyph_paths(const dxf::FontFace& face, std::string_view text, double cap) const override;
    bool has_glyph(const dxf::FontFace& face, char32_t cp) const override;
    std::optional<std::vector<dxf::PlacedGlyph>> glyph_run(const dxf::FontFace& face, std::string_view text,
                                                           double cap) const override;

    /// The installed family a face is drawn with.
    static QString family_of(const dxf::FontFace& face);

private:
    struct FaceData;
    struct Glyph;
    struct ThreadCache;
    const FaceData& face_data(const dxf::FontFace& face) const;
    const Glyph& glyph(const FaceData& data, char32_t cp) const;
    /// The face and glyph a character is drawn with: the face's own, else the fallback face's.
    std::pair<const FaceData&, const Glyph&> drawn_glyph(const FaceData& base, char32_t cp) const;
    /// The calling thread's memory of this engine's faces and glyphs. Faces
    /// and glyphs never move or change once made, so a thread that has found
    /// one reads it again without the lock: the scene of a large drawing
    /// lays out its texts on several threads side by side.
    ThreadCache& thread_cache() const;
    /// face_data and drawn_glyph through the thread's memory (the lock only when it has not met them).
    const FaceData& cached_face(ThreadCache& cache, const dxf::FontFace& face) const;
    std::pair<const FaceData*, const Glyph*> cached_glyph(ThreadCache& cache, const FaceData& base,
                                                          char32_t cp) const;

    /// Runs `job` on the one thread that makes and reads every Qt font object
    /// of the engine, and waits for it. Qt keeps its FreeType library per
    /// thread and frees it, with every face opened through it, when that
    /// thread ends: a face made on a worker of the index or the scene, which
    /// end after each build, would be freed under the next reader.
    void on_font_thread(const std::function<void()>& job) const;

    mutable std::mutex _mutex;
    mutable std::unordered_map<std::string, std::unique_ptr<FaceData>> _faces;
    /// Tells this engine from one made later at the same address.
    const std::uint64_t _serial;
};

/// Maps the SHX and big-font names of Japanese drawings to "msgothic.ttc".
void setup_japanese_font_mapping();
/// Glyphs a face lacks come from "MS Gothic"; new styles default to it too.
void setup_text_fallback();
/// Start-up step for text: the SHX mapping, the fallback font, the list of
/// installed fonts and the Qt font engine, once per process, before any
/// drawing is rendered. Never raises.
void install_render_fonts();

} // namespace pelmio
