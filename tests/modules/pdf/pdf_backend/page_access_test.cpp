#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "core/base/user_error.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using namespace pelmio::pdf_backend;
using pelmio::test::PdfBuilder;
using pelmio::test::TempDir;

namespace {

std::string one_page(const std::string& entries, const std::string& content = "0 0 1 RG 10 10 m 50 10 l S") {
    PdfBuilder pdf;
    pdf.add_page(content, entries);
    return pdf.bytes();
}

const std::uint8_t* pixel(const Pixmap& p, int x, int y) {
    return p.samples.data() + static_cast<std::size_t>(y) * p.stride + 3 * static_cast<std::size_t>(x);
}

} // namespace

TEST(PdfPageBox, RotationTurnsTheRectangleAndTheMatrix) {
    TempDir tmp;
    PdfDocument doc = open(tmp.write("r.pdf", one_page("/MediaBox [0 0 595 842] /Rotate 90")));
    const PdfPage page = doc[0];
    EXPECT_EQ(page.rotation(), 90);
    EXPECT_EQ(page.rect(), (Rect{0, 0, 842, 595}));
    const Matrix m = page.rotation_matrix();
    EXPECT_EQ((PagePoint{0, 0} * m), (PagePoint{842, 0}));
    EXPECT_EQ((PagePoint{595, 842} * m), (PagePoint{0, 595}));
    // paths stay in unrotated space: user (10, 10) is 10 from the left, 832 down
    const std::vector<Drawing> drawings = page.get_drawings();
    ASSERT_EQ(drawings.size(), 1u);
    EXPECT_NEAR(drawings[0].items[0].p[0].x, 10, 1e-4);
    EXPECT_NEAR(drawings[0].items[0].p[0].y, 832, 1e-4);
}

TEST(PdfPageBox, RotationsOfEveryQuarterAndOddValues) {
    struct Case {
        const char* rotate;
        int expected;
        Rect rect;
    };
    TempDir tmp;
    for (const Case& c : {Case{"0", 0, {0, 0, 595, 842}}, Case{"180", 180, {0, 0, 595, 842}},
                          Case{"270", 270, {0, 0, 842, 595}}, Case{"-90", 270, {0, 0, 842, 595}},
                          Case{"450", 90, {0, 0, 842, 595}}}) {
        PdfDocument doc = open(tmp.write("r.pdf", one_page(std::string("/MediaBox [0 0 595 842] /Rotate ") + c.rotate)));
        EXPECT_EQ(doc[0].rotation(), c.expected) << c.rotate;
        EXPECT_EQ(doc[0].rect(), c.rect) << c.rotate;
    }
}

TEST(PdfPageBox, CropBoxesInsideBeyondAndOutsideTheMediaBox) {
    struct Case {
        const char* entries;
        Rect rect;
        PagePoint first;  ///< where user point (100, 400) lands
    };
    TempDir tmp;
    for (const Case& c : {
             // inside: measured from the crop box's top-left corner
             Case{"/MediaBox [0 0 600 800] /CropBox [100 100 300 400]", {0, 0, 200, 300}, {0, 0}},
             // beyond: clipped to the media box
             Case{"/MediaBox [0 0 600 800] /CropBox [-50 -50 700 900]", {0, 0, 600, 800}, {100, 400}},
             // wholly outside: the media box, as viewers show it
             Case{"/MediaBox [0 0 600 800] /CropBox [1000 1000 1200 1200]", {0, 0, 600, 800}, {100, 400}},
             // no media box at all: US letter
             Case{"", {0, 0, 612, 792}, {100, 392}},
         }) {
        PdfDocument doc = open(tmp.write("c.pdf", one_page(c.entries, "100 400 m 120 400 l S")));
        const PdfPage page = doc[0];
        EXPECT_EQ(page.rect(), c.rect) << c.entries;
        const std::vector<Drawing> d = page.get_drawings();
        ASSERT_EQ(d.size(), 1u) << c.entries;
        EXPECT_NEAR(d[0].items[0].p[0].x, c.first.x, 1e-4) << c.entries;
        EXPECT_NEAR(d[0].items[0].p[0].y, c.first.y, 1e-4) << c.entries;
    }
}

TEST(PdfPixmap, ZoomDpiAndSize) {
    TempDir tmp;
    PdfDocument doc = open(tmp.write("a4.pdf", one_page("/MediaBox [0 0 595.28 841.89]")));
    const PdfPage page = doc[0];
    const Pixmap at300 = page.get_pixmap(std::nullopt, false, 300.0);
    EXPECT_EQ(at300.width, 2481);
    EXPECT_EQ(at300.height, 3508);
    // the dpi wins over the matrix
    const Pixmap both = page.get_pixmap(Matrix::zoom(3), false, 144.0);
    EXPECT_EQ(both.width, 1191);
    EXPECT_EQ(both.height, 1684);
    // no alpha ever
    const Pixmap alpha = page.get_pixmap(Matrix::zoom(0.5), true);
    EXPECT_EQ(alpha.n, 3);
    EXPECT_EQ(alpha.stride, 3 * alpha.width);
    EXPECT_EQ(alpha.samples.size(), static_cast<std::size_t>(alpha.stride) * alpha.height);
    // a zero coefficient counts as 1
    EXPECT_EQ(page.get_pixmap(Matrix{0, 0, 0, 0, 0, 0}).width, 596);
    const std::vector<std::uint8_t> png = alpha.tobytes("PNG");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(png[2], 'N');
    EXPECT_THROW(alpha.tobytes("gif"), std::invalid_argument);
}

TEST(PdfPixmap, TurnedPageIsShownAsAViewerShowsIt) {
    TempDir tmp;
    // a red square at the lower-left corner of the stored page
    PdfDocument doc = open(tmp.write("r.pdf", one_page("/MediaBox [0 0 200 100] /Rotate 90", "1 0 0 rg 0 0 20 20 re f")));
    const Pixmap pix = doc[0].get_pixmap();
    ASSERT_EQ(pix.width, 100);
    ASSERT_EQ(pix.height, 200);
    // a quarter turn clockwise brings the lower-left corner to the top-left
    EXPECT_GT(pixel(pix, 5, 5)[0], 200);
    EXPECT_LT(pixel(pix, 5, 5)[1], 60);
    EXPECT_GT(pixel(pix, 95, 195)[1], 200);
}

TEST(PdfPixmap, RefusesPicturesAboveTheLimit) {
    TempDir tmp;
    PdfDocument doc = open(tmp.write("big.pdf", one_page("/MediaBox [0 0 14400 14400]")));
    try {
        doc[0].get_pixmap(std::nullopt, false, 300.0);
        FAIL() << "a 60000-pixel square was rendered";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("大きすぎ"), std::string::npos) << e.what();
    }
    // a lower resolution within the limit still works
    const double zoom = zoom_within(14400, 14400, 300, 1e6);
    EXPECT_LE(doc[0].get_pixmap(Matrix::zoom(zoom)).width, 1001);
}

TEST(PdfDocumentPages, OnePagePerIndexAndNothingAfterClose) {
    TempDir tmp;
    PdfBuilder pdf;
    for (int i = 0; i < 3; ++i) pdf.add_page("");
    PdfDocument doc = open(tmp.write("three.pdf", pdf));
    EXPECT_EQ(doc.page_count(), 3);
    const PdfPage first = doc[1];
    EXPECT_TRUE(first == doc.load_page(1));
    EXPECT_FALSE(first == doc[0]);
    EXPECT_EQ(first.index(), 1);
    EXPECT_EQ(doc.cached_pages(), 2u);
    EXPECT_THROW(doc[3], UserError);
    EXPECT_THROW(doc[-1], UserError);
    doc.close();
    EXPECT_EQ(doc.cached_pages(), 0u);
    EXPECT_THROW(first.rect(), std::logic_error);
    EXPECT_THROW(first.get_drawings(), std::logic_error);
    doc.close();  // twice does no harm
    EXPECT_TRUE(doc.is_closed());
}

TEST(PdfDocumentPages, OpensJapaneseNamesAndRefusesWhatIsNoPdf) {
    TempDir tmp;
    EXPECT_EQ(open(tmp.write("平面図_１階.pdf", one_page("/MediaBox [0 0 100 100]"))).page_count(), 1);
    const std::string missing = (tmp.dir / "ない.pdf").string();
    try {
        open(missing);
        FAIL();
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    for (const std::string& bytes : {std::string("not a PDF at all\n"), std::string()})
        EXPECT_THROW(open(tmp.write("bad.pdf", bytes)), UserError);
}

TEST(PdfEngine, TheVariableIsReadTrimmedAndLowerCased) {
    struct Case {
        const char* value;
        const char* expected;
    };
    for (const Case& c : {Case{nullptr, "mupdf"}, Case{"  MuPDF \t", "mupdf"}, Case{"", "mupdf"},
                          Case{"PDFium", "pdfium"}}) {
        EXPECT_EQ(requested_engine(c.value), c.expected) << (c.value ? c.value : "(unset)");
    }
    EXPECT_EQ(engine_name(), "mupdf");
}

TEST(PdfEngine, ThreadsReadTheirOwnDocumentsAtOnce) {
    TempDir tmp;
    const std::string path = tmp.write("t.pdf", one_page("/MediaBox [0 0 300 300]", "0 0 1 rg 0 0 300 300 re f"));
    std::vector<int> widths(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 5; ++k) {
                PdfDocument doc = open(path);
                widths[static_cast<std::size_t>(t)] += doc[0].get_pixmap(Matrix::zoom(1)).width;
            }
        });
    for (std::thread& th : threads) th.join();
    for (int w : widths) EXPECT_EQ(w, 1500);
}

// A mid-grey hairline of 0.05 pt at about two pixels a point comes out of
// the anti-aliased picture lighter than a comparison takes for ink (a grey
// level of 200). The widened render paints it at least a pixel wide, in its
// own grey along its whole length, and leaves the next plain render of the
// same thread as thin as before.
TEST(PdfPixmap, MinimumLineWidthDarkensHairlinesForThatRenderOnly) {
    TempDir tmp;
    PdfDocument doc = open(tmp.write("h.pdf", one_page("/MediaBox [0 0 200 100]", "0.5 G 0.05 w 10 50.3 m 190 50.3 l S")));
    const PdfPage page = doc[0];
    const auto ink_pixels = [](const Pixmap& p) {
        int count = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t* px = pixel(p, x, y);
                if (px[0] + px[1] + px[2] < 3 * 200) ++count;
            }
        return count;
    };
    const double zoom = 2.0159;
    const int thin = ink_pixels(page.get_pixmap(Matrix::zoom(zoom)));
    const int widened = ink_pixels(page.get_pixmap_min_line(Matrix::zoom(zoom), 1.0));
    const int thin_again = ink_pixels(page.get_pixmap(Matrix::zoom(zoom)));
    EXPECT_EQ(thin, 0);
    EXPECT_GE(widened, static_cast<int>(180 * zoom) - 4);  // the line's length in pixels
    EXPECT_EQ(thin_again, thin);
    // a page that does not render itself answers with its plain picture
    RecordedPage recorded;
    recorded.picture.width = 3;
    EXPECT_EQ(recorded.get_pixmap_min_line(Matrix::zoom(2), 1.0).width, 3);
}

// The picture starts as white paper the engine draws straight onto: every
// pixel away from the ink is pure white, whichever way the picture is made
// (at once, ahead on a drawing thread, plainly), also where a picture of the
// same size was made and freed just before.
TEST(PdfPixmap, PaperAwayFromTheInkIsPureWhite) {
    TempDir tmp;
    PdfDocument doc = open(tmp.write("w.pdf", one_page("/MediaBox [0 0 300 200]", "0 0 0 RG 2 w 20 100 m 280 100 l S")));
    const PdfPage page = doc[0];
    const double zoom = 3;
    const auto check = [&](const Pixmap& p, const char* how) {
        ASSERT_EQ(p.width, 900) << how;
        ASSERT_EQ(p.height, 600) << how;
        ASSERT_EQ(p.samples.size(), 900u * 600u * 3u) << how;
        int off_white = 0, ink = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t* px = pixel(p, x, y);
                const bool near_line = std::abs(y - 300) <= 6 && x >= 54 && x <= 846;
                if (!near_line && (px[0] != 255 || px[1] != 255 || px[2] != 255)) ++off_white;
                if (near_line && px[0] + px[1] + px[2] < 3 * 128) ++ink;
            }
        EXPECT_EQ(off_white, 0) << how;
        EXPECT_GE(ink, 3 * 780) << how;  // the stroke, 6 pixels wide, drawn along its length
    };
    for (int round = 0; round < 2; ++round) {
        check(page.get_pixmap_min_line(Matrix::zoom(zoom), 1.0), "at once");
        page.begin_pixmap_min_line(Matrix::zoom(zoom), 1.0);
        check(page.get_pixmap_min_line(Matrix::zoom(zoom), 1.0), "ahead");
        check(page.get_pixmap(Matrix::zoom(zoom)), "plain");
    }
}

namespace {

/// The records of a page as comparable text: every path with its kind,
/// paint, layer, dashes and points, every image box, every character kept.
std::string records_text(const PdfPage& page, TextKind kind) {
    std::string out;
    const auto num = [&](double v) { out += std::to_string(v) + " "; };
    for (const Drawing& d : page.get_drawings()) {
        out += d.type + " " + d.ocg.value_or("-") + " ";
        num(d.width);
        if (d.dashes)
            for (double v : *d.dashes) num(v);
        for (const PathItem& item : d.items)
            for (const PagePoint& p : item.p) num(p.x), num(p.y);
        out += "\n";
    }
    for (const ImageBox& b : page.get_image_info()) num(b.bbox.x0), num(b.bbox.y0), num(b.bbox.x1), num(b.bbox.y1);
    out += "\n";
    for (const CharRecord& c : page.chars(kind)) {
        out += c.text + " " + c.layer.value_or("-") + " ";
        num(c.box.x0), num(c.box.y1), num(c.size);
        out += c.clip ? "clipped\n" : "\n";
    }
    return out;
}

} // namespace

// A page's paths, image boxes and characters are read in one run and kept:
// whatever is asked first and however often, every answer is the one a
// fresh document gives, and closing the document lets them go.
TEST(PdfPageRecords, OneReadingAnswersEveryQuestionAlike) {
    TempDir tmp;
    PdfBuilder pdf;
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int ocg = pdf.add("<< /Type /OCG /Name (Walls) >>");
    const int image = pdf.add_stream("\x40", "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                             "/ColorSpace /DeviceGray /BitsPerComponent 8");
    pdf.catalog_entries = "/OCProperties << /OCGs [" + std::to_string(ocg) + " 0 R] /D << >> >>";
    pdf.add_page("/OC /W BDC 1 w [6 3] 0 d 10 10 m 200 10 l S EMC "
                 "q 0 0 100 100 re W n 0.5 0 0 RG 20 20 m 300 300 l S "
                 "BT /F1 10 Tf 40 40 Td (Clipped) Tj ET Q "
                 "0 0 1 rg 300 300 50 40 re f "
                 "BT /F1 12 Tf 3 Tr 100 700 Td (Hidden) Tj ET "
                 "q 80 0 0 60 400 500 cm /Im1 Do Q",
                 "/MediaBox [0 0 595 842] /Resources << /Font << /F1 " + std::to_string(font) +
                     " 0 R >> /Properties << /W " + std::to_string(ocg) + " 0 R >> /XObject << /Im1 " +
                     std::to_string(image) + " 0 R >> >>");
    const std::string path = tmp.write("records.pdf", pdf);
    for (const TextKind kind : {TextKind::dict, TextKind::dict_all}) {
        PdfDocument fresh = open(path);
        const std::string expected = records_text(fresh[0], kind);
        EXPECT_NE(expected.find("Walls"), std::string::npos);
        EXPECT_NE(expected.find("clipped"), std::string::npos);
        // images first, then text, then paths, twice over, on one document
        PdfDocument doc = open(path);
        EXPECT_EQ(doc[0].get_image_info().size(), 1u);
        EXPECT_FALSE(doc[0].chars(kind).empty());
        EXPECT_EQ(doc[0].get_drawings().size(), 3u);
        EXPECT_EQ(records_text(doc[0], kind), expected);
        EXPECT_EQ(records_text(doc[0], kind), expected);
        // the kept paths are handed out without a copy, and outlive the document
        const std::shared_ptr<const std::vector<Drawing>> kept = doc[0].shared_drawings();
        EXPECT_EQ(kept.get(), doc[0].shared_drawings().get());
        ASSERT_EQ(kept->size(), fresh[0].get_drawings().size());
        doc.close();
        EXPECT_THROW(doc[0], std::logic_error);
        EXPECT_EQ(kept->size(), 3u);
        EXPECT_EQ(kept->at(0).ocg, std::optional<std::string>("Walls"));
    }
}

namespace {

/// A page with a path, dashes, a clip, text in a standard font and an image:
/// what the engine's locks, stores, glyph caches and fonts all serve.
std::string engine_page(TempDir& tmp) {
    PdfBuilder pdf;
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int image = pdf.add_stream(std::string("\x00\x80\xFF\x40", 4), "/Type /XObject /Subtype /Image /Width 2 "
                                                                       "/Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8");
    pdf.add_page("0.3 w [4 2] 0 d 10 10 m 280 190 l S [] 0 d q 20 20 100 100 re W n 1 0 0 rg 0 0 200 200 re f Q "
                 "BT /F1 14 Tf 30 150 Td (Engine 123) Tj ET q 40 0 0 30 200 20 cm /Im1 Do Q",
                 "/MediaBox [0 0 300 200] /Resources << /Font << /F1 " + std::to_string(font) +
                     " 0 R >> /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>");
    return tmp.write("engine.pdf", pdf);
}

} // namespace

// A document opened while an engine of its own is chosen reads and draws as
// one in the shared engine, drawn ahead on another thread too; it stays in
// its engine after the choice ends and the engine's handle is gone, and may
// then be read, drawn and closed on another thread.
TEST(PdfEngine, APrivateEngineReadsAndDrawsAsTheSharedOne) {
    TempDir tmp;
    const std::string path = engine_page(tmp);
    PdfDocument shared = open(path);
    const std::string records = records_text(shared[0], TextKind::dict);
    const Pixmap picture = shared[0].get_pixmap_min_line(Matrix::zoom(2), 1.0);
    EXPECT_NE(records.find("E "), std::string::npos);

    std::optional<PdfDocument> moved;
    {
        const PrivateEngine engine;
        const EngineScope scope(engine);
        PdfDocument own = open(path);
        EXPECT_EQ(records_text(own[0], TextKind::dict), records);
        own[0].begin_pixmap_min_line(Matrix::zoom(2), 1.0);
        EXPECT_TRUE(own[0].get_pixmap_min_line(Matrix::zoom(2), 1.0).samples == picture.samples);
        moved.emplace(open(path));
    }
    // the scope and the engine's handle are gone; another thread takes the document over
    std::string read_there;
    bool same_picture = false;
    std::thread([&] {
        read_there = records_text((*moved)[0], TextKind::dict);
        (*moved)[0].begin_pixmap_min_line(Matrix::zoom(2), 1.0);
        same_picture = (*moved)[0].get_pixmap_min_line(Matrix::zoom(2), 1.0).samples == picture.samples;
    }).join();
    EXPECT_EQ(read_there, records);
    EXPECT_TRUE(same_picture);
    EXPECT_TRUE((*moved)[0].get_pixmap(Matrix::zoom(2)).samples == shared[0].get_pixmap(Matrix::zoom(2)).samples);
    moved->close();
    EXPECT_TRUE(moved->is_closed());
}

// Threads reading side by side, on the shared engine or each on one of its
// own, read and draw what one thread alone does.
TEST(PdfEngine, ThreadsSideBySideOnSharedOrOwnEnginesReadAlike) {
    TempDir tmp;
    const std::string path = engine_page(tmp);
    PdfDocument alone = open(path);
    const std::string records = records_text(alone[0], TextKind::dict);
    const Pixmap picture = alone[0].get_pixmap(Matrix::zoom(1.5));
    for (const bool own_engines : {false, true}) {
        std::vector<int> alike(4, 0);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < alike.size(); ++t)
            threads.emplace_back([&, t] {
                std::optional<PrivateEngine> engine;
                std::optional<EngineScope> scope;
                if (own_engines) scope.emplace(engine.emplace());
                for (int k = 0; k < 4; ++k) {
                    PdfDocument doc = open(path);
                    if (records_text(doc[0], TextKind::dict) == records &&
                        doc[0].get_pixmap(Matrix::zoom(1.5)).samples == picture.samples)
                        ++alike[t];
                }
            });
        for (std::thread& th : threads) th.join();
        for (int n : alike) EXPECT_EQ(n, 4) << (own_engines ? "own engines" : "shared engine");
    }
}

// A picture begun ahead is drawn on another thread from a record of the
// page: it must be the very picture the page draws when asked directly,
// hairlines widened, text, images, clips, dashes and a turned page alike.
TEST(PdfPixmap, APictureBegunAheadIsTheOneDrawnDirectly) {
    TempDir tmp;
    PdfBuilder pdf;
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int image = pdf.add_stream(std::string("\x00\x80\xFF\x40", 4), "/Type /XObject /Subtype /Image /Width 2 "
                                                                       "/Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8");
    const std::string resources = "/Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " +
                                  std::to_string(image) + " 0 R >> >>";
    const std::string content = "0 w 10 10 m 580 830 l S 0.1 w 0 0 1 RG [4 2] 0 d 20 400 m 570 405 l S [] 0 d "
                                "q 100 100 200 200 re W n 1 0 0 rg 50 50 300 300 re f Q "
                                "BT /F1 14 Tf 60 700 Td (Hairlines) Tj ET q 120 0 0 90 300 500 cm /Im1 Do Q "
                                "0.2 w 0 0.5 0 RG 400 100 m 450 300 500 100 550 300 c S";
    pdf.add_page(content, "/MediaBox [0 0 595 842] " + resources);
    pdf.add_page(content, "/MediaBox [0 0 595 842] /Rotate 90 " + resources);
    const std::string path = tmp.write("ahead.pdf", pdf);
    for (int index = 0; index < 2; ++index) {
        for (const double min_line : {0.0, 1.0}) {
            PdfDocument direct = open(path);
            const Pixmap want = direct[index].get_pixmap_min_line(Matrix::zoom(1.7), min_line);
            PdfDocument ahead = open(path);
            ahead[index].begin_pixmap_min_line(Matrix::zoom(1.7), min_line);
            ahead[index].get_drawings();  // the page is read meanwhile
            const Pixmap got = ahead[index].get_pixmap_min_line(Matrix::zoom(1.7), min_line);
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
            EXPECT_TRUE(got.samples == want.samples) << "page " << index << " min line " << min_line;
        }
    }
    // another picture than the one begun is drawn directly; a document
    // closed with a picture still begun stops it and closes
    PdfDocument doc = open(path);
    doc[0].begin_pixmap_min_line(Matrix::zoom(2), 1.0);
    const Pixmap other = doc[0].get_pixmap_min_line(Matrix::zoom(1), 1.0);
    EXPECT_EQ(other.width, 595);
    doc.close();
    EXPECT_TRUE(doc.is_closed());
}
