#pragma once
// The quick-select dialog: types and layers to tick, a colour and a linetype
// to choose, and a live count. It holds signatures only, never entities, so
// ticking an item recounts plain records and the drawing stays untouched.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "modules/geom/select_filter/by_condition.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace pelmio {

/// No signals of its own (its controls are wired with lambdas), so no meta-object.
class QuickSelectDialog : public QDialog {
public:
    /// The signatures of a scope ("all" or "selection").
    using SignaturesOf = std::function<std::vector<Signature>(const std::string& scope)>;

    QuickSelectDialog(QWidget* parent, SignaturesOf signatures_of, bool has_selection);

    /// "all" or "selection".
    std::string scope() const;
    /// "new", "add" or "remove".
    std::string how() const;
    /// The ticks and choices; nothing ticked leaves types or layers unrestricted.
    Condition condition() const;
    /// The count last shown.
    std::size_t match_count() const { return _match_count; }

    // The controls, reachable for tests.
    QRadioButton* scope_all = nullptr;
    QRadioButton* scope_selection = nullptr;
    QListWidget* type_list = nullptr;
    QListWidget* layer_list = nullptr;
    QComboBox* color_combo = nullptr;
    QComboBox* linetype_combo = nullptr;
    QRadioButton* how_new = nullptr;
    QRadioButton* how_add = nullptr;
    QRadioButton* how_remove = nullptr;
    QLabel* count_label = nullptr;
    QPushButton* choose_button = nullptr;

private:
    void _rebuild();
    void _recount();

    SignaturesOf _signatures_of;
    std::vector<Signature> _signatures;
    std::size_t _match_count = 0;
};

} // namespace pelmio
