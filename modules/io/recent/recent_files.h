#pragma once
// The recently used drawing files: up to MAX_ITEMS absolute paths, newest
// first, kept in one JSON file (an array of strings on one line). The list
// is read once when made and written back after every change; write errors
// are ignored and the list in memory stays as changed.
#include <QString>
#include <QStringList>

namespace pelmio {

#ifdef Q_OS_WIN
inline constexpr bool FOLD_WINDOWS_RULES_DEFAULT = true;
#else
inline constexpr bool FOLD_WINDOWS_RULES_DEFAULT = false;
#endif

/// The comparison form of a file path: with Windows rules letters compare
/// without case and "\" equals "/"; elsewhere the path is compared as is.
QString fold_path(const QString& path, bool windows_rules = FOLD_WINDOWS_RULES_DEFAULT);

class RecentFiles {
public:
    static constexpr int MAX_ITEMS = 10;

    /// Reads `file`; empty means platform::recent_files_path() (which honours
    /// PELMIO_RECENT_FILE), whose folder is created when missing.
    explicit RecentFiles(QString file = {});

    /// Puts the path (made absolute, links resolved) first, dropping its
    /// older entries and entries whose files are gone; cuts to MAX_ITEMS; writes.
    void add(const QString& path);
    /// Drops the entries equal to the resolved path; writes only when one went.
    void remove(const QString& path);
    /// Empties the list and writes the file.
    void clear();
    /// The entries whose files exist now, in order; the list itself is unchanged.
    QStringList files() const;
    /// Every stored entry, in order.
    const QStringList& entries() const noexcept { return _items; }
    const QString& file() const noexcept { return _file; }

    /// The file's text for `items`: one line, ", " between elements,
    /// characters outside ASCII written as themselves.
    static QByteArray to_json(const QStringList& items);
    /// The entries of a file's bytes; anything but an array of strings gives
    /// an empty list, and elements that are not non-empty strings are dropped.
    static QStringList from_json(const QByteArray& bytes);

private:
    void save() const;

    QString _file;
    QStringList _items;
};

/// The path made absolute with links resolved (as far as they exist).
QString resolved_path(const QString& path);

} // namespace pelmio
