// The text features of the window on drawings with the mix real files have:
// opening the text style dialog, the canvas menu's style list over every
// selected text and the content box of one text at 200,000 entities with
// 50,000 texts in four styles (target: each under 150 ms), and a right press
// that selects a text for the canvas menu at 1,000,000 entities (target:
// under 5 ms).
#include <QApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/text/text_edit_controller.h"
#include "app/text/text_style_dialog.h"
#include "app/text/text_styles_controller.h"
#include "bench/mixed_drawing.h"
#include "bench/qt_bench_main.h"
#include "bench/shown_window.h"
#include "core/text/text_style_edits.h"
#include "modules/state/purge/purge.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using namespace pelmio;

/// 200,000 mixed entities of which 50,000 are texts, spread over four styles.
std::shared_ptr<dxf::Document> styled_drawing() {
    static std::shared_ptr<dxf::Document> doc = [] {
        std::shared_ptr<dxf::Document> d(bench::mixed_drawing(166670).release());
        const std::vector<FontChoice> fonts = text_style::installed_fonts();
        const FontChoice font = fonts.empty() ? FontChoice{"MS ゴシック", "msgothic.ttc", "MS Gothic", true} : fonts.front();
        for (const char* name : {"注記", "室名", "寸法"}) NewStyle(name, font).apply(*d);
        const char* styles[] = {"Standard", "注記", "室名", "寸法"};
        for (int i = 0; i < 33330; ++i)
            dxf::add_text(d->modelspace(), "追加の注記",
                          {{"insert", dxf::Vec3{double(i % 300) * 300, double(i / 300) * 300, 0}},
                           {"height", 250.0},
                           {"style", std::string(styles[i % 4])}});
        return d;
    }();
    return doc;
}

std::vector<EntityPtr> texts_of(const dxf::Document& doc) {
    std::vector<EntityPtr> texts = doc.modelspace().query_type("TEXT");
    return texts;
}

void BM_OpenTextStyleDialog(benchmark::State& state) {
    auto w = bench::shown_window_on(styled_drawing());
    std::size_t rows = 0;
    pelmio::answer_dialogs<TextStyleDialog>(*w, [&](TextStyleDialog& dialog) {
        rows = dialog.rows().size();
        return 0;
    });
    for (auto _ : state) w->text_styles().open_text_styles();
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["texts"] = static_cast<double>(texts_of(*w->document()).size());
}
BENCHMARK(BM_OpenTextStyleDialog)->Unit(benchmark::kMillisecond);

void BM_OpenStyleListForSelectedTexts(benchmark::State& state) {
    auto w = bench::shown_window_on(styled_drawing());
    const std::vector<EntityPtr> texts = texts_of(*w->document());
    w->context()->selected_entities = texts;
    int items = 0;
    pelmio::fake_dialogs(*w).item = [&](const QString&, const QString&, const QStringList& names, int) {
        items = static_cast<int>(names.size());
        return std::optional<QString>();
    };
    for (auto _ : state) w->text_styles().change_selected_text_style();
    state.counters["items"] = items;
    state.counters["selected"] = static_cast<double>(texts.size());
    w->context()->selected_entities.clear();
}
BENCHMARK(BM_OpenStyleListForSelectedTexts)->Unit(benchmark::kMillisecond);

void BM_OpenTextContentBox(benchmark::State& state) {
    auto w = bench::shown_window_on(styled_drawing());
    const EntityPtr text = texts_of(*w->document()).front();
    pelmio::fake_dialogs(*w).input = [](const QString&, const QString&, const QString&, bool) { return std::optional<QString>(); };
    for (auto _ : state) w->text_edit().edit_text_entity(text);
}
BENCHMARK(BM_OpenTextContentBox)->Unit(benchmark::kMillisecond);

void BM_RightPressSelectsText(benchmark::State& state) {
    static std::shared_ptr<dxf::Document> million(bench::mixed_drawing(1000000).release());
    auto w = bench::shown_window_on(million);
    // Two texts near the middle, pressed in turn so that every press changes the selection.
    std::vector<dxf::Vec2> at;
    for (const EntityPtr& e : million->modelspace().query_type("TEXT")) {
        const dxf::Vec3 p = std::get<dxf::Vec3>(*e->get("insert"));
        if (std::get<double>(e->get_or("rotation", 0.0)) != 0.0) continue;  // upright ones, so that the press lands inside the letters
        if (std::abs(p.x - bench::MIXED_SPAN / 2) < 5000 && std::abs(p.y - bench::MIXED_SPAN / 2) < 5000)
            at.push_back({p.x + 100, p.y + 100});
        if (at.size() == 2) break;
    }
    if (at.size() < 2) {
        state.SkipWithError("no texts near the middle");
        return;
    }
    // Twenty metres across the canvas: a room or two, the pick reach about 250 mm.
    const double scale = w->canvas()->viewport()->width() / 20000.0;
    w->canvas()->setTransform(QTransform::fromScale(scale, -scale));
    w->canvas()->centerOn(at[0].x, at[0].y);
    QWidget* vp = w->canvas()->viewport();
    std::size_t i = 0, chosen = 0;
    for (auto _ : state) {
        const dxf::Vec2 p = at[i++ % 2];
        const QPointF pixel = w->canvas()->mapFromScene(QPointF(p.x, p.y));
        QMouseEvent press(QEvent::MouseButtonPress, pixel, vp->mapToGlobal(pixel), Qt::RightButton, Qt::RightButton, {});
        QApplication::sendEvent(vp, &press);
        chosen += w->context()->selected_entities.size() == 1 &&
                  w->context()->selected_entities.front()->dxftype() == "TEXT";
    }
    state.counters["text_chosen_share"] = static_cast<double>(chosen) / static_cast<double>(std::max<std::size_t>(i, 1));
    w->context()->selected_entities.clear();
}
BENCHMARK(BM_RightPressSelectsText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // As at start-up: the rows ask the purge's scan which styles are in use.
    pelmio::purge::install_purge();
    return pelmio::bench::run_qt_benchmarks(argc, argv);
}
