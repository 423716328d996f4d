/*
 * Turns the shortcut table into the short list on the start page and builds that page's widgets.
 * The constructor makes a scroll area, a root widget with the page's style sheet and a centred
 * box, then adds the headings and a two-column grid with one line for each entry of
 * welcome_rows(). Looks are tied to object names: page_label() sets the names that the selectors
 * in welcome_style() match, so a renamed label loses its font. The widgets belong to the parent's
 * widget tree; the page object keeps plain pointers to two of them.
 */
#include "app/welcome/welcome_page.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <map>

#include "app/support/app_info.h"
#include "app/widgets/restyle_scroll_area.h"

namespace pelmio {
namespace {

// Both labels of a row carry the table's own key under this property, because the visible key text
// may have been rewritten by shown_key() and no longer match the table.
const char* const SHORTCUT_KEY_PROPERTY = "shortcutKey";

/// The key as the page shows it: mouse keys without their "(マウス) " mark.
QString shown_key(const QString& key) {
    // These two whole keys are tested first: the general replacement below would leave a space,
    // giving "マウス ホイール" instead of "マウスホイール".
    if (key == QStringLiteral("(マウス) ホイール")) return QStringLiteral("マウスホイール");
    if (key == QStringLiteral("(マウス) 中ボタンドラッグ")) return QStringLiteral("中ボタンドラッグ");
    // replace() changes the string in place, so it works on a copy. A key without the mark comes
    // back unchanged.
    QString shown = key;
    return shown.replace(QStringLiteral("(マウス) "), QStringLiteral("マウス "));
}

/// Characters as a reader counts them: a character outside the basic
/// plane is one, not the two halves it takes in UTF-16.
qsizetype code_points(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A complete pair moves i one step further and is counted once, so "A" followed by one
        // pair has size 3 but counts 2. The bound is tested before text[i + 1] is read, and a lone
        // half counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

QLabel* page_label(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

std::vector<WelcomeRow> welcome_rows(const std::vector<ShortcutSection>& table, const QStringList& keys) {
    // Assignment through operator[] lets a later row replace an earlier one. If that later
    // description is empty, the key is skipped below even though an earlier row had text.
    std::map<QString, QString> descriptions;
    for (const ShortcutSection& section : table)
        for (const ShortcutRow& row : section.rows) descriptions[row.key] = row.description;
    std::vector<WelcomeRow> rows;
    for (const QString& key : keys) {
        const auto it = descriptions.find(key);
        if (it == descriptions.end() || it->second.isEmpty()) continue;
        WelcomeRow row{key, shown_key(key), it->second, {}};
        // Thirty characters still pass whole; from 31 on the text is cut at its first " (". A long
        // description without one stays whole, gets no tooltip and relies on the label's word
        // wrap.
        if (code_points(row.description) > WELCOME_DESCRIPTION_MAX) {
            const qsizetype cut = row.description.indexOf(QStringLiteral(" ("));
            if (cut >= 0) {
                // The whole text is saved before the next line shortens it.
                row.tooltip = row.description;
                row.description = row.description.left(cut);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The fixed-width family is asked of the system at run time and quoted in the sheet, so a family
// name with spaces works; the generic monospace stands behind it.
QString welcome_style() {
    const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return QStringLiteral(
               "QLabel#welcomeTitle { font-size: 22pt; font-weight: bold; }"
               " QLabel#welcomeSubtitle { font-size: 11pt; }"
               " QLabel#welcomeGuide { font-size: 10pt; }"
               " QLabel#welcomeHeading { font-size: 10pt; font-weight: bold; margin-top: 8px; }"
               " QLabel#welcomeKey { font-size: 10pt; font-family: \"%1\", monospace; }"
               " QLabel#welcomeDesc { font-size: 10pt; }")
        .arg(mono);
}

WelcomePage::WelcomePage(QWidget* parent) {
    auto* scroll = new RestyleScrollArea(parent);
    scroll->setObjectName(QStringLiteral("welcomeScroll"));
    // The root follows the viewport's width, which is what gives the word-wrapped labels a width
    // to wrap at.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(80);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    // The root is made where the area keeps it, its fonts set before its
    // labels: a sheet set or a parent changed later styles all the labels
    // again under the window's sheet. The area takes it empty: it measures
    // what it is given at once, and the labels added after ask for their
    // measure when the page is first shown.
    auto* root = new QWidget(scroll->viewport());
    root->setObjectName(QStringLiteral("welcomeRoot"));
    root->setStyleSheet(welcome_style());
    scroll->setWidget(root);
    auto* root_layout = new QVBoxLayout(root);
    auto* box = new QWidget(root);
    box->setMaximumWidth(520);
    root_layout->addWidget(box, 0, Qt::AlignCenter);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(16);

    QLabel* title = page_label(APP_TITLE, QStringLiteral("welcomeTitle"), box);
    title->setAlignment(Qt::AlignCenter);
    QLabel* subtitle = page_label(QStringLiteral("DXF/DWG CAD エディタ"), QStringLiteral("welcomeSubtitle"), box);
    subtitle->setAlignment(Qt::AlignCenter);
    QLabel* separator = page_label(QString(), QStringLiteral("welcomeSep"), box);
    separator->setFixedHeight(1);
    QLabel* guide = page_label(
        QStringLiteral("DXF/DWG/JWWファイルをドラッグ＆ドロップ、または「ファイル → 開く」で読み込み"),
        QStringLiteral("welcomeGuide"), box);
    guide->setAlignment(Qt::AlignCenter);
    guide->setWordWrap(true);
    QLabel* heading = page_label(QStringLiteral("キーボードショートカット"), QStringLiteral("welcomeHeading"), box);
    for (QLabel* label : {title, subtitle, separator, guide, heading}) layout->addWidget(label);

    auto* rows = new QWidget(box);
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int at = 0;
    for (const WelcomeRow& row : welcome_rows(SHORTCUT_TABLE, WELCOME_SHORTCUT_KEYS)) {
        QLabel* key = page_label(row.shown_key, QStringLiteral("welcomeKey"), rows);
        // One fixed width for every key label makes the right-aligned keys end on the same line,
        // next to the descriptions.
        key->setFixedWidth(140);
        key->setAlignment(Qt::AlignRight | Qt::AlignTop);
        key->setProperty(SHORTCUT_KEY_PROPERTY, row.key);
        QLabel* description = page_label(row.description, QStringLiteral("welcomeDesc"), rows);
        // Without this, QLabel guesses the format, and a description that looks like markup would
        // be rendered as rich text.
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setProperty(SHORTCUT_KEY_PROPERTY, row.key);
        if (!row.tooltip.isEmpty()) description->setToolTip(row.tooltip);
        grid->addWidget(key, at, 0);
        grid->addWidget(description, at, 1);
        ++at;
    }
    layout->addWidget(rows);

    scroll_ = scroll;
    root_ = root;
}

} // namespace pelmio
