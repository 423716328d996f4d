#pragma once
// Where the program's own files are, and a temporary folder that only this
// user can reach, for files with fixed names that scripts look for.
#include <QString>

namespace pelmio::platform {

/// The full path of the running executable; empty when it cannot be read.
QString executable_path();

/// The folder of the executable: the program folder of its own files.
QString program_dir();

/// A temporary folder of this user alone. On Windows %TEMP%, which is per
/// user. Elsewhere $XDG_RUNTIME_DIR when it is set and a folder, else
/// "pelmio-<uid>" under the system temporary folder, made with mode 0700
/// and refused unless it is a real folder (no link) owned by this user.
/// Returns the folder, or empty with the reason in `error`.
QString private_temp_dir(QString* error = nullptr);

/// Writes `data` as `name` in `folder` through a new file renamed over the
/// old one, so that no reader ever sees half a file. The error text on
/// failure, empty on success.
QString replace_file(const QString& folder, const QString& name, const QByteArray& data);

} // namespace pelmio::platform
