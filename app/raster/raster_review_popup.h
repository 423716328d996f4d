#pragma once
// The review of a converted scan beside its source page: a window of its
// own, without modality, with the source page on the left and the drawing's
// dimensions and notes on the right. A click on the page selects the row
// nearest to it; a row jumps the main canvas there; new values typed into
// the tables are applied as one undoable review.
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/tool_mode.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/pdf/pdf_convert/review_source.h"

namespace pelmio {

class DocumentContext;
class PagePictureItem;

/// What the review uses of the main window.
struct ReviewWindowCalls {
    std::function<ToolMode()> tool_mode;
    std::function<void(ToolMode)> set_tool;
    /// Starts a point request on the canvas: count, callback, first and next prompt.
    std::function<bool(int, std::function<void(const std::vector<dxf::Vec2>&)>, const QString&, const QString&)>
        begin_pick;
    /// Centres the canvas on a point, in the part of the canvas that the
    /// given desktop rectangle (the review itself) leaves in view.
    std::function<void(dxf::Vec2, const QRect&)> centre_on;
    std::function<void()> refresh;
    std::function<void(const QString&, int)> status;
    /// Brings the reviewed drawing's tab forward and raises the window.
    std::function<void()> bring_forward;
    /// The dimension style of the system, made when missing.
    std::function<std::string()> ensure_dim_style;
    /// The main window's frame and the free part of its screen, on the
    /// desktop: the review opens beside the drawing, not over it.
    std::function<QRect()> window_frame;
    std::function<QRect()> screen_area;
};

/// The review's size when the screen has room for it.
inline constexpr QSize REVIEW_PREFERRED_SIZE{1180, 720};

/// Where the review opens (its frame, on the desktop): beside `window` on the
/// side of `screen` with room for a usable review, as wide as that room
/// allows up to `preferred`; with no such room (a maximised window) over the
/// right half of the screen, so the canvas's left part stays in view. Always
/// inside `screen`, shorter than it by `title` for the title bar.
/// The middle of the part of `canvas` that `covered` leaves in view (both on
/// the desktop): the wider free side when `covered` lies over one side of it,
/// else the canvas's own middle.
QPoint visible_canvas_centre(const QRect& canvas, const QRect& covered);

QRect review_popup_geometry(const QRect& window, const QRect& screen, QSize preferred = REVIEW_PREFERRED_SIZE,
                            int title = 32);

/// The source page view: drag to pan, wheel to zoom about the pointer, a
/// marker that keeps its screen size.
class RasterImageView : public QGraphicsView {
    Q_OBJECT
public:
    explicit RasterImageView(QWidget* parent = nullptr);
    /// Empties the scene (the marker too) and shows `image` as its only item.
    void set_pixmap(const QImage& image);
    bool has_image() const { return picture_ != nullptr; }
    /// Display pixels per image pixel.
    double zoom_factor() const;
    /// Fits the whole page; it stays fitted through resizes (the popup's
    /// layout or the window manager giving the view its real size) until
    /// the user zooms.
    void fit();
    bool is_fitted() const { return fitted_; }
    /// Sets the zoom to `z`, kept within 0.02 … 50.
    void set_zoom(double z);
    void clear_marker();
    void set_marker(double x, double y, const QString& label);
    /// The marker's label, empty without one.
    QString marker_label() const;

signals:
    /// A left click that moved at most 4 pixels, in image pixels.
    void point_clicked(double x, double y);
    void zoom_changed(double zoom);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QGraphicsItem* picture_ = nullptr;
    QGraphicsItem* marker_ = nullptr;
    QPoint pressed_at_;
    bool fitted_ = false;
};

class RasterReviewPopup : public QWidget {
    Q_OBJECT
public:
    /// Dimension layers: a text on one of them is a dimension read only as text.
    static inline const std::vector<std::string> DIM_LAYERS = {"PELMIO_REDRAW_DIM", "PELMIO_REDRAW_CHECK"};

    struct DimRow {
        dxf::EntityPtr entity;
        QString label, measured, status;
        std::optional<dxf::Vec2> position;
        bool is_dimension = false;
        /// Where a dimension's value is written, when the entity says: a click
        /// on the page lands on the value, which lies far from the defpoint on a long span.
        std::optional<dxf::Vec2> label_at;
    };
    struct NoteRow {
        dxf::EntityPtr entity;
        QString label, layer;
        std::optional<dxf::Vec2> position;
    };

    /// Reviews the drawing of `ctx`; `source` overrides the drawing's own.
    RasterReviewPopup(ReviewWindowCalls calls, DocumentContext& ctx, std::optional<pdf_convert::RasterSource> source);
    ~RasterReviewPopup() override;

    /// Renders the source page off the window thread and shows it.
    void load_source();
    void rebuild_tables();
    /// Applies the typed values as one undoable review.
    void apply();
    /// Asks for two points on the canvas for the current dimension row.
    void pick_two_points();
    /// One poll of the main window's selection and tool.
    void poll();
    /// A click on the page at display pixel (x, y).
    void image_clicked(double x, double y);

    DocumentContext& context() const { return ctx_; }
    const std::vector<DimRow>& dim_rows() const { return dim_rows_; }
    const std::vector<NoteRow>& note_rows() const { return note_rows_; }
    QTableWidget* dim_table() const { return dim_table_; }
    QTableWidget* note_table() const { return note_table_; }
    RasterImageView* image_view() const { return view_; }
    QString source_note() const { return source_note_->text(); }
    QString summary() const { return summary_->text(); }
    /// Drawing millimetres per source pixel, none while unknown.
    std::optional<double> mm_per_px() const { return k_; }
    double display_factor() const { return f_; }
    /// Drawing (x, y) in display pixels, none without a mapping.
    std::optional<QPointF> to_display(dxf::Vec2 p) const;

    /// Tests answer the PDF choice: a path and a page from 1, or nothing.
    std::function<std::optional<std::pair<QString, int>>()> choose_pdf_hook;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void select_dim_row(int row);
    void select_note_row(int row);
    void jump(const dxf::EntityPtr& entity, const std::optional<dxf::Vec2>& position, const QString& label);
    void place_two_point_dimension(int row, const std::vector<dxf::Vec2>& points);
    void choose_pdf();
    std::optional<dxf::Vec2> from_display(double x, double y) const;
    /// "寸法 n 件 (要確認 c) / 注記 m 件" for the tables as built.
    QString counts_text() const;

    ReviewWindowCalls calls_;
    DocumentContext& ctx_;
    std::optional<pdf_convert::RasterSource> source_;
    std::vector<DimRow> dim_rows_;
    std::vector<NoteRow> note_rows_;
    std::optional<double> k_;
    double f_ = 1.0;
    int image_height_ = 0;
    std::optional<int> pending_row_;
    std::string last_synced_;
    QTimer poll_timer_;
    RasterImageView* view_ = nullptr;
    QLabel* source_note_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* dim_table_ = nullptr;
    QTableWidget* note_table_ = nullptr;
};

} // namespace pelmio
