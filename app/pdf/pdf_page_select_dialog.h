#pragma once
// Every page of a PDF as a thumbnail with a check box, its number,
// orientation and paper size, to choose the pages to convert: one page for
// the conversion of a file of several pages, or any set (with a
// preselection) for the batch conversion.
#include <QDialog>
#include <QImage>
#include <QString>

#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace pelmio {

class PdfPageSelectDialog : public QDialog {
    Q_OBJECT
public:
    /// The thumbnail width aimed at, in pixels.
    static constexpr int THUMB_W = 170;

    /// Renders every thumbnail before it returns. `preselect` holds 0-based
    /// pages; without it every page starts checked. Single mode starts with
    /// page 1 alone. Throws the access layer's UserError when the PDF cannot
    /// be opened.
    explicit PdfPageSelectDialog(const QString& pdf_path, QWidget* parent = nullptr, bool multi = true,
                                 const std::optional<std::set<int>>& preselect = std::nullopt);

    /// The checked pages, 0-based, ascending; empty when none is checked.
    std::vector<int> get_selected_pages() const;

    /// The zoom of a page's thumbnail: THUMB_W across its display width,
    /// never below 0.05 nor above 1.5.
    static double thumbnail_zoom(double display_width_pt);
    /// Orientation and paper size, e.g. "横 297×210mm".
    static QString size_label(double display_width_pt, double display_height_pt);

    void check_all();
    void uncheck_all();
    void invert_selection();

    const std::vector<QCheckBox*>& check_boxes() const { return _boxes; }
    const std::vector<QImage>& thumbnails() const { return _thumbnails; }
    QLabel* count_label() const { return _count; }
    QGridLayout* grid() const { return _grid; }
    QPushButton* accept_button() const { return _accept; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recount();
    void keep_single(int index, bool checked);

    bool _multi = true;
    std::vector<QCheckBox*> _boxes;
    std::vector<QImage> _thumbnails;
    QLabel* _count = nullptr;
    QGridLayout* _grid = nullptr;
    QPushButton* _accept = nullptr;
};

} // namespace pelmio
