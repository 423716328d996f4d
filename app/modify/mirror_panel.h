#pragma once
// The mirror tool's settings panel: flip buttons that mirror the selection in
// place, the keep-source check box and a small drawing of what mirroring does.
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace pelmio {

/// The drawing at the top of the panel: the dashed axis with its two points,
/// the source flag and its mirror image.
class MirrorDiagram : public QWidget {
    Q_OBJECT
public:
    explicit MirrorDiagram(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A tool window shown without taking the focus, so the canvas keeps its keys.
class MirrorPanel : public QWidget {
    Q_OBJECT
public:
    explicit MirrorPanel(QWidget* parent = nullptr);
    bool keep() const;
    /// Sets the check box without emitting keep_changed.
    void set_keep(bool on);
    QPushButton* flip_h_button() const { return _flip_h; }
    QPushButton* flip_v_button() const { return _flip_v; }
    QCheckBox* keep_box() const { return _keep; }

signals:
    /// "h" (left-right) or "v" (up-down).
    void flip_requested(const QString& direction);
    void keep_changed(bool on);
    /// The user closed the panel (its close box or Esc).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* _flip_h = nullptr;
    QPushButton* _flip_v = nullptr;
    QCheckBox* _keep = nullptr;
};

} // namespace pelmio
