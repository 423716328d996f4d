#pragma once
// The three self-tests of the installed program: each runs one small real
// job of a component that packaging easily loses, prints tagged lines,
// writes them to a result file behind an "exit=" line and returns a code a
// script can test. They run before any window and open none.
//
// The components are reached through narrow interfaces, so each test runs
// against whatever the build holds; a component not built reports code 2.
#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmio {

namespace dxf {
class Document;
}

inline constexpr int SELFTEST_OK = 0;
inline constexpr int SELFTEST_MISSING = 2;
inline constexpr int SELFTEST_WRONG = 3;
inline constexpr int SELFTEST_EXCEPTION = 4;

inline const QString REGION_RESULT_FILE = QStringLiteral("pelmio_region_selftest.txt");
inline const QString ICON_RESULT_FILE = QStringLiteral("pelmio_icon_selftest.txt");
inline const QString TRANSLATE_RESULT_FILE = QStringLiteral("pelmio_translate_selftest.txt");

/// The lines of one self-test: each is printed the moment it is made and kept.
class SelftestOutput {
public:
    explicit SelftestOutput(QString tag) : _tag(std::move(tag)) {}
    /// A line with the tag and a blank in front.
    void line(const QString& text);
    /// A line as it is (the lines of an exception's trace).
    void raw(const QString& text);
    const QStringList& lines() const { return _lines; }

private:
    QString _tag;
    QStringList _lines;
};

/// The folder of the result files; empty puts the per-user temporary folder back (tests).
void set_selftest_folder(const QString& folder);
/// The folder the result files go to now; empty when there is none.
QString selftest_folder();

/// The common frame: runs `body` under one guard (an exception adds the
/// "EXCEPTION: " line and its trace, code 4), writes the result file
/// ("exit=" and the code, then the lines; a failure to write is only
/// reported on the error stream) and returns the code.
int run_selftest_frame(const QString& tag, const QString& file_name,
                       const std::function<int(SelftestOutput&)>& body);

// Region closing -------------------------------------------------------------

struct RegionLine {
    std::array<double, 2> start{};
    std::array<double, 2> end{};
    std::string layer;
    std::array<int, 3> color{};
};

struct RegionResult {
    bool success = false;
    std::vector<std::vector<std::array<double, 2>>> polygons;
    std::string statistics;
};

/// What the region test needs of the region closer.
class RegionCloser {
public:
    virtual ~RegionCloser() = default;
    virtual bool geos_available() const = 0;
    /// The error kept from a failed load of the geometry library.
    virtual std::string load_error() const = 0;
    virtual std::string geos_version() const = 0;
    virtual RegionResult close_regions(const std::vector<RegionLine>& lines, double scale_factor) = 0;
    /// Adds each polygon of three or more vertices as a closed LWPOLYLINE on
    /// PELMIO_REGION; returns how many were added.
    virtual int add_regions_to_modelspace(dxf::Document& doc, const RegionResult& result) = 0;
};

/// The region closer of this build, or null while it is not built.
using RegionCloserFactory = std::function<std::unique_ptr<RegionCloser>()>;
void set_region_closer_factory(RegionCloserFactory factory);

/// Loads the geometry library by name, outside the region closer: the
/// path on success, else throws with the loader's error.
std::string load_geometry_library_directly();

int region_selftest();
/// With a given closer (null: not built) and direct loader (tests).
int region_selftest_with(RegionCloser* closer, const std::function<std::string()>& load_directly);

// Icons ----------------------------------------------------------------------

/// What the icon test needs of the icon factory.
struct IconSource {
    bool provider_available = false;
    QStringList names;  ///< the icon table's names in order
    std::function<QIcon(const QString& name, const QString& color)> make_icon;
};
/// The icon factory of this build: ICON_SPEC, make_icon and the icon font.
IconSource icon_source_of_this_build();

/// Whether any of the 22 × 22 rendering's pixels on every second column
/// and row has alpha above 0.
bool icon_draws_something(const QIcon& icon);

int icon_selftest();
int icon_selftest_with(const IconSource& source);

// Translation ------------------------------------------------------------------

struct GlossaryInfo {
    std::string version;
    std::vector<std::string> languages;
    long long entries = 0;
};

struct TranslationResult {
    std::string text;
    bool machine_translated = false;
};

/// What the translation test needs of the translation package.
class TranslationPackage {
public:
    virtual ~TranslationPackage() = default;
    virtual bool available() const = 0;
    /// Throws when the dictionary cannot be loaded.
    virtual GlossaryInfo default_glossary() = 0;
    /// Without an engine: throws when no exact entry answers.
    virtual TranslationResult translate_text(const std::string& text, const std::string& target) = 0;
};
using TranslationPackageFactory = std::function<std::unique_ptr<TranslationPackage>()>;
void set_translation_package_factory(TranslationPackageFactory factory);

int translate_selftest();
int translate_selftest_with(TranslationPackage* package);

} // namespace pelmio
