/*
 * Builds a small tool window with one check box per entry of MATCH_PROP_ITEMS and carries the
 * checks in and out as a map from key to bool. The boxes are stored in the table's order, so index
 * i means the same property in both, and every lookup here relies on that. User clicks leave as
 * signals for the tool to act on; the source text comes in from outside and also decides whether
 * the repick button can be pressed.
 */
#include "app/modify/match_prop_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelmio {

MatchPropPanel::MatchPropPanel(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("プロパティコピー"));
    // The canvas keeps the keys: Esc and the shortcuts go on working while it shows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    _source = new QLabel(this);
    _source->setTextFormat(Qt::PlainText);
    _source->setWordWrap(true);
    layout->addWidget(_source);
    layout->addWidget(new QLabel(QStringLiteral("写す項目:"), this));
    for (const MatchItem& item : MATCH_PROP_ITEMS) {
        auto* box = new QCheckBox(QString::fromUtf8(item.label), this);
        box->setChecked(true);
        box->setFocusPolicy(Qt::NoFocus);
        box->setProperty("match_key", QString::fromLatin1(item.key));
        // Only a click is the user's: set_options and the window never signal back.
        connect(box, &QCheckBox::clicked, this, [this] { emit options_changed(); });
        layout->addWidget(box);
        _boxes.push_back(box);
    }
    _repick = new QPushButton(QStringLiteral("元の図形を選び直す"), this);
    _repick->setFocusPolicy(Qt::NoFocus);
    // QDialog makes its push buttons auto-default, so Enter would otherwise press this one.
    _repick->setAutoDefault(false);
    _repick->setDefault(false);
    connect(_repick, &QPushButton::clicked, this, [this] { emit repick_requested(); });
    layout->addWidget(_repick);
    auto* note = new QLabel(QStringLiteral("元の図形をクリック → 写す先をクリック (続けて何個でも)。\n"
                                           "ドラッグで囲むと、範囲の図形へまとめて写します。\n"
                                           "ロックしたレイヤの図形は変えません。Esc で終了。"),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(note);
    // Comes last because it touches both the label and the button, which must exist by now.
    set_source_text({});
}

MatchOptions MatchPropPanel::options() const {
    MatchOptions out;
    for (std::size_t i = 0; i < _boxes.size(); ++i) out[MATCH_PROP_ITEMS[i].key] = _boxes[i]->isChecked();
    return out;
}

void MatchPropPanel::set_options(const MatchOptions& options) {
    for (std::size_t i = 0; i < _boxes.size(); ++i) {
        const auto it = options.find(MATCH_PROP_ITEMS[i].key);
        // A map holding only color = false therefore clears the color box and checks all the
        // others.
        const bool on = it == options.end() || it->second;
        if (_boxes[i]->isChecked() == on) continue;
        // clicked is not emitted by setChecked, but toggled is; the blocker silences that as well.
        const QSignalBlocker quiet(_boxes[i]);
        _boxes[i]->setChecked(on);
    }
}

void MatchPropPanel::set_source_text(const QString& text) {
    _source->setText(text.isEmpty() ? QStringLiteral("元の図形: まだ選んでいません") : text);
    _repick->setEnabled(!text.isEmpty());
    // A two-line source needs more room than the empty-source line.
    adjustSize();
}

QString MatchPropPanel::source_text() const { return _source->text(); }

// The characters are compared, not the pointers, so any null-terminated copy of a key finds its
// box; an unknown key gives null.
QCheckBox* MatchPropPanel::box(const char* key) const {
    for (std::size_t i = 0; i < _boxes.size(); ++i)
        if (std::string_view(MATCH_PROP_ITEMS[i].key) == key) return _boxes[i];
    return nullptr;
}

} // namespace pelmio
