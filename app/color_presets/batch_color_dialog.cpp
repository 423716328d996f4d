/*
 * Lets the user choose new colours for the layers of a drawing and keep such choices as named
 * presets. The choices gather in color_map, which a colour pick extends and a preset replaces; the
 * layer list is then filled again to show them. The drawing is only read here: the caller takes
 * the map and the flatten flag through get_result and applies them. Changes to the preset store
 * are followed by a refill of the preset list and then by the store's notice, if it has one.
 */
#include "app/color_presets/batch_color_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/support/qt_text.h"
#include "dxf/document/tables.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

const QString JSON_FILTER = QStringLiteral("JSON (*.json)");

QString rgb_text(int r, int g, int b) { return QStringLiteral("RGB(%1,%2,%3)").arg(r).arg(g).arg(b); }

/// The colour the map gives a layer: its own entry (names compare without
/// case), else the "*" entry; nothing when neither is there.
std::optional<ColorTriple> chosen_for(const std::map<std::string, ColorTriple>& map, const std::string& layer) {
    // The "*" entry is skipped in the loop and used only when no name fits. With "*" red and
    // "WALL" blue, the layer "wall" gets blue and "DOOR" gets red.
    const std::string key = dxf::name_key(layer);
    for (const auto& [name, rgb] : map)
        if (name != "*" && dxf::name_key(name) == key) return rgb;
    const auto star = map.find("*");
    return star == map.end() ? std::nullopt : std::optional<ColorTriple>(star->second);
}

} // namespace

// The document and the store are held by reference and must outlive the dialog. The widgets are
// created first and the lists filled last, since the fill methods write into them.
BatchColorDialog::BatchColorDialog(dxf::Document& doc, PresetStore& store, QWidget* parent, const QString& note)
    : QDialog(parent), _doc(doc), _store(store) {
    setWindowTitle(QStringLiteral("バッチ色変換"));
    resize(500, 400);
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("レイヤ色設定:"), this));
    layer_list = new QListWidget(this);
    layout->addWidget(layer_list, 1);
    auto* change = new QPushButton(QStringLiteral("色変更"), this);
    connect(change, &QPushButton::clicked, this, [this] { _change_color(); });
    layout->addWidget(change);

    auto* group = new QGroupBox(QStringLiteral("プリセット"), this);
    auto* group_layout = new QVBoxLayout(group);
    preset_list = new QListWidget(group);
    group_layout->addWidget(preset_list);
    auto* buttons_row = new QHBoxLayout();
    const std::pair<QString, void (BatchColorDialog::*)()> actions[] = {
        {QStringLiteral("適用"), &BatchColorDialog::_apply_preset},
        {QStringLiteral("保存"), &BatchColorDialog::_save_preset},
        {QStringLiteral("削除"), &BatchColorDialog::_delete_preset},
        {QStringLiteral("Import"), &BatchColorDialog::_import_presets},
        {QStringLiteral("Export"), &BatchColorDialog::_export_presets},
    };
    for (const auto& [label, slot] : actions) {
        auto* button = new QPushButton(label, group);
        // The init capture gives the lambda its own copy of the member pointer; a structured
        // binding cannot be captured by its plain name in C++17, and the array is gone once the
        // constructor returns.
        connect(button, &QPushButton::clicked, this, [this, slot = slot] { (this->*slot)(); });
        buttons_row->addWidget(button);
    }
    group_layout->addLayout(buttons_row);
    layout->addWidget(group, 1);

    flatten_check = new QCheckBox(QStringLiteral("BYLAYER→固定色フラット化も実行"), this);
    layout->addWidget(flatten_check);

    note_label = new QLabel(note, this);
    note_label->setWordWrap(true);
    note_label->setStyleSheet(QStringLiteral("color: #B26A00; font-weight: bold;"));
    note_label->setVisible(!note.isEmpty());
    layout->addWidget(note_label);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    _fill_layers();
    _fill_presets();
}

// Returns a copy of the choices as they stand, whether the dialog was accepted or cancelled, so
// the caller has to check that itself.
std::pair<std::map<std::string, ColorTriple>, bool> BatchColorDialog::get_result() const {
    return {color_map, flatten_check->isChecked()};
}

void BatchColorDialog::_fill_layers() {
    // Clearing the list loses the current row, so it is noted here and restored at the end, if the
    // list still has that many rows.
    const int current = layer_list->currentRow();
    layer_list->clear();
    for (const dxf::RowPtr& row : _doc.layers()) {
        const dxf::Layer layer(row);
        const std::string name = layer.name();
        QString text = q(name) + QStringLiteral("  [");
        // The true colour is packed with red in the high byte: 0xFF8000 shows as RGB(255,128,0).
        if (const auto rgb = layer.true_color())
            text += rgb_text(int((*rgb >> 16) & 0xFF), int((*rgb >> 8) & 0xFF), int(*rgb & 0xFF));
        else
            text += QStringLiteral("ACI=%1").arg(layer.color());
        text += QLatin1Char(']');
        // The drawing's colour stays in the row; what OK will give it follows.
        if (const auto chosen = chosen_for(color_map, name))
            text += QStringLiteral("  → ") + rgb_text((*chosen)[0], (*chosen)[1], (*chosen)[2]);
        // Built with the list as its parent, the item adds itself to it and is owned by it.
        auto* item = new QListWidgetItem(text, layer_list);
        // The row's text also carries colours, so the bare layer name is stored beside it for
        // _change_color to read.
        item->setData(Qt::UserRole, q(name));
    }
    if (current >= 0 && current < layer_list->count()) layer_list->setCurrentRow(current);
}

// The text of a row is the preset's name and serves as the key for applying and deleting. Each
// refill selects the first preset, whichever was selected before.
void BatchColorDialog::_fill_presets() {
    preset_list->clear();
    for (const std::string& name : _store.names()) preset_list->addItem(q(name));
    if (preset_list->count() > 0) preset_list->setCurrentRow(0);
}

void BatchColorDialog::_report_store() {
    const std::string notice = _store.take_notice();
    if (!notice.empty()) ask_box(hooks, this, QMessageBox::Warning, QStringLiteral("プリセット"), q(notice));
}

void BatchColorDialog::_change_color() {
    const QListWidgetItem* item = layer_list->currentItem();
    if (!item) return;
    const QString name = item->data(Qt::UserRole).toString();
    // The colour picker opens on the layer's true colour; a layer that has only an index colour,
    // or is no longer found, starts from white.
    QColor start(Qt::white);
    if (const dxf::RowPtr row = _doc.layers().find(name.toStdString())) {
        if (const auto rgb = dxf::Layer(row).true_color()) start = QColor::fromRgb(QRgb(*rgb));
    }
    const std::optional<QColor> picked = ask_color(hooks, this, start, QStringLiteral("レイヤ '%1' の色").arg(name));
    // Cancelling the picker leaves the map and the list as they were.
    if (!picked) return;
    color_map[name.toStdString()] = ColorTriple{picked->red(), picked->green(), picked->blue()};
    _fill_layers();
}

void BatchColorDialog::_apply_preset() {
    const QListWidgetItem* item = preset_list->currentItem();
    if (!item) return;
    const std::optional<ColorPreset> preset = _store.get(item->text().toStdString());
    if (!preset) return;
    // The preset replaces the whole map, so colours picked by hand before it are dropped unless
    // the preset has them too.
    color_map = preset->layer_colors;
    flatten_check->setChecked(preset->flatten);
    _fill_layers();
}

void BatchColorDialog::_save_preset() {
    const std::optional<QString> name = ask_text(hooks, this, QStringLiteral("プリセット保存"), QStringLiteral("プリセット名:"));
    // A cancelled prompt and an empty name both end here, before the store is touched.
    if (!name || name->isEmpty()) return;
    _store.add({name->toStdString(), color_map, flatten_check->isChecked()});
    _fill_presets();
    _report_store();
}

void BatchColorDialog::_delete_preset() {
    const QListWidgetItem* item = preset_list->currentItem();
    if (!item) return;
    _store.remove(item->text().toStdString());
    // The list is refilled before the notice, so that the box appears over the list as the store
    // now has it.
    _fill_presets();
    _report_store();
}

void BatchColorDialog::_import_presets() {
    // The list is read again only after a successful import; a cancelled or failed one returns
    // false.
    if (_store_file(QStringLiteral("Import"), false, QStringLiteral("%1件インポートしました"),
                    [this](const std::string& path) { return _store.import_json(path); })) {
        _fill_presets();
        _report_store();
    }
}

void BatchColorDialog::_export_presets() {
    _store_file(QStringLiteral("Export"), true, QStringLiteral("%1件エクスポートしました"),
                [this](const std::string& path) { return _store.export_json(path); });
}

// The shared course of import and export: ask for the path, run the action, report. The action
// returns the number of presets, which fills the %1 of the done text, so 3 imported presets give
// "3件インポートしました". False covers both a cancelled file dialog and a failure, and only the failure
// brings a message.
bool BatchColorDialog::_store_file(const QString& kind, bool save, const QString& done,
                                   const std::function<int(const std::string&)>& action) {
    const QString path = ask_file(hooks, this, QStringLiteral("プリセット") + kind, JSON_FILTER, save);
    if (path.isEmpty()) return false;
    int count = 0;
    try {
        count = action(path.toStdString());
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        ask_box(hooks, this, QMessageBox::Critical, kind, QString::fromUtf8(e.what()));
        return false;
    }
    ask_box(hooks, this, QMessageBox::Information, kind, done.arg(count));
    return true;
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_batch_color_dialog.cpp"
