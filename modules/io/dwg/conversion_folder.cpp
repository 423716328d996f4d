/*
 * Creates a temporary directory through QTemporaryDir, which the object owns, and keeps its
 * cleaned path as UTF-8 text for building the paths of files inside it.
 */
#include "modules/io/dwg/conversion_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include "core/base/user_error.h"

namespace pelmio {

ConversionFolder::ConversionFolder(const std::string& prefix)
    // QTemporaryDir makes the folder with a fresh random name and fails
    // rather than reuse one that exists.
    : dir_(std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + QString::fromStdString(prefix) +
                                           QStringLiteral("XXXXXX"))) {
    if (!dir_->isValid()) {
        throw UserError("変換用の一時フォルダを作れません: " + QDir::tempPath().toStdString() + " (" +
                        dir_->errorString().toStdString() + ")");
    }
    path_ = QDir::cleanPath(dir_->path()).toStdString();
}

// Defaulted here rather than in the header, which only forward-declares QTemporaryDir: unique_ptr
// needs the complete type to delete it.
ConversionFolder::~ConversionFolder() = default;
ConversionFolder::ConversionFolder(ConversionFolder&&) noexcept = default;
ConversionFolder& ConversionFolder::operator=(ConversionFolder&&) noexcept = default;

std::string ConversionFolder::file(const std::string& name) const { return path_ + "/" + name; }

} // namespace pelmio
