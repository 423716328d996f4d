#pragma once
// The symbol library dock's content until the symbol library itself is
// built: the signals the window listens to, and a note that it is not there
// yet, with the drawing scale that symbols would be placed at. The window's
// slots for these signals do nothing so far.
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace pelmio {

class SymbolLibraryPanel : public QWidget {
    Q_OBJECT
public:
    explicit SymbolLibraryPanel(QWidget* parent = nullptr);

    /// The drawing scale denominator symbols are placed at (none when unknown).
    void set_scale_hint_provider(std::function<std::optional<double>()> provider) {
        _scale_hint = std::move(provider);
    }
    /// Asks the provider again and shows the scale; after every full redraw
    /// and every change of the drawing scale.
    void update_scale_hint();
    /// The scale line as shown.
    QString scale_text() const;

signals:
    void insert_requested(const QVariantMap& request);
    void placement_changed(const QVariantMap& request);
    void cancel_requested();
    void presentation_requested();
    void popup_size_requested(bool expanded);
    void register_requested();

private:
    std::function<std::optional<double>()> _scale_hint;
    QLabel* _scale_label = nullptr;
};

} // namespace pelmio
