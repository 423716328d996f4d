#pragma once
// A shown window on a drawing with texts, whose input boxes, lists and
// message boxes answer as a test tells them and are recorded.
#include <QApplication>
#include <QPushButton>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/window/main_window.h"
#include "app/support/status_bar.h"
#include "app/text/text_edit_controller.h"
#include "app/text/text_style_dialog.h"
#include "app/text/text_styles_controller.h"
#include "core/text/text_style.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "picking_support.h"
#include "tests/support/fake_dialog_host.h"

namespace text_window_test {

/// The fonts the tests offer, whatever the machine has.
inline const pelmio::FontChoice GOTHIC_CHOICE{"MS ゴシック", "msgothic.ttc", "MS Gothic", true};
inline const pelmio::FontChoice MINCHO_CHOICE{"MS 明朝", "msmincho.ttc", "MS Mincho", true};

/// One input box or list as it was asked.
struct AskedInput {
    QString title, label, text;
    bool multiline = false;
    QStringList items;
    int current = -1;
};

struct TextWindow : picking_test::PickWindow {
    /// Answers of the input boxes and lists in turn; none left cancels.
    std::deque<std::optional<QString>> answers;
    std::vector<AskedInput> asked;

    explicit TextWindow(std::shared_ptr<pelmio::dxf::Document> doc = pelmio::dxf::new_document())
        : PickWindow(std::move(doc)) {
        pelmio::fake_dialogs(*w).input = [this](const QString& title, const QString& label, const QString& text, bool multiline) {
            asked.push_back({title, label, text, multiline, {}, -1});
            return next_answer();
        };
        pelmio::fake_dialogs(*w).item = [this](const QString& title, const QString& label, const QStringList& items, int current) {
            asked.push_back({title, label, {}, false, items, current});
            return next_answer();
        };
        w->text_styles().font_choices = std::vector<pelmio::FontChoice>{GOTHIC_CHOICE, MINCHO_CHOICE};
    }
    std::optional<QString> next_answer() {
        if (answers.empty()) return std::nullopt;
        std::optional<QString> a = answers.front();
        answers.pop_front();
        return a;
    }
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
    /// Runs `act` on the style dialog as the Edit menu would open it.
    template <typename Act>
    void with_style_dialog(Act act) {
        pelmio::answer_dialogs<pelmio::TextStyleDialog>(*w, [&](pelmio::TextStyleDialog& dialog) {
            act(dialog);
            return 0;
        });
        w->text_styles().open_text_styles();
        pelmio::fake_dialogs(*w).dialog = nullptr;
    }
    /// A right-button press as the window system sends it.
    void press_right(double x, double y) const {
        send(QEvent::MouseButtonPress, pixel(x, y), Qt::RightButton, Qt::RightButton, {});
    }
    /// Lets the lock notices of this turn of the event loop reach the status bar.
    void settle() const { QApplication::processEvents(); }
};

/// The style of a text as stored ("" when it has none).
inline std::string stored_style(const pelmio::EntityPtr& e) {
    const auto v = e->get("style");
    return v ? std::get<std::string>(*v) : std::string();
}

} // namespace text_window_test
