// Placing on real drawings of the public corpus through the window: the
// block browser over drawings with blocks, attributes and a metre unit,
// JWW drawings' paper symbols at their main scale and a figure registered
// from one and placed into an R12 drawing in another tab, a plan converted
// from a PDF taking symbols at its scale, and pictures (a rendered page, a
// large PNG, a turned JPEG) placed into a drawing whose own images are
// missing. Every drawing saved is read back and opened by the independent
// DXF reader.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/dimensions/drawing_scale_dialog.h"
#include "app/docks/docks_controller.h"
#include "app/documents/open_controller.h"
#include "app/documents/save_controller.h"
#include "app/images/image_attach_controller.h"
#include "app/symbols/block_browser_dialog.h"
#include "app/symbols/block_commands.h"
#include "app/symbols/block_insert_tool.h"
#include "app/symbols/figure_register_dialog.h"
#include "app/symbols/symbol_library_panel.h"
#include "app/symbols/symbol_placement.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/attr_keys.h"
#include "figure_root.h"
#include "placement_fixtures.h"
#include "tests/support/shell_word.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "modules/pdf/pdf_pages/pdf_pages.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "modules/state/image_attach/image_attach.h"
#include "tests/corpus_dir.h"
#include "tests/support/fake_dialog_host.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::BlockBrowserDialog;
using pelmio::ToolMode;
namespace dxf = pelmio::dxf;
namespace fs = std::filesystem;

namespace {

/// A window that answers the block browser, the figure dialog, the image
/// file dialog and the save dialog as a test tells it, and keeps a manifest
/// of what it saved for the independent reader.
struct CorpusWindow : ToolWindow {
    // Registered figures go into a temporary store, apart from the user's own.
    symbols_test::FigureRoot root;
    // choose and code are what the browser hook answers with; listed is what it reports back, the
    // block names the browser showed.
    std::string choose;
    int code = 0;
    QStringList listed;
    QString figure_name = QStringLiteral("コーパス図形");
    // Must be set before the drawing scale command runs, because the hook reads it while the
    // dialog is being answered.
    QString drawing_scale;
    fs::path save_target;
    // One line for each saved drawing, source and result parted by a tab. It stays open from the
    // constructor until expect_reader_passes() closes it.
    std::ofstream manifest;

    CorpusWindow() {
        pelmio::install_image_attach();
        manifest.open(fs::path(dir.path().toStdString()) / "manifest.txt");
        // The hook picks its answer by the dialog's type. It captures this and reads the members
        // at the time of the call, so a test steers it by setting them just before the command.
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            if (auto* reg = qobject_cast<pelmio::FigureRegisterDialog*>(&dialog)) {
                reg->name_field()->setText(figure_name);
                reg->category_field()->setEditText(QStringLiteral("コーパス"));
                return static_cast<int>(QDialog::Accepted);
            }
            if (auto* scale = qobject_cast<pelmio::DrawingScaleDialog*>(&dialog)) {
                scale->_scale_combo->setCurrentText(drawing_scale);
                scale->_real_button->setChecked(true);
                return static_cast<int>(QDialog::Accepted);
            }
            auto* browser = qobject_cast<BlockBrowserDialog*>(&dialog);
            // A dialog that is none of the three known kinds is run for real.
            if (!browser) return pelmio::fake_dialogs(*w).show_real(dialog);
            // The list is taken even when the answer is a cancel, so a test can look at the names
            // without placing anything.
            listed = symbols_test::list_and_choose(*browser, choose);
            return code;
        };
        // Pictures are started here with their path given, so the file dialog has nothing to
        // offer.
        w->image_attach().choose_file = [](const QString&, const QString&, const QString&) { return QString(); };
        // save_target is read on each call, so one hook serves several saves under different
        // names.
        w->saving().save_dialog_hook = [this](const QString&, const QString&, const QString&) {
            return QString::fromStdString(save_target.string());
        };
    }
    fs::path folder() const { return dir.path().toStdString(); }
    void open(const fs::path& file) const { w->opening().open_path_sync(QString::fromStdString(file.string())); }
    pelmio::SymbolLibraryPanel& panel() const { return *w->docks().symbol_panel(); }
    // Follows the pointer as it is, so the tests first assert that BLOCK_INSERT is the running
    // mode.
    pelmio::BlockInsertTool& tool() const { return *w->symbol_placement().tool(); }
    // Both answers are stored before the command, which opens the dialog and reaches the hook
    // within this call. An empty name with result 0 is a cancel.
    void browse(const std::string& name, int result) {
        choose = name;
        code = result;
        w->commands().call(pelmio::CommandId::block_browser)();
    }
    /// Saves the active drawing as `name` in the test's folder, reads it back
    /// and puts it into the manifest beside `source`.
    std::unique_ptr<dxf::Document> save_and_read(const fs::path& source, const std::string& name) {
        // The target has to be in place before save_as() asks for it through the hook.
        save_target = folder() / name;
        const bool saved = w->saving().save_as();
        QString asked;
        // Message boxes seen so far are gathered for the failure text, since an unexpected
        // question is a likely reason for a save that did not happen.
        for (const auto& box : boxes.seen) asked += box.title + QStringLiteral(": ") + box.text + QStringLiteral("\n");
        EXPECT_TRUE(saved) << name << ": " << message().toStdString() << "\n" << asked.toStdString();
        // Absolute, so the entry does not depend on the folder the reader is started in.
        manifest << fs::absolute(source).string() << '\t' << save_target.string() << '\n';
        // Callers check the pointer before using the drawing that was read back.
        return dxf::read_file(save_target);
    }
    /// The independent reader over every drawing saved: 0 when all pass or
    /// the reader is not installed.
    void expect_reader_passes() {
        // Closing flushes the lines to disk before another process reads them. Drawings saved
        // later would not be listed, so this is called once, as a test's last step.
        manifest.close();
        const fs::path list = folder() / "manifest.txt";
        const fs::path script = fs::path(PELMIO_TEST_DATA_DIR).parent_path() / "interop" / "independent_reader.py";
        // The paths go through a shell and are quoted one by one; output and errors both land in
        // the log beside the manifest.
        const int status =
            std::system(("/usr/bin/python3 " + pelmio::test::shell_word(script.string()) + " " + pelmio::test::shell_word(list.string()) +
                         " > " + pelmio::test::shell_word(list.string() + ".log") + " 2>&1")
                            .c_str());
        // A reader ended by a signal has no exit code; -1 makes that a failure too.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // 77 is the reader's way of saying it could not run here, which does not fail the test.
        if (code == 77) return;
        std::ifstream log(list.string() + ".log");
        // The log becomes the failure message, so the reader's complaint shows in the test output.
        EXPECT_EQ(code, 0) << std::string(std::istreambuf_iterator<char>(log), {});
    }
};

// The name must hold a string, otherwise std::get throws; callers pass INSERT entities.
std::string insert_name(const dxf::EntityPtr& insert) { return std::get<std::string>(insert->get_or_default("name")); }

std::size_t count_of(const dxf::Document& doc, const std::string& type) {
    std::size_t n = 0;
    // The cast is there because a const document is walked through the non-const modelspace();
    // nothing is changed. Empty slots are skipped, and each match adds 1 as a bool.
    for (const dxf::EntityPtr& e : const_cast<dxf::Document&>(doc).modelspace()) n += e && e->dxftype() == type;
    return n;
}

// The type is tested before the name, so insert_name() sees insertions only.
std::size_t inserts_of(const dxf::Document& doc, const std::string& name) {
    std::size_t n = 0;
    for (const dxf::EntityPtr& e : const_cast<dxf::Document&>(doc).modelspace())
        n += e && e->dxftype() == "INSERT" && insert_name(e) == name;
    return n;
}

/// The user's block to place from a drawing: the one with the most attribute
/// definitions, then the most entities, among those an insertion may refer to.
std::string block_to_place(dxf::Document& doc, std::size_t& attdefs) {
    // Walks the blocks once and keeps the best key. attdefs returns the count of visible attribute
    // definitions in the chosen block; if no block qualifies, the name is empty and the count 0.
    std::string best;
    std::pair<std::size_t, std::size_t> best_key{0, 0};
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        const std::string name = block->name();
        // Names starting with * belong to layouts and anonymous blocks, an empty block would show
        // nothing, and one that refers to a layout cannot be inserted.
        if (name.empty() || name[0] == '*' || block->size() == 0 || pelmio::block_refers_to_layout(doc, name)) continue;
        // Bit 1 of the flags marks an invisible attribute. Those are left out because the caller
        // expects one text for each definition counted here.
        std::size_t defs = 0;
        for (const dxf::EntityPtr& e : *block)
            defs += e->dxftype() == "ATTDEF" && (e->get_int(dxf::keys::attdef.FLAGS, 0) & 1) == 0;
        // Pairs compare by the first number, then the second: 2 definitions and 5 entities beat 1
        // and 40, and 0 with 12 beats 0 with 7. On a tie the earlier block stays.
        const std::pair<std::size_t, std::size_t> key{defs, block->size()};
        if (best.empty() || key > best_key) {
            best = name;
            best_key = key;
        }
    }
    attdefs = best_key.first;
    return best;
}

} // namespace

TEST(PlacementCorpus, BrowserListsPlacesAndExplodesRealBlocks) {
    PELMIO_REQUIRE_CORPUS();
    // One window takes all five drawings, so the manifest holds every result for a single run of
    // the reader at the end.
    CorpusWindow t;
    // JWW drawings are read with their blocks kept, which the reader does on
    // its switch; by default it explodes them.
    struct Case { const char* file; bool keep_blocks; };
    for (const auto& [file, keep_blocks] :
         {Case{"dxf/custom_blocks.dxf", false}, Case{"dxf/insert_bricscad_level_1.dxf", false},
          Case{"dxf/multi_insert_with_attribs.dxf", false}, Case{"jww/ezjww_2blocks.jww", true},
          Case{"jww/ezjww_sqr-circle-blocks.jww", true}}) {
        SCOPED_TRACE(file);
        const fs::path source = pelmio::test::corpus_file(file);
        // Set only around the opening and removed straight after, so the next drawing is read with
        // the default again.
        if (keep_blocks) ::setenv("PELMIO_JWW_KEEP_BLOCKS", "1", 1);
        t.open(source);
        ::unsetenv("PELMIO_JWW_KEEP_BLOCKS");
        dxf::Document& doc = t.doc();
        if (source.extension() == ".dxf") {
            // Shows that this file was opened and the document is not the one from the round
            // before.
            ASSERT_EQ(doc.filename(), source.string());
        }
        // Compared as sets: the browser must list each defined block, but the order is left open.
        std::set<QString> defined;
        for (const dxf::BlockLayoutPtr& block : doc.blocks()) defined.insert(QString::fromStdString(block->name()));
        t.browse("", 0);
        EXPECT_EQ(std::set<QString>(t.listed.begin(), t.listed.end()), defined);
        EXPECT_EQ(t->tool_mode(), ToolMode::SELECT) << "cancelled";

        std::size_t attdefs = 0;
        const std::string name = block_to_place(doc, attdefs);
        // Names and sizes for the message in case no block can be placed.
        QString blocks;
        for (const dxf::BlockLayoutPtr& block : doc.blocks())
            blocks += QStringLiteral("%1 (%2) ").arg(QString::fromStdString(block->name())).arg(block->size());
        ASSERT_FALSE(name.empty()) << blocks.toStdString();
        // Counts taken before anything is placed; the checks below are all relative to them.
        const std::size_t texts = count_of(doc, "TEXT"), all = t.count();
        const std::size_t inserts = inserts_of(doc, name);
        t.browse(name, BlockBrowserDialog::PLACE);
        ASSERT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT) << t.message().toStdString();
        ASSERT_TRUE(t.tool().move({-5000.0, -5000.0})) << "the outline follows the cursor";
        // The tool keeps running after a click, so two clicks give two insertions from one choice.
        t.click(-5000.0, -5000.0);
        t.click(-6000.0, -5000.0);
        EXPECT_EQ(inserts_of(doc, name), inserts + 2);
        EXPECT_EQ(insert_name(t.all("INSERT").back()), name);

        // Ends the first placement, so the mode checked after the next choice can only come from
        // that choice.
        t->set_tool(ToolMode::SELECT);
        t.browse(name, BlockBrowserDialog::PLACE_EXPLODED);
        ASSERT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT);
        const std::size_t before_exploded = t.count();
        t.click(-7000.0, -5000.0);
        EXPECT_GT(t.count(), before_exploded);
        EXPECT_EQ(inserts_of(doc, name), inserts + 2) << "the parts, not an insertion";
        EXPECT_EQ(count_of(doc, "ATTDEF"), 0u) << "attribute definitions do not land in the model space";
        // At least, not exactly: the block may hold plain texts of its own besides those made from
        // its attributes.
        EXPECT_GE(count_of(doc, "TEXT"), texts + attdefs) << "attributes arrive as texts";
        t->set_tool(ToolMode::SELECT);

        // The two insertions plus however many parts the exploded block left; all must still be
        // there after the round trip.
        const std::size_t placed = t.count() - all;
        const std::unique_ptr<dxf::Document> back =
            t.save_and_read(source, fs::path(file).stem().string() + ".placed.dxf");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->modelspace().size(), all + placed);
        EXPECT_TRUE(back->blocks().exists(name));
    }
    // After the loop, because it closes the manifest.
    t.expect_reader_passes();
}

TEST(PlacementCorpus, MetreDrawingTakesRealSymbolsInMetres) {
    PELMIO_REQUIRE_CORPUS();
    CorpusWindow t;
    t.open(pelmio::test::corpus_file("dxf/insert_bricscad_level_1.dxf"));
    // 6 is the DXF code for metres, the unit the scale below depends on.
    ASSERT_EQ(t.doc().header().get("$INSUNITS"), dxf::DxfValue(std::int64_t{6}));
    ASSERT_TRUE(t.panel().select_symbol(QStringLiteral("PL_WC")));
    // One millimetre is 0.001 of this drawing's units.
    EXPECT_DOUBLE_EQ(t.panel().scale_field()->value(), 0.001) << "a real-size fixture drawn in millimetres";
}

TEST(PlacementCorpus, JwwSymbolsAtTheMainScaleAndAFigureIntoR12) {
    PELMIO_REQUIRE_CORPUS();
    CorpusWindow t;
    for (const char* file : {"jww/ezjww_2blocks.jww", "jww/ezjww_sqr-circle-blocks.jww"}) {
        SCOPED_TRACE(file);
        const fs::path source = pelmio::test::corpus_file(file);
        t.open(source);
        const std::optional<std::string> main = t.doc().header().custom_get(pelmio::MAIN_SCALE_VAR);
        // rfind with position 0 only matches at the start, so this asks for text beginning with
        // "1:".
        ASSERT_TRUE(main && main->rfind("1:", 0) == 0);
        // The part after "1:" is the factor: "1:100" would give 100, and a symbol sized for paper
        // is enlarged that many times to print at its own size.
        const double denominator = std::stod(main->substr(2));
        ASSERT_TRUE(t.panel().select_symbol(QStringLiteral("EL_OUT1")));
        EXPECT_DOUBLE_EQ(t.panel().scale_field()->value(), denominator);
        t.panel().place_button()->click();
        ASSERT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT);
        const std::size_t inserts = t.all("INSERT").size();
        t.click(0.0, 0.0);
        ASSERT_EQ(t.all("INSERT").size(), inserts + 1);
        // The insertion must point at a block that now exists in this drawing.
        const dxf::BlockLayoutPtr block = t.doc().blocks().find(insert_name(t.all("INSERT").back()));
        ASSERT_TRUE(block);
        t->set_tool(ToolMode::SELECT);
    }
    // The whole of the last drawing becomes a figure, placed into an R12 drawing in another tab.
    std::vector<dxf::EntityPtr> everything;
    // The loop has left its last drawing active, so this gathers that one's model space, the
    // symbol just placed included.
    for (const dxf::EntityPtr& e : t.doc().modelspace()) everything.push_back(e);
    t->set_selection(everything, QString());
    t->commands().call(pelmio::CommandId::register_figure_from_selection)();
    ASSERT_TRUE(t.message().startsWith(QStringLiteral("図形登録: 「コーパス図形」"))) << t.message().toStdString();
    const fs::path r12 = pelmio::test::corpus_file("dxf/ASCII_R12.dxf");
    t.open(r12);
    ASSERT_EQ(t.doc().filename(), r12.string());
    // The registered figure is still the current entry after another drawing was opened, so it can
    // be placed without selecting it again.
    ASSERT_TRUE(t.panel().current() && t.panel().current()->first == "fig");
    t.panel().place_button()->click();
    ASSERT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT);
    const std::size_t inserts = t.all("INSERT").size();
    t.click(100.0, 100.0);
    ASSERT_EQ(t.all("INSERT").size(), inserts + 1) << t.message().toStdString();
    const std::string name = insert_name(t.all("INSERT").back());
    // Counted before saving, to be compared with the block read back.
    const std::size_t parts = t.doc().blocks().find(name)->size();
    EXPECT_GT(parts, 0u);
    t->set_tool(ToolMode::SELECT);
    // The figure's true colours: nearest colour numbers, so the drawing stays R12.
    t.boxes.answer = QMessageBox::No;
    const std::unique_ptr<dxf::Document> back = t.save_and_read(r12, "ASCII_R12.figure.dxf");
    ASSERT_TRUE(back);
    // The version must not have been raised to make room for the figure.
    EXPECT_EQ(back->dxfversion(), dxf::R12);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->blocks().exists(name));
    // Equal counts show that no part was dropped on the way to R12.
    EXPECT_EQ(back->blocks().find(name)->size(), parts);
    for (const dxf::BlockLayoutPtr& block : back->blocks())
        for (const dxf::EntityPtr& e : *block) EXPECT_TRUE(dxf::is_r12_entity_type(e->dxftype())) << e->dxftype();
    t.expect_reader_passes();
}

TEST(PlacementCorpus, ConvertedPlanTakesSymbolsAtItsScale) {
    PELMIO_REQUIRE_CORPUS();
    CorpusWindow t;
    const fs::path pdf = pelmio::test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf");
    const fs::path converted = t.folder() / "ajc_02.dxf";
    pelmio::pdf_vectorizer::ConvertOptions options;
    options.shape_check = false;
    const auto result = pelmio::pdf_vectorizer::PdfVectorizer().convert(pdf.string(), converted.string(), options);
    ASSERT_FALSE(result.error);
    t.open(converted);
    ASSERT_TRUE(t.panel().select_symbol(QStringLiteral("EL_OUT1")));
    EXPECT_DOUBLE_EQ(t.panel().scale_field()->value(), 100.0) << "the plan's 1:100";
    ASSERT_TRUE(t.panel().select_symbol(QStringLiteral("EL_FL1")));
    // findData gives -1 when the entry is missing, which the next line catches before the index is
    // used.
    const int real = t.panel().mode_combo()->findData(QStringLiteral("real"));
    ASSERT_GE(real, 0);
    t.panel().mode_combo()->setCurrentIndex(real);
    EXPECT_DOUBLE_EQ(t.panel().scale_field()->value(), 1.0);
    // In real mode the scale is 1, so the field shows the size as drawn.
    EXPECT_DOUBLE_EQ(t.panel().size_field()->value(), 1250.0) << "the fixture in its real millimetres";

    ASSERT_TRUE(t.panel().select_symbol(QStringLiteral("EL_OUT1")));
    t.panel().place_button()->click();
    ASSERT_EQ(t->tool_mode(), ToolMode::BLOCK_INSERT);
    // The block's name carries the symbol and its scale, so each scale gets a block of its own.
    EXPECT_EQ(t.tool().pending->name, "SYM_EL_OUT1_S100");
    const std::size_t inserts = t.all("INSERT").size();
    for (int i = 0; i < 5; ++i) t.click(i * 1000.0, -3000.0);
    EXPECT_EQ(t.all("INSERT").size(), inserts + 5);
    // Set before the command, whose dialog the hook answers with this text.
    t.drawing_scale = QStringLiteral("1:50");
    t->dimension_settings().set_drawing_scale();
    EXPECT_DOUBLE_EQ(t.panel().scale_field()->value(), 50.0) << "a new drawing scale rescales";
    // The tool was not restarted: the change of scale swaps the pending block while the placement
    // goes on.
    EXPECT_EQ(t.tool().pending->name, "SYM_EL_OUT1_S50") << "the running placement follows";
    t.click(6000.0, -3000.0);
    EXPECT_EQ(insert_name(t.all("INSERT").back()), "SYM_EL_OUT1_S50");
    t->set_tool(ToolMode::SELECT);
    const std::unique_ptr<dxf::Document> back = t.save_and_read(converted, "ajc_02.placed.dxf");
    ASSERT_TRUE(back);
    // Five clicks at 1:100 and one at 1:50 make six.
    EXPECT_EQ(count_of(*back, "INSERT"), inserts + 6);
    t.expect_reader_passes();
}

TEST(PlacementCorpus, PicturesIntoADrawingWithMissingImages) {
    PELMIO_REQUIRE_CORPUS();
    CorpusWindow t;
    const fs::path dir = t.folder();
    // A page of a corpus PDF, a 4000 × 3000 picture and a quarter-turned photograph.
    const auto page =
        pelmio::pdf_pages::render_page(pelmio::test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string(), 0, 20);
    ASSERT_TRUE(page);
    // The pixel rows are packed without padding, so the line length of 3 × width is given;
    // otherwise QImage would expect rows aligned to 4 bytes. The image only borrows the buffer,
    // which page keeps alive during the save.
    QImage(page->rgb.data(), page->width, page->height, 3 * page->width, QImage::Format_RGB888)
        .save(QString::fromStdString((dir / "page.png").string()));
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    ASSERT_TRUE(large.save(QString::fromStdString((dir / "large.png").string())));
    ASSERT_TRUE(symbols_test::write_oriented_jpeg(dir / "turned.jpg", 64, 32, 6));

    const fs::path source = pelmio::test::corpus_file("dxf/image__images.dxf");
    t.open(source);
    const std::size_t theirs = pelmio::iter_images(&t.doc()).size();
    ASSERT_GT(theirs, 0u);
    // Lets pending events run before the message about missing pictures is read.
    QApplication::processEvents();
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("画像が見つかりません: "))) << t.message().toStdString();

    // Handles of the images already there. What is not in this set after a placement is the new
    // picture, and it is added at the end of each round.
    std::set<std::string> seen;
    for (const dxf::EntityPtr& image : pelmio::iter_images(&t.doc())) seen.insert(image->handle());
    struct Case { const char* file; double width; double height; };
    // Each picture starts 1000 further right; the widest is 420, so they do not overlap.
    double x = 0;
    // Heights follow from the pixels: 400 × 3000 / 4000 = 300, and 100 × 64 / 32 = 200 for the
    // turned photograph. The page starts with 420.0, which keeps the whole calculation in floating
    // point.
    for (const Case& c : {Case{"page.png", 420.0, 420.0 * page->height / page->width}, Case{"large.png", 400.0, 300.0},
                          Case{"turned.jpg", 100.0, 200.0}}) {
        SCOPED_TRACE(c.file);
        t->image_attach().start_image_attach(QString::fromStdString((dir / c.file).string()));
        ASSERT_EQ(t->tool_mode(), ToolMode::IMAGE_PLACE) << t.message().toStdString();
        t.click(x, 0.0);
        // Same height as the corner, so the horizontal distance is the width.
        t.click(x + c.width, 0.0);
        std::vector<dxf::EntityPtr> added;
        for (const dxf::EntityPtr& image : pelmio::iter_images(&t.doc()))
            if (!seen.count(image->handle())) added.push_back(image);
        // Exactly one new image for two clicks.
        ASSERT_EQ(added.size(), 1u) << t.message().toStdString();
        seen.insert(added[0]->handle());
        const auto box = pelmio::image_bbox(*added[0]);
        EXPECT_NEAR(box[2] - box[0], c.width, 1e-6);
        EXPECT_NEAR(box[3] - box[1], c.height, 1e-6);
        x += 1000.0;
    }
    // The drawing came from the corpus folder but is saved into the folder holding the three
    // pictures, so their names can be stored without a path.
    const std::unique_ptr<dxf::Document> back = t.save_and_read(source, "image__images.placed.dxf");
    ASSERT_TRUE(back);
    std::set<std::string> stored;
    for (const dxf::EntityPtr& image : pelmio::iter_images(back.get())) stored.insert(pelmio::stored_name_of(*image));
    for (const char* file : {"page.png", "large.png", "turned.jpg"})
        EXPECT_TRUE(stored.count(file)) << file << ": saved beside the pictures, the path is relative";
    // The drawing's own images survive the save although their files are missing.
    EXPECT_EQ(pelmio::iter_images(back.get()).size(), theirs + 3);
    t.expect_reader_passes();
}
