/*
 * Keeps a short most-recent-first list of file paths in memory and mirrors it to a JSON file.
 * Paths are resolved before they are stored and compared in folded form, so different spellings of
 * one file meet in a single entry. Changes go through save(), while files() only filters what it
 * returns.
 */
#include "modules/io/recent/recent_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include "platform/user_folders.h"

namespace pelmio {

QString fold_path(const QString& path, bool windows_rules) {
    if (!windows_rules) return path;
    QString folded = path.toCaseFolded();
    // With Windows rules "C:\Work\A.DXF" and "c:/work/a.dxf" both become "c:/work/a.dxf". The
    // result is for comparing only; the list stores the unfolded path.
    folded.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folded;
}

QString resolved_path(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty when the file does not exist. The cleaned absolute path then
    // stands in, so remove() can still match an entry whose file is gone.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

RecentFiles::RecentFiles(QString file) : _file(std::move(file)) {
    if (_file.isEmpty()) {
        _file = platform::recent_files_path();
        QDir().mkpath(QFileInfo(_file).absolutePath());
    }
    QFile in(_file);
    if (in.open(QIODevice::ReadOnly)) _items = from_json(in.readAll());
}

void RecentFiles::add(const QString& path) {
    const QString full = resolved_path(path);
    const QString key = fold_path(full);
    // The new path starts the list and the loop skips its older copies, so adding a listed file
    // again moves it to the front.
    QStringList kept{full};
    for (const QString& item : _items)
        if (fold_path(item) != key && QFileInfo::exists(item)) kept.append(item);
    while (kept.size() > MAX_ITEMS) kept.removeLast();
    _items = kept;
    save();
}

void RecentFiles::remove(const QString& path) {
    const QString key = fold_path(resolved_path(path));
    const qsizetype before = _items.size();
    _items.removeIf([&key](const QString& item) { return fold_path(item) == key; });
    if (_items.size() != before) save();
}

void RecentFiles::clear() {
    _items.clear();
    save();
}

QStringList RecentFiles::files() const {
    QStringList existing;
    for (const QString& item : _items)
        if (QFileInfo::exists(item)) existing.append(item);
    return existing;
}

QByteArray RecentFiles::to_json(const QStringList& items) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        // A one-element array written compactly is the element's JSON string.
        QByteArray element = QJsonDocument(QJsonArray{items[i]}).toJson(QJsonDocument::Compact);
        // Cutting the first and last byte takes the brackets off: ["a"] leaves "a".
        out += element.mid(1, element.size() - 2);
    }
    out += "]";
    return out;
}

QStringList RecentFiles::from_json(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
    QStringList items;
    for (const QJsonValue& value : doc.array())
        if (value.isString() && !value.toString().isEmpty()) items.append(value.toString());
    return items;
}

void RecentFiles::save() const {
    // A failed write is ignored: the list in memory stays as changed and the
    // next change writes it again.
    QSaveFile out(_file);
    // QSaveFile replaces the target only on commit(), so a failed write leaves the previous list
    // on disk.
    if (out.open(QIODevice::WriteOnly) && out.write(to_json(_items)) >= 0) out.commit();
}

} // namespace pelmio
