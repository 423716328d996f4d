#pragma once
// The choices of an exported image: which range, how many pixels on the long
// side, which background and which file format; it shows the pixel size and
// memory the choices take and keeps the long side within what memory allows
// for the range's shape.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "dxf/math/shapes.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace pelmio {

class NoWheelDoubleSpinBox;

/// What the dialog ends with.
struct ImageExportSettings {
    QString range;
    int long_side = 3000;
    bool white_bg = true;
    QString format;
};

class ImageExportDialog : public QDialog {
public:
    /// The range of a key ("whole", "view", "frame") in drawing coordinates, or none.
    using RangeProvider = std::function<std::optional<dxf::Box>(const QString& key)>;

    /// `memory_limit` in bytes (none: 400 MiB); `defaults` are the remembered choices.
    ImageExportDialog(QWidget* parent, RangeProvider ranges, bool has_frame, std::optional<std::uint64_t> memory_limit,
                      const ImageExportSettings& defaults);

    QString range_key() const;
    int long_side() const;
    bool white_background() const;
    /// "PNG" or "JPEG".
    QString image_format() const;
    ImageExportSettings settings() const;
    /// "save", "copy", or empty when closed otherwise.
    QString action() const { return action_; }

    QRadioButton* range_button(const QString& key) const;
    QRadioButton* jpeg_button() const { return jpeg_; }
    NoWheelDoubleSpinBox* long_side_field() const { return side_; }
    QLabel* size_label() const { return size_line_; }
    QLabel* limit_label() const { return limit_line_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* copy_button() const { return copy_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void sync_size();
    /// Grows the dialog to the height its word-wrapped notes take at its width.
    void fit_height();

    RangeProvider ranges_;
    std::uint64_t limit_;
    /// The long side the user asked for, kept while a thinner range lowers the field.
    int wanted_ = 3000;
    bool syncing_ = false;
    QString action_;
    QRadioButton* whole_ = nullptr;
    QRadioButton* view_ = nullptr;
    QRadioButton* frame_ = nullptr;
    QRadioButton* white_ = nullptr;
    QRadioButton* screen_bg_ = nullptr;
    QRadioButton* png_ = nullptr;
    QRadioButton* jpeg_ = nullptr;
    NoWheelDoubleSpinBox* side_ = nullptr;
    QLabel* size_line_ = nullptr;
    QLabel* limit_line_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* copy_ = nullptr;
};

} // namespace pelmio
