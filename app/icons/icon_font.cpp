// The icon font provider: loads the font file shipped in assets/fonts once,
// looks glyphs up by name in the generated table and draws them in one colour
// at whatever size the icon is asked for.
#include "app/icons/icons.h"

#include "app/icons/icon_font_names.h"
#include "core/base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>

namespace pelmio::icon_font {
namespace {

const char* const FONT_FILE = "fonts/materialdesignicons-webfont.ttf";
// Spec entries carry this prefix but the generated table does not, so `code_point` strips it
// before the lookup.
const QString NAME_PREFIX = QStringLiteral("mdi6.");

struct LoadedFont {
    bool ok = false;
    QString family;
};

/// Where the assets may be: beside the program (the build tree's app folder
/// and an install), then the build tree's own assets for programs elsewhere.
QStringList asset_folders() {
    // Order decides: `load_font` stops at the first folder that gives a usable font, so the folder
    // beside the program wins over the build tree.
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
#ifdef PELMIO_BUILD_ASSETS_DIR
    folders << QStringLiteral(PELMIO_BUILD_ASSETS_DIR);
#endif
    return folders;
}

LoadedFont load_font() {
    LoadedFont font;
    // With an empty name table no glyph could ever be found, so the font file is not even looked
    // for.
    if (GLYPH_NAME_COUNT == 0) {
        log_line("icons", "アイコンフォントの名前表が空です (フォントのパッケージが未導入)");
        return font;
    }
    // Qt's font database needs a GUI application. The result is cached by `the_font`, so a first
    // call made before that application exists means no font for the rest of the run.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return font;
    for (const QString& folder : asset_folders()) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(FONT_FILE));
        if (!QFile::exists(path)) continue;
        // A negative id means Qt rejected the file; it then counts as having no families and the
        // next folder is tried.
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            log_line("icons", ("アイコンフォントを読み込めません: " + path).toStdString());
            continue;
        }
        font.ok = true;
        font.family = families.first();
        return font;
    }
    log_line("icons", "アイコンフォントが見つかりません (assets/fonts)");
    return font;
}

const LoadedFont& the_font() {
    // Loads on first use and keeps the result, a failure included, so the log lines appear once
    // and a missing font is not searched for again.
    static const LoadedFont font = load_font();
    return font;
}

const QHash<QString, char32_t>& names() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        t.reserve(GLYPH_NAME_COUNT);
        for (int i = 0; i < GLYPH_NAME_COUNT; ++i)
            t.insert(QString::fromLatin1(GLYPH_NAMES[i].name), GLYPH_NAMES[i].code_point);
        return t;
    }();
    return table;
}

QFont glyph_font(qreal pixel_size) {
    QFont font(the_font().family);
    // Qt wants a pixel size above 0, so an empty rectangle still asks for 1.
    font.setPixelSize(qMax(1, qRound(pixel_size)));
    // Without this Qt may borrow a missing glyph from another installed font and show an unrelated
    // symbol.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

/// Draws one glyph filling the asked rectangle; disabled icons are faded.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(char32_t code_point, QColor color) : code_point_(code_point), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_;
        // Scales the colour's own alpha: 1.0 becomes 0.4 and 0.5 becomes 0.2.
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(glyph_font(rect.height()));
        painter->setPen(color);
        // The conversion from UCS-4 yields a surrogate pair for code points above U+FFFF, which a
        // single QChar could not hold.
        painter->drawText(rect, Qt::AlignCenter, QString::fromUcs4(&code_point_, 1));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new pixmap's content is undefined, so it is cleared before the glyph goes on.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(code_point_, color_); }
    QString key() const override { return QStringLiteral("pelmio-glyph"); }

private:
    char32_t code_point_;
    QColor color_;
};

}  // namespace

bool loaded() { return the_font().ok; }

char32_t code_point(const QString& glyph) {
    const QString name = glyph.startsWith(NAME_PREFIX) ? glyph.mid(NAME_PREFIX.size()) : glyph;
    // 0 stands for an unknown name; `icon` relies on that.
    return names().value(name, 0);
}

std::optional<QIcon> icon(const QString& glyph, const QColor& color) {
    if (!loaded()) return std::nullopt;
    const char32_t cp = code_point(glyph);
    if (cp == 0) return std::nullopt;
    // A name in the table may still have no glyph in the loaded font. The size 22 serves only this
    // test, as the engine picks its size when painting.
    if (!QFontMetricsF(glyph_font(22)).inFontUcs4(cp)) return std::nullopt;
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(cp, color));
}

}  // namespace pelmio::icon_font
