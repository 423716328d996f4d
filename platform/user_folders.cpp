/*
 * Works out the per-user folders and files from environment variables, with fixed places as
 * fallbacks. Two base folders come from windows_folder and a third from documents_dir; the other
 * paths add a name to one of these, and a PELMIO_* variable, where one is read, replaces the whole
 * path. Nothing is cached, so a changed variable counts from the next call. Paths are only
 * computed here, not created.
 */
#include "platform/user_folders.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

namespace pelmio::platform {
namespace {

QString env_text(const char* name, bool trimmed = false) {
    QString value = qEnvironmentVariable(name);
    return trimmed ? value.trimmed() : value;
}

QString home_dir() { return QDir::homePath(); }

// A relative path is taken from the working directory, and "/a/../b/" becomes "/b".
QString clean(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

// A variable that is set and not empty wins; otherwise the fallback.
QString env_or(const char* name, const QString& fallback, bool trimmed = false) {
    // Trimming comes before the test for empty: a value of blanks alone falls back when trimmed,
    // but counts as set otherwise.
    const QString value = env_text(name, trimmed);
    return clean(value.isEmpty() ? fallback : value);
}

// A Windows folder variable; elsewhere, when it is unset, the XDG folder
// that plays its part.
QString windows_folder(const char* windows_var, [[maybe_unused]] const char* xdg_var,
                       [[maybe_unused]] const char* xdg_default) {
#ifdef Q_OS_WIN
    return env_or(windows_var, home_dir());
#else
    const QString xdg = env_text(xdg_var);
    // With neither variable set and a home of /home/u, the data folder becomes
    // /home/u/.local/share.
    return env_or(windows_var, xdg.isEmpty() ? home_dir() + QLatin1Char('/') + QLatin1String(xdg_default) : xdg);
#endif
}

} // namespace

QString local_app_data_dir() { return windows_folder("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share"); }

QString roaming_app_data_dir() { return windows_folder("APPDATA", "XDG_CONFIG_HOME", ".config"); }

QString documents_dir() {
#ifdef Q_OS_WIN
    return clean(home_dir() + QStringLiteral("/Documents"));
#else
    // XDG_DOCUMENTS_DIR as an environment variable first; the toolkit reads
    // user-dirs.dirs under XDG_CONFIG_HOME and falls back to ~/Documents.
    const QString xdg = env_text("XDG_DOCUMENTS_DIR");
    if (!xdg.isEmpty()) return clean(xdg);
    const QString found = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return clean(found.isEmpty() ? home_dir() + QStringLiteral("/Documents") : found);
#endif
}

// The base has been cleaned and normally ends without a slash, so a name can be added with one.
QString data_dir() { return local_app_data_dir() + QStringLiteral("/.pelmio"); }

QString pelmio_app_data_dir() { return roaming_app_data_dir() + QStringLiteral("/Pelmio"); }

// The one variable here that is trimmed.
QString autosave_dir() { return env_or("PELMIO_AUTOSAVE_DIR", data_dir() + QStringLiteral("/autosave"), true); }

QString templates_dir() { return env_or("PELMIO_TEMPLATE_DIR", pelmio_app_data_dir() + QStringLiteral("/templates")); }

QString figures_dir() { return env_or("PELMIO_FIGURES_DIR", pelmio_app_data_dir() + QStringLiteral("/figures")); }

QString user_glossary_path() {
    return env_or("PELMIO_GLOSSARY_FILE", pelmio_app_data_dir() + QStringLiteral("/glossary.tsv"));
}

QString recent_files_path() {
    // Built on the documents folder, so outside Windows XDG_DOCUMENTS_DIR moves this file too, as
    // it does the presets below.
    return env_or("PELMIO_RECENT_FILE", documents_dir() + QStringLiteral("/dxf_editor_recent.json"));
}

QString preset_file_path() {
    return env_or("PELMIO_PRESET_FILE", documents_dir() + QStringLiteral("/dxf_editor_presets.json"));
}

} // namespace pelmio::platform
