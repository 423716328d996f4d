#pragma once
// The modeless find-and-replace window. It owns only its fields and the
// result list; searching, replacing and moving the view are the window
// controller's (app/text/text_find_controller.h). A list belongs to one
// drawing and one search key, and is never replaced from when either changed.
#include <QDialog>
#include <QString>

#include <optional>
#include <tuple>
#include <vector>

#include "modules/annotate/text_find/text_find.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace pelmio {

namespace dxf {
class Document;
}
class TextFindController;

/// What the window's fields ask for.
struct TextFindParams {
    QString find;
    QString replace;
    /// "selected" or "all".
    QString scope = QStringLiteral("all");
    bool match_case = false;
    bool fold_width = false;
};

class TextFindDialog : public QDialog {
public:
    TextFindDialog(TextFindController& controller, QWidget* parent);

    /// A non-empty seed replaces the find text; then the window is synchronised.
    void open_for(const QString& seed);
    /// Counts the selection and empties a list whose drawing is no longer current.
    void sync_state();
    /// True when a search ran (with or without hits).
    bool search(bool quiet);
    void replace_next();
    void replace_all();
    TextFindParams params() const;
    /// The current row when valid, else -1.
    int current_row() const;
    void focus_find();
    /// A row's double-click: jumps to its text.
    void activate_row(int row);

    const std::vector<text_find::Hit>& hits() const { return _hits; }
    QString message() const;

    QLineEdit* find_edit = nullptr;
    QLineEdit* replace_edit = nullptr;
    QRadioButton* scope_all = nullptr;
    QRadioButton* scope_selected = nullptr;
    QCheckBox* match_case_box = nullptr;
    QCheckBox* fold_width_box = nullptr;
    QPushButton* search_button = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* all_button = nullptr;
    QPushButton* close_button = nullptr;
    QTableWidget* table = nullptr;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    using Key = std::tuple<QString, QString, bool, bool>;
    Key key_of(const TextFindParams& p) const { return {p.find, p.scope, p.match_case, p.fold_width}; }
    bool list_is_old() const;
    void clear_list();
    void fill(std::vector<text_find::Hit> hits);
    void select_row(int row);
    int first_replaceable(int from) const;
    QString blocked_summary() const;
    void show_message(const QString& text);

    TextFindController& _controller;
    std::vector<text_find::Hit> _hits;
    dxf::Document* _doc = nullptr;
    std::optional<Key> _key;
    QLabel* _message = nullptr;
};

} // namespace pelmio
