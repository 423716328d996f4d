// The large-drawing scene against the light road on real drawings: every
// corpus file that loads is drawn both ways into pictures of the same size and
// view, and the pictures must agree up to antialiasing and one-pixel shifts.
#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/layer_visibility.h"
#include "render/qt_font_engine.h"
#include "tests/corpus_dir.h"
#include "tests/render/road_pictures.h"

using namespace pelmio;
using pelmio::test::inked;
using pelmio::test::unmatched;

namespace {

constexpr int CORPUS_PICTURE_SIDE = 400;

std::unique_ptr<dxf::Document> load(const std::filesystem::path& path) {
    try {
        return dxf::read_file(path);
    } catch (const std::exception& first) {
        try {
            return dxf::recover(path).doc;
        } catch (const std::exception& second) {
            std::cerr << "[test] " << path.filename().string() << " does not load: " << first.what() << " / "
                      << second.what() << "\n";
            return nullptr;
        }
    }
}

struct Comparison {
    int differing = 0; // unmatched pixels, both ways
    int ink = 0;       // drawn pixels of the light picture
    QImage light, heavy;
};

/// Draws the model space of `doc` by both roads over the light picture's extent.
std::optional<Comparison> compare_roads(const dxf::Document& doc) {
    std::unique_ptr<QGraphicsScene> light = render_to_scene(doc, BG_COLOR);
    HeavyScene heavy(doc, render_config(BG_COLOR), std::nullopt, nullptr, /*screen_contrast=*/true);
    heavy.emit_all();
    heavy.assemble(doc_visible_layers(doc));
    QRectF view = light->itemsBoundingRect();
    if (!view.isValid() || view.isEmpty()) return std::nullopt;
    // A small margin keeps strokes on the border inside both pictures.
    const double m = std::max(view.width(), view.height()) * 0.02;
    view.adjust(-m, -m, m, m);
    Comparison c;
    c.light = test::picture(*light, view, CORPUS_PICTURE_SIDE);
    c.heavy = test::picture(heavy.scene(), view, CORPUS_PICTURE_SIDE);
    c.ink = inked(c.light);
    c.differing = unmatched(c.light, c.heavy) + unmatched(c.heavy, c.light);
    return c;
}

/// Files whose pictures differ on purpose, with the reason.
const std::map<std::string, std::string>& intended_differences() {
    static const std::map<std::string, std::string> files = {};
    return files;
}

} // namespace

TEST(HeavyCorpus, HeavyAndLightPicturesAgreeOnEveryFile) {
    PELMIO_REQUIRE_CORPUS();
    install_render_fonts();
    namespace fs = std::filesystem;
    const fs::path dir = test::corpus_dir() / "dxf";
    const char* dump = std::getenv("PELMIO_HEAVY_CORPUS_DUMP"); // folder for the pictures of a failing file
    int compared = 0;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".dxf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        std::unique_ptr<dxf::Document> doc = load(path);
        if (!doc) continue;
        std::optional<Comparison> c = compare_roads(*doc);
        if (!c) continue;
        ++compared;
        // Up to 2 % of the drawn pixels and a few stray ones may differ.
        const int allowed = 20 + c->ink / 50;
        const auto reason = intended_differences().find(name);
        const bool intended = reason != intended_differences().end();
        if (intended) std::cerr << "[test] " << name << " differs on purpose: " << reason->second << "\n";
        std::cerr << "[test] " << name << ": " << c->differing << " differing of " << c->ink << " drawn pixels\n";
        if (c->differing > allowed && dump) {
            c->light.save(QString::fromStdString((fs::path(dump) / (name + ".light.png")).string()));
            c->heavy.save(QString::fromStdString((fs::path(dump) / (name + ".heavy.png")).string()));
        }
        if (!intended) {
            EXPECT_LE(c->differing, allowed) << c->ink << " pixels drawn";
        }
    }
    EXPECT_GT(compared, 50);
}
