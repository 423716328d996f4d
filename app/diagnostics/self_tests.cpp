/*
 * Runs the self-tests for region closing, icons and translation and turns each outcome into an
 * exit code. The region and translation tests get their component from a factory kept in one
 * shared setup, the icon test from the icon table; each then hands it to a "_with" variant, which
 * tests can also call directly. The bodies run inside run_selftest_frame, which catches what they
 * throw and saves the collected lines. Factories must be registered before a test starts,
 * otherwise that test ends with SELFTEST_MISSING.
 */
#include "app/diagnostics/self_tests.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "app/support/app_info.h"
#include "app/icons/icons.h"
#include "core/base/exception_trace.h"
#include "core/base/log.h"
#include "dxf/document/document.h"
#include "platform/program_paths.h"

namespace pelmio {
namespace {

struct SelftestSetup {
    QString folder;
    RegionCloserFactory region;
    TranslationPackageFactory translation;
};

// Built on first use, so a setter can be called at any point of start-up. Access to the members is
// not locked, so registration belongs before the tests.
SelftestSetup& setup() {
    static SelftestSetup s;
    return s;
}

QString yes_no(bool value) { return value ? QStringLiteral("あり") : QStringLiteral("なし"); }

// The names a and b give ['a', 'b'], and an empty list gives [], so an empty result is still
// visible in the line.
QString list_text(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names) quoted << QLatin1Char('\'') + n + QLatin1Char('\'');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString program_line() { return QStringLiteral("実行ファイル: ") + platform::executable_path(); }

// Three full sides of a 100 by 100 square and a left side that runs from y=100 down to y=12 only.
// The outline is therefore open by 12 units at the origin, and a polygon can come out only if the
// closer bridges that gap.
std::vector<RegionLine> square_with_gap() {
    const std::string layer = "PDF_000000_018";
    const std::array<int, 3> black{0, 0, 0};
    return {{{0, 0}, {100, 0}, layer, black},
            {{100, 0}, {100, 100}, layer, black},
            {{100, 100}, {0, 100}, layer, black},
            {{0, 100}, {0, 12}, layer, black}};
}

} // namespace

void SelftestOutput::line(const QString& text) { raw(_tag + QLatin1Char(' ') + text); }

// The flush after each line keeps the output visible even if a later step ends the process before
// the result file is written.
void SelftestOutput::raw(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
    _lines << text;
}

void set_selftest_folder(const QString& folder) { setup().folder = folder; }

// A folder that was set wins. Otherwise a failure to get the temporary folder is logged and shows
// up as an empty string, which the frame takes as "write no file".
QString selftest_folder() {
    if (!setup().folder.isEmpty()) return setup().folder;
    QString error;
    const QString folder = platform::private_temp_dir(&error);
    if (folder.isEmpty()) log_line("selftest", error.toStdString());
    return folder;
}

int run_selftest_frame(const QString& tag, const QString& file_name,
                       const std::function<int(SelftestOutput&)>& body) {
    SelftestOutput out(tag);
    int code = SELFTEST_EXCEPTION;
    try {
        code = body(out);
    } catch (...) {  // boundary: the outermost point of a self-test run; any failure is its result
        // Has to be called inside the handler, because it describes the exception being handled.
        // The message gets the tag, while the trace lines go out bare and empty ones are dropped.
        const CaughtError error = describe_current_exception();
        out.line(QStringLiteral("EXCEPTION: ") + QString::fromStdString(error.message));
        for (const QString& line : QString::fromStdString(error.trace).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out.raw(line);
        code = SELFTEST_EXCEPTION;
    }
    // The file serves when no console shows the lines; a failure to write
    // it leaves the code as it is. Fixed names go to a folder of this user
    // alone, written whole and renamed over the old file.
    try {
        const QString folder = selftest_folder();
        // The test's verdict stands without a file: the lines are already on stdout and the code
        // is returned unchanged.
        if (folder.isEmpty()) return code;
        // A run of the icon test that ends with code 0 gives a text starting with "exit=0",
        // followed by the "[icon]" lines in the order they were printed, so a script need read
        // only the first line.
        const QByteArray text =
            (QStringLiteral("exit=%1\n").arg(code) + out.lines().join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        // The returned string is the error text; empty means the file was replaced.
        if (const QString error = platform::replace_file(folder, file_name, text); !error.isEmpty()) {
            log_line("selftest", (QStringLiteral("結果ファイルを書けません: ") + error).toStdString());
            return code;
        }
        // Printed directly and not through the output object, since the file's text is already
        // composed and written; this line appears on stdout only.
        std::fputs((tag + QStringLiteral(" 結果ファイル: ") + QDir(folder).filePath(file_name) + QLatin1Char('\n'))
                       .toUtf8()
                       .constData(),
                   stdout);
        std::fflush(stdout);
    } catch (const std::exception&) {
        log_caught("selftest", "結果ファイルを書けません");
    }
    return code;
}

// Region closing -------------------------------------------------------------

void set_region_closer_factory(RegionCloserFactory factory) { setup().region = std::move(factory); }

std::string load_geometry_library_directly() {
    // The bare name is enough because QLibrary tries the platform's prefix and suffix. A library
    // that loads stays loaded after this object is gone, as its destructor does not unload.
    QLibrary library(QStringLiteral("geos_c"));
    if (!library.load()) throw std::runtime_error(library.errorString().toStdString());
    return library.fileName().toStdString();
}

int region_selftest_with(RegionCloser* closer, const std::function<std::string()>& load_directly) {
    return run_selftest_frame(QStringLiteral("[selftest]"), REGION_RESULT_FILE, [&](SelftestOutput& out) {
        // A null closer stops the evaluation here, so the branch below must test the pointer again
        // before asking for the load error.
        const bool available = closer && closer->geos_available();
        out.line(program_line() + QStringLiteral(" / GEOS ") + yes_no(available));
        if (!available) {
            out.line(QStringLiteral("GEOS を領域閉合から使えません"));
            out.line(QStringLiteral("読み込みエラー: ") +
                     (closer ? QString::fromStdString(closer->load_error())
                             : QStringLiteral("領域閉合はこのビルドに含まれていません")));
            // Loading the library by name tells a library that cannot be loaded at all from one
            // that only the closer fails to use. The outcome is just a line of the report: even a
            // successful load still ends in SELFTEST_MISSING.
            try {
                out.line(QStringLiteral("GEOS の直接読み込み: 成功 ") + QString::fromStdString(load_directly()));
            } catch (const std::exception&) {  // boundary: the failure is a line of the result
                const CaughtError error = describe_current_exception();
                out.line(QStringLiteral("GEOS の直接読み込み: 失敗 ") + QString::fromStdString(error.message));
                for (const QString& line : QString::fromStdString(error.trace).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    out.raw(line);
            }
            return SELFTEST_MISSING;
        }
        out.line(QStringLiteral("GEOS version ") + QString::fromStdString(closer->geos_version()));
        const RegionResult result = closer->close_regions(square_with_gap(), 100.0);
        out.line(QStringLiteral("close_regions success=%1 polygons=%2 stats=%3")
                     .arg(result.success ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(result.polygons.size())
                     .arg(QString::fromStdString(result.statistics)));
        const std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
        const int added = closer->add_regions_to_modelspace(*doc, result);
        // Counted by walking the modelspace again, independently of the number the closer returns.
        // It is printed for comparison; the verdict below uses only the returned number.
        int found = 0;
        for (const dxf::EntityPtr& e : doc->modelspace())
            if (e && e->dxftype() == "LWPOLYLINE" && e->layer() == "PELMIO_REGION") ++found;
        out.line(QStringLiteral("PELMIO_REGION lwpolyline added=%1 found=%2").arg(added).arg(found));
        // All three conditions must hold. Success with one polygon and added=1 gives OK and code
        // 0; the same result with added=0 gives NG and code 3.
        const bool ok = result.success && !result.polygons.empty() && added >= 1;
        out.line(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
        return ok ? SELFTEST_OK : SELFTEST_WRONG;
    });
}

int region_selftest() {
    // The owner stays in this function while the test works on a plain pointer. Without a
    // registered factory the pointer is null and the test reports the closer as not built.
    std::unique_ptr<RegionCloser> closer = setup().region ? setup().region() : nullptr;
    return region_selftest_with(closer.get(), load_geometry_library_directly);
}

// Icons ----------------------------------------------------------------------

IconSource icon_source_of_this_build() {
    IconSource source;
    source.provider_available = icon_font_available();
    for (const IconSpecEntry& entry : ICON_SPEC) source.names << entry.name;
    source.make_icon = [](const QString& name, const QString& color) { return make_icon(name, color); };
    return source;
}

bool icon_draws_something(const QIcon& icon) {
    QPixmap pixmap(22, 22);
    // A new pixmap has undefined contents. Starting from full transparency means that any alpha
    // found later was drawn by the icon.
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it has finished before the pixmap is
        // converted to an image.
        QPainter painter(&pixmap);
        icon.paint(&painter, QRect(0, 0, 22, 22));
    }
    const QImage image = pixmap.toImage();
    if (image.isNull()) return false;
    // Steps of 2 over 22 pixels visit 0 to 20, so 11 by 11 = 121 points are sampled. The first one
    // that is not fully transparent settles the answer.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

int icon_selftest_with(const IconSource& source) {
    return run_selftest_frame(QStringLiteral("[icon]"), ICON_RESULT_FILE, [&](SelftestOutput& out) {
        out.line(program_line() + QStringLiteral(" / アイコンフォント ") + yes_no(source.provider_available) +
                 QStringLiteral(" / ICON_SPEC %1 件").arg(source.names.size()));
        if (!source.provider_available || !source.make_icon) {
            out.line(QStringLiteral("アイコンフォントを読み込めません — ツールバーのアイコンは描けません"));
            return SELFTEST_MISSING;
        }
        QStringList null_names;
        QStringList blank_names;
        for (const QString& name : source.names) {
            const QIcon icon = source.make_icon(name, QStringLiteral("#e6e6e9"));
            // A name goes into at most one of the two lists, so both sizes can be subtracted from
            // the total below. With 40 names, 1 null and 2 blank the line says rendered=37/40 and
            // the result is NG.
            if (icon.isNull()) null_names << name;
            else if (!icon_draws_something(icon)) blank_names << name;
        }
        const qsizetype total = source.names.size();
        const bool ok = null_names.isEmpty() && blank_names.isEmpty();
        out.line(QStringLiteral("null(QIcon空)=") + list_text(null_names));
        out.line(QStringLiteral("blank(フォント未ロード?)=") + list_text(blank_names));
        out.line((ok ? QStringLiteral("OK") : QStringLiteral("NG")) +
                 QStringLiteral(" rendered=%1/%2").arg(total - null_names.size() - blank_names.size()).arg(total));
        return ok ? SELFTEST_OK : SELFTEST_WRONG;
    });
}

// QIcon and QPixmap need an application object. The platform variable is set before that object is
// built, because it is read during construction; a value already present is left alone.
int icon_selftest() {
    // The test draws into pixmaps only; without a display it still runs.
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // QApplication keeps referring to argc and argv after its constructor, so they are static and
    // outlast it.
    static int argc = 1;
    static char name[] = "pelmio";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object at a time, so one is made only when none exists. It then
    // lives until this function returns, which covers the whole test.
    std::optional<QApplication> own;
    if (!QCoreApplication::instance()) own.emplace(argc, argv);
    return icon_selftest_with(icon_source_of_this_build());
}

// Translation ------------------------------------------------------------------

void set_translation_package_factory(TranslationPackageFactory factory) { setup().translation = std::move(factory); }

int translate_selftest_with(TranslationPackage* package) {
    return run_selftest_frame(QStringLiteral("[translate]"), TRANSLATE_RESULT_FILE, [&](SelftestOutput& out) {
        out.line(program_line() + QStringLiteral(" / ") + APP_TITLE + QStringLiteral(" / version ") + VERSION);
        const bool available = package && package->available();
        out.line(QStringLiteral("verbamill_available=") + (available ? QStringLiteral("true") : QStringLiteral("false")));
        if (!available) {
            out.line(QStringLiteral("翻訳パッケージ verbamill を読み込めません"));
            return SELFTEST_MISSING;
        }
        // An exception from here or from the translation below is not caught in this body; it
        // leaves through the frame as SELFTEST_EXCEPTION.
        const GlossaryInfo glossary = package->default_glossary();
        QStringList languages;
        for (const std::string& l : glossary.languages) languages << QString::fromStdString(l);
        out.line(QStringLiteral("辞書 version=%1 languages=%2 entries=%3")
                     .arg(QString::fromStdString(glossary.version), list_text(languages))
                     .arg(glossary.entries));
        const std::string source = "平面図";
        const TranslationResult result = package->translate_text(source, "en");
        out.line(QStringLiteral("%1 -> '%2' machine_translated=%3")
                     .arg(QString::fromStdString(source), QString::fromStdString(result.text),
                          result.machine_translated ? QStringLiteral("true") : QStringLiteral("false")));
        // The right text alone is not enough: "floor plan" with machine_translated=true is NG,
        // because the answer has to come from the dictionary.
        const bool ok = result.text == "floor plan" && !result.machine_translated;
        out.line(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
        return ok ? SELFTEST_OK : SELFTEST_WRONG;
    });
}

int translate_selftest() {
    std::unique_ptr<TranslationPackage> package = setup().translation ? setup().translation() : nullptr;
    return translate_selftest_with(package.get());
}

} // namespace pelmio
