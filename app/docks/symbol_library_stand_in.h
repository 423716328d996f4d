#pragma once
// The symbol library dock's content until the symbol library itself is
// built: the signals the window listens to, and a note that it is not there
// yet. The window's slots for these signals do nothing so far.
#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace pelmio {

class SymbolLibraryPanel : public QWidget {
    Q_OBJECT
public:
    explicit SymbolLibraryPanel(QWidget* parent = nullptr);

    /// The drawing's scale as a hint for placing symbols ("1:100"); kept for the library.
    void set_scale_hint_provider(std::function<QString()> provider) { _scale_hint = std::move(provider); }

signals:
    void insert_requested(const QVariantMap& request);
    void placement_changed(const QVariantMap& request);
    void cancel_requested();
    void presentation_requested();
    void popup_size_requested(bool expanded);
    void register_requested();

private:
    std::function<QString()> _scale_hint;
};

} // namespace pelmio
