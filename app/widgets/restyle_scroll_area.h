#pragma once
// A scroll area that sizes its contents once per restyle, and not while hidden.
#include <QScrollArea>

namespace pelmio {

/// QScrollArea measures its whole contents (every word-wrapped label at the
/// area's width) the moment its style changes. A new window style sheet
/// restyles the area before its children, so that measure sees the old style
/// and is thrown away when the children's own restyle asks for a layout; and a
/// hidden area is measured for nothing. This area leaves the measure to the
/// layout request that follows (one per restyle, however many children
/// change), and while hidden keeps it until it is shown.
class RestyleScrollArea : public QScrollArea {
public:
    explicit RestyleScrollArea(QWidget* parent = nullptr) : QScrollArea(parent) {}

protected:
    bool event(QEvent* event) override;

private:
    /// A measure was left while the area was hidden.
    bool stale_ = false;
};

} // namespace pelmio
