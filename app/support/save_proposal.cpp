#include "app/support/save_proposal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "core/history/document_context.h"

namespace pelmio {
namespace {

/// A name a file can carry on Windows and elsewhere.
QString file_safe(QString name) {
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    name.replace(unsafe, QStringLiteral("_"));
    return name.trimmed();
}

/// `stem` is a file's own name, or made safe by the caller.
QString joined(const QString& folder, const QString& stem, const QString& extension, const QString& part) {
    QString name = stem;
    if (const QString tail = file_safe(part); !tail.isEmpty()) name += QLatin1Char('_') + tail;
    return QDir(folder).filePath(name + extension);
}

/// The name without its extension. A backup ("平面図.dxf.bak", or an older
/// one kept as "平面図.dxf.2.bak") proposes "平面図_bak" ("平面図_bak2"), not
/// "平面図.dxf": the drawing's own name may hold a newer drawing (a converted
/// result that replaced it) that a save from the backup must not overwrite.
QString stem_of(const QFileInfo& info) {
    static const QRegularExpression backup(QStringLiteral("^(.+?)\\.[^.]+(?:\\.(\\d+))?\\.bak$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = backup.match(info.fileName()); m.hasMatch())
        return m.captured(1) + QStringLiteral("_bak") + m.captured(2);
    return info.completeBaseName();
}

} // namespace

QString proposed_beside(const QString& source, const QString& extension, const QString& part) {
    const QFileInfo info(source);
    return joined(info.absolutePath(), stem_of(info), extension, part);
}

QString proposed_save_path(const DocumentContext& ctx, const QString& extension, const QString& part) {
    for (const std::optional<std::string>& path : {ctx.filepath(), ctx.autosave_origin()})
        if (path && !path->empty()) return proposed_beside(QString::fromStdString(*path), extension, part);
    return joined(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                  file_safe(QString::fromStdString(ctx.title())), extension, part);
}

} // namespace pelmio
