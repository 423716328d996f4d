/*
 * Builds a faint raster picture of the scanned page and turns a redraw result into entities of a
 * DXF drawing. The page's kept ink is copied onto white paper, lightened and reduced to a bounded
 * size, and that grey picture can then be encoded as a PNG whose paper is transparent. Attaching
 * takes PNG bytes already held by the result, writes them to a new file beside the drawing and
 * puts the image first in modelspace, so that the vector entities draw over it. Adding the redraw
 * makes the layers, linetype and text style before the entities that name them. Dimensions and
 * hatches that throw are logged and passed over, and a failed underlay is reported by a false
 * return.
 */
#include "modules/pdf/raster_redraw/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include "core/base/log.h"
#include "core/text/text_style_edits.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/blocks.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/named/images.h"
#include "dxf/named/table_rows.h"
#include "dxf/patterns/patterns.h"
#include "modules/pdf/raster_redraw/perception.h"
#include "modules/state/image_attach/codec_library.h"
#include "modules/state/image_attach/image_attach.h"

namespace pelmio::raster_redraw {

namespace fs = std::filesystem;

namespace {

constexpr const char* HATCH_PATTERN = "ANSI31";
constexpr const char* TODO_ELEMENT_LABEL = "未回収: 図形?";
constexpr const char* TODO_UNKNOWN_LABEL = "未回収: 要確認";
constexpr const char* UNDERLAY_SUFFIX = "_下絵";

dxf::Vec3 at(const dxf::Vec2& p) { return {p.x, p.y, 0.0}; }

/// The layer's name as the drawing spells it; made with `colour` when the
/// drawing has no layer of that name in any case.
std::string ensure_layer(dxf::Document& doc, const std::string& name, int colour) {
    if (const dxf::RowPtr row = doc.layers().find(name)) return row->name();
    dxf::Layer(doc.layers().add(name)).set_color(colour);
    return name;
}

// A style already in the drawing is returned as it stands; the font data is set only on a newly
// made one.
std::string ensure_text_style(dxf::Document& doc) {
    if (const dxf::RowPtr row = doc.styles().find(REDRAW_TEXT_STYLE)) return row->name();
    const dxf::RowPtr row = doc.styles().add(REDRAW_TEXT_STYLE);
    set_font_data(*row, {"MS ゴシック", REDRAW_TEXT_FONT, REDRAW_TEXT_FAMILY, true});
    return REDRAW_TEXT_STYLE;
}

/// The first name of the underlay picture not taken in `folder`, opened for
/// writing without ever replacing a file; nothing when none can be made.
std::pair<fs::path, std::FILE*> open_free_underlay(const fs::path& folder, const std::string& stem) {
    // For the stem "plan" the names tried are plan_下絵.png, then plan_下絵_2.png, and so on up to
    // _999.
    for (int k = 1; k < 1000; ++k) {
        const std::string name = stem + UNDERLAY_SUFFIX + (k == 1 ? "" : "_" + std::to_string(k)) + ".png";
        const fs::path candidate = folder / fs::path(name);
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling symbolic link also counts as
        // a taken name. If the status can't be read the name passes as free and the exclusive open
        // below decides.
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        // "x": the open fails rather than replace a file made meanwhile.
        std::FILE* file = std::fopen(candidate.c_str(), "wbx");
        if (file) return {candidate, file};
        // Another program took the name between the test and the open, so the next one is tried.
        // Other errors, such as a missing folder, would repeat for every name and end the search.
        if (errno == EEXIST) continue;
        log_line("redraw", "下絵を書けません: " + candidate.string() + ": " + std::strerror(errno));
        return {{}, nullptr};
    }
    log_line("redraw", "下絵の空いた名前がありません: " + (folder / fs::path(stem)).string());
    return {{}, nullptr};
}

// Most significant byte first, as PNG requires for its integers: 258 becomes 0, 0, 1, 2.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

/// A PNG chunk: length, type, data and the CRC of type and data.
void put_png_chunk(std::vector<std::uint8_t>& png, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    put_be32(png, static_cast<std::uint32_t>(data.size()));
    // Marks where the type begins, because the CRC covers the type and the data but not the length
    // just written.
    const std::size_t from = png.size();
    // Four letters only; the array's fifth element is the terminating null and must not reach the
    // file.
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + from, static_cast<uInt>(png.size() - from));
    put_be32(png, static_cast<std::uint32_t>(crc));
}

/// One source pixel's share in one output pixel of an area reduction.
struct AreaTap {
    int to = 0;
    int from = 0;
    float weight = 0.0f;
};

/// The taps of an area reduction of `from_size` pixels to `to_size` along
/// one axis, output pixel by output pixel and source pixel by source pixel:
/// each output pixel covers from_size / to_size source pixels, the two it
/// cuts weighted by the part it covers (slivers under a thousandth left
/// out), the weights divided by the cover, in single precision.
std::vector<AreaTap> area_taps(int from_size, int to_size) {
    // Reducing 5 pixels to 2 gives a scale of 2.5. Output 0 takes pixels 0 and 1 at 0.4 each and
    // pixel 2 at 0.2; output 1 takes pixel 2 at 0.2 and pixels 3 and 4 at 0.4. Each set of weights
    // sums to 1.
    const double scale = 1.0 / (static_cast<double>(to_size) / from_size);
    std::vector<AreaTap> taps;
    // In a reduction a source pixel is shared by at most two output pixels, so twice the source
    // size is enough room.
    taps.reserve(static_cast<std::size_t>(from_size) * 2);
    for (int d = 0; d < to_size; ++d) {
        const double lo = d * scale, hi = lo + scale;
        const double cover = std::min(scale, from_size - lo);
        int first = static_cast<int>(std::ceil(lo));
        // At the far edge hi reaches from_size, which is no pixel. The clamp makes the last real
        // pixel the tail, where hi − last is 1 and it gets a whole pixel's weight.
        const int last = std::min(static_cast<int>(std::floor(hi)), from_size - 1);
        first = std::min(first, last);
        if (first - lo > 1e-3) taps.push_back({d, first - 1, static_cast<float>((first - lo) / cover)});
        for (int s = first; s < last; ++s) taps.push_back({d, s, static_cast<float>(1.0 / cover)});
        if (hi - last > 1e-3) taps.push_back({d, last, static_cast<float>(std::min(std::min(hi - last, 1.0), cover) / cover)});
    }
    return taps;
}

void add_hatch_of(dxf::BlockLayout& msp, const dxf::Document& doc, const RedrawResult::Hatch& h,
                  const std::string& layer, double pattern_scale) {
    // Colour 256 is DXF's by-layer value, so the hatch follows the colour of its layer.
    auto hatch = dxf::add_hatch(msp, 256, {{"layer", layer}});
    const dxf::patterns::PatternTable table = dxf::patterns::table_for(doc);
    hatch->set_pattern_fill(HATCH_PATTERN, pattern_scale, 0.0, dxf::patterns::pattern_definition(HATCH_PATTERN, table));
    if (h.kind == "circle") {
        // The radius test is written as a negated comparison so that NaN fails it too; the
        // exception is caught for each hatch in add_redraw_to_doc.
        if (!(h.r > 0.0) || !std::isfinite(h.r) || !std::isfinite(h.center.x) || !std::isfinite(h.center.y))
            throw std::invalid_argument("a hatched circle needs a finite positive radius");
        dxf::HatchPath& path = hatch->add_edge_path();
        dxf::HatchEdge arc;
        arc.type = dxf::HatchEdge::Arc;
        arc.center = h.center;
        arc.radius = h.r;
        arc.start_angle = 0.0;
        arc.end_angle = 360.0;
        arc.ccw = true;
        path.edges.push_back(arc);
    } else {
        // Every kind other than "circle" is bounded by its box, given as a closed path
        // counter-clockwise from the lower left corner.
        const dxf::Box& b = h.bbox;
        hatch->add_polyline_path({{b.xmin, b.ymin, 0}, {b.xmax, b.ymin, 0}, {b.xmax, b.ymax, 0}, {b.xmin, b.ymax, 0}},
                                 dxf::HatchPath::External, true);
    }
}

} // namespace

// Sizes are compared before emptiness, so an empty page yields an empty picture only when its mask
// is empty as well; a mismatch throws. The result has the page's size unless its longer side
// exceeds UNDERLAY_MAX_SIDE_PX.
cv::Mat build_underlay_png(const cv::Mat& grey, const cv::Mat& ink, double f) {
    if (grey.size() != ink.size())
        throw std::invalid_argument("build_underlay_png: the page and its ink mask differ in size");
    if (grey.empty()) return {};
    if (grey.type() != CV_8UC1 || ink.type() != CV_8UC1)
        throw std::invalid_argument("build_underlay_png: a grey page and a one-channel mask are needed");
    // One table entry per grey replaces arithmetic at each pixel. The distance from white is
    // scaled: white stays 255, and with a factor of 0.5 black would become 127 after truncation.
    std::array<std::uint8_t, 256> lightened{};
    for (int g = 0; g < 256; ++g)
        lightened[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>(255.0 - (255.0 - g) * UNDERLAY_INK_ATTEN);
    const int w = grey.cols, h = grey.rows;
    const int ex = static_cast<int>(FRAME_EDGE_FRAC * w), ey = static_cast<int>(FRAME_EDGE_FRAC * h);
    const int ty = static_cast<int>(FRAME_TITLE_FRAC * h);
    // The bottom strip left out is the taller of the plain edge and the title area, so the two are
    // not added together.
    const int bottom = std::max(ey, ty);
    // Starts as blank paper and receives only kept ink, so dropped runs, the page's edges and the
    // title strip stay pure white. The encoder later makes exactly that value transparent.
    cv::Mat picture(grey.size(), CV_8U, cv::Scalar(255));
    // The kept ink as runs: a page's ink is a few hundredths of its pixels,
    // and neither a despeckled mask nor a label image of the page is made.
    for (const InkRun& run : kept_ink_runs(ink, f, UNDERLAY_MIN_AREA_PX2)) {
        if (run.row < ey || run.row >= h - bottom) continue;
        const std::uint8_t* g = grey.ptr<std::uint8_t>(run.row);
        std::uint8_t* o = picture.ptr<std::uint8_t>(run.row);
        // The mask decides where ink is, while the tone comes from the grey page. run.to is
        // exclusive, and a run crossing the side margin is cut rather than dropped.
        for (int c = std::max(run.from, ex); c < std::min(run.to, w - ex); ++c) o[c] = lightened[g[c]];
    }
    const int longer = std::max(w, h);
    if (longer <= UNDERLAY_MAX_SIDE_PX) return picture;
    // One factor serves both sides, keeping the proportions apart from truncation. The minimum of
    // 2 stops the short side of a very long strip from truncating to 0.
    const double k = static_cast<double>(UNDERLAY_MAX_SIDE_PX) / longer;
    const cv::Size size(std::max(2, static_cast<int>(w * k)), std::max(2, static_cast<int>(h * k)));
    return reduce_paper_by_area(picture, size);
}

// Averages first along each row and then down the rows, using taps for each axis. The sizes must
// not grow on either axis, since the taps assume every output pixel covers at least one source
// pixel.
cv::Mat reduce_paper_by_area(const cv::Mat& picture, cv::Size size) {
    if (picture.type() != CV_8UC1 || picture.empty() || size.width < 1 || size.height < 1 ||
        size.width > picture.cols || size.height > picture.rows)
        throw std::invalid_argument("reduce_paper_by_area: a grey picture and a smaller size are needed");
    // Whole ratios on both axes take OpenCV's integer averaging instead.
    const double ratio_x = 1.0 / (static_cast<double>(size.width) / picture.cols);
    const double ratio_y = 1.0 / (static_cast<double>(size.height) / picture.rows);
    if (std::abs(ratio_x - std::round(ratio_x)) < DBL_EPSILON && std::abs(ratio_y - std::round(ratio_y)) < DBL_EPSILON) {
        cv::Mat reduced;
        cv::resize(picture, reduced, size, 0, 0, cv::INTER_AREA);
        return reduced;
    }
    // Both lists are ordered by output pixel and then by source pixel; the ranges in first_tap and
    // the row-by-row accumulation below depend on that order.
    const std::vector<AreaTap> across = area_taps(picture.cols, size.width);
    const std::vector<AreaTap> down = area_taps(picture.rows, size.height);
    const auto out_w = static_cast<std::size_t>(size.width);

    // The taps of each output column, and the output columns each picture
    // column feeds.
    std::vector<std::size_t> first_tap(out_w + 1, across.size());
    std::vector<int> feeds_from(static_cast<std::size_t>(picture.cols), -1), feeds_to(feeds_from);
    // Walking backwards leaves the lowest tap index of each output column in first_tap, and its
    // extra last entry closes the final range. For 5 columns to 2, first_tap is 0, 3, 6 and source
    // column 2 feeds outputs 0 to 1.
    for (std::size_t t = across.size(); t-- > 0;) {
        const AreaTap& tap = across[t];
        first_tap[static_cast<std::size_t>(tap.to)] = t;
        int& lo = feeds_from[static_cast<std::size_t>(tap.from)];
        int& hi = feeds_to[static_cast<std::size_t>(tap.from)];
        lo = lo < 0 ? tap.to : std::min(lo, tap.to);
        hi = std::max(hi, tap.to);
    }
    // Each output column's share of a row, summed tap by tap in order.
    const auto row_share = [&](const std::uint8_t* row, std::size_t column) {
        // Paper and inked columns go through this same summation, so a recomputed column can't
        // differ from the stored paper value by rounding order alone.
        float share = 0.0f;
        for (std::size_t t = first_tap[column]; t < first_tap[column + 1]; ++t)
            share += static_cast<float>(row[across[t].from]) * across[t].weight;
        return share;
    };
    // Paper is the same in every row: its shares are taken once, and a row
    // sums afresh only the columns its darker pixels reach.
    const std::vector<std::uint8_t> paper_row(static_cast<std::size_t>(picture.cols), 255);
    std::vector<float> paper(out_w);
    for (std::size_t c = 0; c < out_w; ++c) paper[c] = row_share(paper_row.data(), c);

    cv::Mat out(size, CV_8U);
    std::vector<float> shares(out_w), sums(out_w, 0.0f);
    const auto put_row = [&](int r) {
        std::uint8_t* o = out.ptr<std::uint8_t>(r);
        for (std::size_t c = 0; c < out_w; ++c) o[c] = cv::saturate_cast<std::uint8_t>(sums[c]);
    };
    int row_of_shares = -1, out_row = down.front().to;
    for (const AreaTap& tap : down) {
        // A source row cut by two output rows appears in two successive taps. Its shares are kept
        // for the second one, which differs only in weight.
        if (tap.from != row_of_shares) {
            const std::uint8_t* row = picture.ptr<std::uint8_t>(tap.from);
            shares = paper;
            // The last output column already recomputed for this row. Later source columns never
            // feed earlier outputs, so one number is enough to keep each output column from being
            // summed twice. Each recomputed column reads all its source pixels, including those
            // further right.
            int done_to = -1;
            for (int c = 0; c < picture.cols; ++c) {
                if (row[c] == 255 || feeds_to[static_cast<std::size_t>(c)] <= done_to) continue;
                for (int d = std::max(done_to + 1, feeds_from[static_cast<std::size_t>(c)]);
                     d <= feeds_to[static_cast<std::size_t>(c)]; ++d)
                    shares[static_cast<std::size_t>(d)] = row_share(row, static_cast<std::size_t>(d));
                done_to = feeds_to[static_cast<std::size_t>(c)];
            }
            row_of_shares = tap.from;
        }
        // The taps have moved to the next output row: the finished sums are written out, and the
        // new row starts by assignment, which also clears the old sums.
        if (tap.to != out_row) {
            put_row(out_row);
            for (std::size_t c = 0; c < out_w; ++c) sums[c] = tap.weight * shares[c];
            out_row = tap.to;
        } else {
            for (std::size_t c = 0; c < out_w; ++c) sums[c] += tap.weight * shares[c];
        }
    }
    // No later tap triggers the write of the last output row, so it is done here.
    put_row(out_row);
    return out;
}

// Returns no bytes for an empty or non-grey picture and when compression fails. Clear paper lets
// the drawing's background show through instead of covering it with a white sheet.
std::vector<std::uint8_t> encode_underlay_png(const cv::Mat& picture) {
    if (picture.empty() || picture.type() != CV_8UC1) return {};
    constexpr int ink = UNDERLAY_INK_GREY;
    // Grey and alpha of each picture grey.
    std::array<std::array<std::uint8_t, 2>, 256> pixel_of{};
    // Stops short of 255, whose entry stays zero in grey and alpha: pure paper is fully
    // transparent.
    for (int v = 0; v < 255; ++v) {
        if (v <= ink) {
            pixel_of[static_cast<std::size_t>(v)] = {static_cast<std::uint8_t>(v), 255};
            continue;
        }
        // Over white, 255 · (1 − a) + ink · a gives the picture's grey back.
        const double a = (255.0 - v) / (255.0 - ink);
        pixel_of[static_cast<std::size_t>(v)] = {static_cast<std::uint8_t>(ink),
                                                 static_cast<std::uint8_t>(std::lround(255.0 * a))};
    }
    const auto w = static_cast<std::size_t>(picture.cols);
    // Each row carries one filter byte, then grey and alpha for each pixel.
    const std::size_t row_bytes = 1 + 2 * w;
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Colour type 4 (grey with alpha), 8 bits, deflate, adaptive filtering, no interlace.
    std::vector<std::uint8_t> header;
    put_be32(header, static_cast<std::uint32_t>(picture.cols));
    put_be32(header, static_cast<std::uint32_t>(picture.rows));
    header.insert(header.end(), {8, 4, 0, 0, 0});
    put_png_chunk(png, "IHDR", header);

    // Every row filtered by its left neighbour and the rows deflated at
    // zlib's fastest level in run-length mode: the picture is mostly clear
    // runs and flat ink, which these pack as tightly as the slow levels.
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
        log_line("redraw", "下絵を PNG にできません: 圧縮を始められません");
        return {};
    }
    // Sized for the whole image at once, so the loop never has to enlarge the output; running out
    // of room shows up as unconsumed input and fails the encoding.
    std::vector<std::uint8_t> idat(deflateBound(&zs, static_cast<uLong>(row_bytes * static_cast<std::size_t>(picture.rows))));
    zs.next_out = idat.data();
    zs.avail_out = static_cast<uInt>(idat.size());
    std::vector<std::uint8_t> row(row_bytes);
    // Set once for the whole image, since the loop below overwrites only the pixel bytes after it.
    row[0] = 1;  // Sub
    bool ok = true;
    for (int r = 0; r < picture.rows && ok; ++r) {
        const std::uint8_t* v = picture.ptr<std::uint8_t>(r);
        // The left neighbour counts as zero at the start of each row, as the filter defines.
        // Differences wrap modulo 256, so alpha falling from 255 to 0 is stored as 1, and flat
        // stretches become zeros.
        std::uint8_t left_grey = 0, left_alpha = 0;
        for (std::size_t c = 0; c < w; ++c) {
            const auto [grey, alpha] = pixel_of[v[c]];
            row[1 + 2 * c] = static_cast<std::uint8_t>(grey - left_grey);
            row[2 + 2 * c] = static_cast<std::uint8_t>(alpha - left_alpha);
            left_grey = grey;
            left_alpha = alpha;
        }
        zs.next_in = row.data();
        zs.avail_in = static_cast<uInt>(row.size());
        ok = deflate(&zs, Z_NO_FLUSH) == Z_OK && zs.avail_in == 0;
    }
    ok = ok && deflate(&zs, Z_FINISH) == Z_STREAM_END;
    // The unused tail is cut using avail_out, and the compressor is released before the result is
    // tested, so the failing path frees it too.
    idat.resize(idat.size() - zs.avail_out);
    deflateEnd(&zs);
    if (!ok) {
        log_line("redraw", "下絵を PNG にできません: 圧縮に失敗しました");
        return {};
    }
    put_png_chunk(png, "IDAT", idat);
    put_png_chunk(png, "IEND", {});
    return png;
}

// The page size, picture, file name and file write are dealt with before the drawing is touched,
// so a failure in any of them leaves the document unchanged. Exceptions are logged and become
// false.
bool attach_underlay(dxf::Document& doc, const RedrawResult& result, const std::string& dxf_path) {
    if (!result.underlay_png || result.underlay_png->empty()) return false;
    try {
        const auto [page_w, page_h] = result.page_size_mm;
        if (!(page_w > 0.0) || !(page_h > 0.0) || !std::isfinite(page_w) || !std::isfinite(page_h)) {
            log_line("redraw", "下絵を置けません: 用紙の大きさがありません");
            return false;
        }
        const std::vector<std::uint8_t>& bytes = *result.underlay_png;
        // Decoding checks that the bytes are a readable picture before anything is written, and
        // supplies the pixel size and channel count used below. The unchanged mode is needed to
        // keep the alpha channel.
        const cv::Mat decoded = decode_image(bytes, cv::IMREAD_UNCHANGED);
        if (decoded.empty()) {
            log_line("redraw", "下絵の画像を読めません");
            return false;
        }
        const fs::path dxf = fs::path(dxf_path);
        if (!dxf.has_filename() || dxf.stem().empty()) {
            log_line("redraw", "下絵を置けません: 図面のファイル名がありません");
            return false;
        }
        // A bare file name has no parent path; the picture then goes into the current directory.
        const fs::path folder = dxf.has_parent_path() ? dxf.parent_path() : fs::path(".");
        auto [written, file] = open_free_underlay(folder, dxf.stem().string());
        if (!file) return false;
        const std::size_t put = std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Buffered bytes may reach the disk only on closing, so a full disk can show up here even
        // after fwrite accepted everything. An incomplete picture is removed.
        const bool closed = std::fclose(file) == 0;
        if (put != bytes.size() || !closed) {
            log_line("redraw", "下絵を書けません: " + written.string());
            std::error_code ec;
            fs::remove(written, ec);
            return false;
        }

        const std::string layer = ensure_layer(doc, REDRAW_UNDERLAY_LAYER, 8);
        // A lock keeps the picture from being edited along with the drawing, but it is not
        // essential: failure is logged and the picture is still placed.
        try {
            dxf::Layer(doc.layers().get(layer)).lock();
        } catch (const std::exception& e) {
            log_line("redraw", std::string("下絵の画層をロックできません: ") + e.what());
        }
        // The definition holds the file name without its folder, so the reference doesn't tie the
        // drawing to one directory.
        const auto [def, created] = ensure_image_def(
            doc, written.filename().string(), {static_cast<double>(decoded.cols), static_cast<double>(decoded.rows)});
        dxf::BlockLayout& msp = doc.modelspace();
        // The picture is stretched from the origin over the page's size in millimetres, whatever
        // its pixel size after reduction.
        const dxf::EntityPtr image = dxf::add_image(msp, def, {0.0, 0.0, 0.0}, {page_w, page_h}, 0.0, {{"layer", layer}});
        const int clear = decoded.channels() == 4 ? FLAG_USE_TRANSPARENCY : 0;
        image->set("flags", static_cast<std::int64_t>(FLAG_SHOW_IMAGE | FLAG_SHOW_WHEN_NOT_ALIGNED | clear));
        // Drawn in file order: anything before the picture would be covered by it.
        msp.move_to(image, 0);
        return true;
    } catch (const std::exception& e) {
        log_line("redraw", std::string("下絵を付けられません: ") + e.what());
        return false;
    }
}

// Returns a count of what was added: a marked region counts as two, its box and its label, while
// the outline around a rectangular hatch is not counted. Existing contents of modelspace are kept,
// so a second call adds everything again.
int add_redraw_to_doc(dxf::Document& doc, const RedrawResult& result) {
    dxf::BlockLayout& msp = doc.modelspace();
    const std::string solid = ensure_layer(doc, REDRAW_LAYER, 7);
    const std::string dash = ensure_layer(doc, REDRAW_DASH_LAYER, 8);
    const std::string dim = ensure_layer(doc, REDRAW_DIM_LAYER, 140);
    // Optional layers are made only when their items exist, which avoids empty layers in the
    // drawing. The name stays empty otherwise, and the loops that would use it have nothing to
    // add.
    const std::string check = result.check_lines.empty() ? "" : ensure_layer(doc, REDRAW_CHECK_LAYER, 30);
    const std::string todo = result.todo_regions.empty() ? "" : ensure_layer(doc, REDRAW_TODO_LAYER, 6);
    const std::string text_layer = result.texts_mm.empty() ? "" : ensure_layer(doc, REDRAW_TEXT_LAYER, 5);
    const std::string frame_layer = result.frame ? ensure_layer(doc, REDRAW_FRAME_LAYER, 7) : "";
    // The pattern is its total length, then a dash and a gap, the gap negative: 6.35 + 1.25 = 7.6.
    // A linetype of this name already in the drawing is left as it is.
    if (!doc.linetypes().has(DASHED_LINETYPE))
        dxf::add_linetype(doc, DASHED_LINETYPE, {7.6, 6.35, -1.25}, "Dashed __ __ __");
    const bool any_text = !result.todo_regions.empty() || !result.texts_mm.empty() || result.frame;
    const std::string style = any_text ? ensure_text_style(doc) : "";
    const auto text_attribs = [&](const std::string& layer, const dxf::Vec2& insert, double height, double rotation) {
        return dxf::DxfAttribs{{"layer", layer}, {"style", style}, {"insert", at(insert)}, {"height", height},
                               {"rotation", rotation}};
    };

    int count = 0;
    // These are indices into lines_mm, so the list must still match that vector's order. A checked
    // line goes to the check layer even when dashed, but keeps its dashed linetype.
    const std::set<int> checks(result.check_lines.begin(), result.check_lines.end());
    for (std::size_t i = 0; i < result.lines_mm.size(); ++i) {
        const RedrawResult::Line& l = result.lines_mm[i];
        const bool dashed = l.style == "dashed";
        dxf::DxfAttribs attribs{{"layer", checks.count(static_cast<int>(i)) ? check : dashed ? dash : solid}};
        if (dashed) attribs["linetype"] = std::string(DASHED_LINETYPE);
        dxf::add_line(msp, at(l.line.a), at(l.line.b), attribs);
        ++count;
    }
    for (const dxf::Circle& c : result.circles_mm) {
        dxf::add_circle(msp, at(c.center), c.radius, {{"layer", solid}});
        ++count;
    }
    for (const RedrawResult::ArcItem& a : result.arcs_mm) {
        const bool dashed = a.style == "dashed";
        dxf::DxfAttribs attribs{{"layer", dashed ? dash : solid}};
        if (dashed) attribs["linetype"] = std::string(DASHED_LINETYPE);
        // DXF arcs run counter-clockwise and in degrees, so a clockwise sweep is turned round
        // first. A start of π/2 with a sweep of π becomes 90 to 270.
        const dxf::Arc ccw = a.arc.counter_clockwise();
        const double start = ccw.start * 180.0 / dxf::PI, end = (ccw.start + ccw.sweep) * 180.0 / dxf::PI;
        dxf::add_arc(msp, at(ccw.center), ccw.radius, start, end, true, attribs);
        ++count;
    }
    for (const RedrawResult::Dim& d : result.dims_mm) {
        // Each dimension has its own handler, so one that can't be built doesn't lose the rest of
        // the drawing.
        try {
            dxf::DimOptions options;
            options.dxfattribs = {{"layer", dim}};
            dxf::DimStyleOverride ovr = dxf::add_linear_dim(msp, at(d.base), at(d.p1), at(d.p2), d.angle, options);
            dxf::render(ovr);
            ++count;
        } catch (const std::exception& e) {
            log_line("redraw", std::string("寸法を作れないため飛ばします: ") + e.what());
        }
    }
    const double page_w = result.page_size_mm.first;
    for (const RedrawResult::TodoRegion& r : result.todo_regions) {
        if (r.kind != "element" && r.kind != "unknown") continue;
        const dxf::Box& b = r.bbox_mm;
        dxf::add_lwpolyline(msp, {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}}, "xy", true,
                            {{"layer", todo}});
        // One hundredth of the page width, but at least 2 mm: a page 841 wide gets 8.41, with the
        // label 3.364 above the box. A missing width of 0 still gives 2.
        const double th = std::max(2.0, 0.01 * std::max(page_w, 1.0));
        dxf::add_text(msp, r.kind == "element" ? TODO_ELEMENT_LABEL : TODO_UNKNOWN_LABEL,
                      text_attribs(todo, {b.xmin, b.ymax + 0.4 * th}, th, 0.0));
        count += 2;
    }
    // The hatch spacing grows with the page so that it stays legible on large sheets; up to a
    // width of 125 the floor of 0.5 applies.
    const double pattern_scale = std::max(0.5, 0.004 * page_w);
    for (const RedrawResult::Hatch& h : result.hatches_mm) {
        try {
            add_hatch_of(msp, doc, h, solid, pattern_scale);
            ++count;
        } catch (const std::exception& e) {
            log_line("redraw", std::string("ハッチングを作れないため飛ばします: ") + e.what());
            // Skips the outline as well, so a rectangle whose hatch failed doesn't get a frame of
            // its own.
            continue;
        }
        if (h.kind == "rect") {
            const dxf::Box& b = h.bbox;
            dxf::add_lwpolyline(msp, {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}}, "xy",
                                true, {{"layer", solid}});
        }
    }
    for (const RedrawResult::Text& t : result.texts_mm) {
        // Text without a recorded rotation is laid horizontally; the frame's texts below are
        // always horizontal.
        dxf::add_text(msp, t.text, text_attribs(text_layer, t.insert, t.height, t.rotation.value_or(0)));
        ++count;
    }
    if (result.frame) {
        for (const dxf::Segment& l : result.frame->lines) {
            dxf::add_line(msp, at(l.a), at(l.b), {{"layer", frame_layer}});
            ++count;
        }
        for (const RedrawResult::Text& t : result.frame->texts) {
            dxf::add_text(msp, t.text, text_attribs(frame_layer, t.insert, t.height, 0.0));
            ++count;
        }
    }
    return count;
}

} // namespace pelmio::raster_redraw
