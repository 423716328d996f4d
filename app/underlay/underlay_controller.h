#pragma once
// The tracing underlay: a PDF page or a picture laid under the drawing on the
// one canvas, its opacity slider on the underlay's toolbar (with the grouped
// twin of the slider) and the toolbar action that clears it.
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QSlider;
class QToolBar;
class QWidget;

namespace pelmio {

class CommandTable;
class DialogHost;
class SceneAccess;

class UnderlayController {
public:
    /// Frames a rectangle (centre, width, height in drawing units) on the canvas.
    using FrameRect = std::function<void(double cx, double cy, double w, double h)>;

    /// The picture goes on `scene`'s canvas, brought forward by `show_canvas`;
    /// `frame_rect` frames a picture with no drawing under it.
    UnderlayController(SceneAccess& scene, DialogHost& dialogs, std::function<void()> show_canvas,
                       FrameRect frame_rect);
    /// Registers the opening and the clearing of the underlay.
    void register_commands(CommandTable& table);

    /// Asks for a PDF page or a picture and lays it under the drawing.
    void open_background();
    /// Takes the underlay picture away; its place is replaced at the next opening.
    void clear_background();
    /// The opacity slider moved: value / 100 is the underlay's opacity.
    void on_opacity_changed(int value);

    /// With a toolbar: keeps `clear_action`, puts the opacity slider with its
    /// label on `bar` and returns the cell of the grouped twin, whose slider
    /// (`grouped_slider_w` wide) echoes it. Without one (a build without the
    /// underlay): forgets the widgets of an earlier build and returns null.
    QWidget* build_bar(QAction* clear_action, QToolBar* bar, int grouped_slider_w = 0);

    QAction* clear_action() const { return clear_action_; }
    QSlider* slider() const { return slider_; }
    /// The slider of the grouped toolbar.
    QSlider* grouped_slider() const { return slider_g_; }

    /// Answers the underlay's file dialog without showing it when set (tests); "" cancels.
    std::function<QString()> background_file_hook;

private:
    SceneAccess& scene_;
    DialogHost& dialogs_;
    std::function<void()> show_canvas_;
    FrameRect frame_rect_;
    QAction* clear_action_ = nullptr;
    QLabel* slider_label_ = nullptr;
    QSlider* slider_ = nullptr;
    QSlider* slider_g_ = nullptr;
};

} // namespace pelmio
