#pragma once
// The floating settings window of match properties: which entity is the
// source, a check box per copyable property, and a button to pick the source
// again. It keeps no source of its own; the tool fills it and reads it.
#include <QDialog>
#include <QString>

#include <vector>

#include "app/modify/match_props.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace pelmio {

class MatchPropPanel final : public QDialog {
    Q_OBJECT
public:
    explicit MatchPropPanel(QWidget* parent);

    /// Key -> checked, for every item.
    MatchOptions options() const;
    /// Sets the boxes (a missing key means checked) without signalling.
    void set_options(const MatchOptions& options);
    /// The source label, or the empty-source text; the repick button works only with a source.
    void set_source_text(const QString& text);

    QString source_text() const;
    QPushButton* repick_button() const { return _repick; }
    QCheckBox* box(const char* key) const;

signals:
    void options_changed();
    void repick_requested();

private:
    QLabel* _source = nullptr;
    QPushButton* _repick = nullptr;
    std::vector<QCheckBox*> _boxes;
};

} // namespace pelmio
