#pragma once
// The permanent widgets of the window's status bar: the tool and coordinate
// read-outs, the draw-target layer, the count of temporarily hidden entities,
// the drawing-aid toggles, the scale, GPU, level-of-detail and timing labels
// and the snap read-out. The features that own what a widget shows set its
// text and connect its clicks; this builds them in their order.
class QLabel;
class QMainWindow;
class QPushButton;

namespace pelmio {

class TrackingStatusBar;

class StatusBarController {
public:
    /// Gives the window its status bar and fills it.
    explicit StatusBarController(QMainWindow& window);
    /// The message line every part of the window writes to.
    TrackingStatusBar* status_line() const { return status_; }

    QLabel* tool_label() const { return tool_label_; }
    QLabel* coord_label() const { return coord_label_; }
    QLabel* stat_clayer() const { return stat_clayer_; }
    QPushButton* stat_temp_hidden() const { return stat_temp_hidden_; }
    QPushButton* stat_ortho() const { return stat_ortho_; }
    QPushButton* stat_polar() const { return stat_polar_; }
    QPushButton* stat_otrack() const { return stat_otrack_; }
    QPushButton* stat_snap() const { return stat_snap_; }
    QPushButton* stat_grid() const { return stat_grid_; }
    QPushButton* scale_label() const { return scale_label_; }
    QPushButton* gpu_label() const { return gpu_label_; }
    QLabel* lod_label() const { return lod_label_; }
    QLabel* perf_label() const { return perf_label_; }
    QLabel* snap_label() const { return snap_label_; }

private:
    TrackingStatusBar* status_ = nullptr;
    QLabel* tool_label_ = nullptr;
    QLabel* coord_label_ = nullptr;
    QLabel* stat_clayer_ = nullptr;
    QPushButton* stat_temp_hidden_ = nullptr;
    QPushButton* stat_ortho_ = nullptr;
    QPushButton* stat_polar_ = nullptr;
    QPushButton* stat_otrack_ = nullptr;
    QPushButton* stat_snap_ = nullptr;
    QPushButton* stat_grid_ = nullptr;
    QPushButton* scale_label_ = nullptr;
    QPushButton* gpu_label_ = nullptr;
    QLabel* lod_label_ = nullptr;
    QLabel* perf_label_ = nullptr;
    QLabel* snap_label_ = nullptr;
};

} // namespace pelmio
