#pragma once
// The live sample of a transparency: a hatch drawn from a throw-away drawing
// over a background of lines and text, painted at the chosen opacity. A new
// pattern rebuilds the image after a short pause; a new opacity only repaints.
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QGraphicsScene;

namespace pelmio {

class HatchOpacityPreview : public QWidget {
    Q_OBJECT
public:
    explicit HatchOpacityPreview(QWidget* parent = nullptr);
    ~HatchOpacityPreview() override;

    /// Opacity = 1 − percent ÷ 100, the percent clamped to 0 … 100; only repaints.
    void set_transparency(double percent);
    /// A new key (pattern, scale, angle, colour) restarts the 30 ms timer; the same key does nothing.
    void set_pattern(const QString& pattern = QStringLiteral("SOLID"), double scale = 50.0, double angle = 0.0,
                     const QString& color = QStringLiteral("#2980b9"));

    /// The pattern key the sample shows.
    struct Key {
        QString pattern;
        double scale = 50.0;
        double angle = 0.0;
        QString color;
        bool operator==(const Key&) const = default;
    };
    /// Builds the sample image of the current key now (the timer's work).
    void _rebuild();

    double opacity = 1.0;
    std::optional<Key> key;
    std::optional<QImage> image;
    QString message;
    QTimer timer;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<QGraphicsScene> _scene;
};

} // namespace pelmio
