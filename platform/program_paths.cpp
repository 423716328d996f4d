/*
 * Finds where the running executable lies, derives the program folder from it, picks or makes a
 * per-user temporary folder, and replaces files whole. The functions keep no state between calls,
 * and only program_dir builds on another, executable_path. Failures come back as values: an empty
 * path or an error text.
 */
#include "platform/program_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <iterator>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelmio::platform {

QString executable_path() {
#ifdef Q_OS_WIN
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    // A path that was cut fills the buffer, so a length of 32768 is refused just like 0.
    if (length == 0 || length >= std::size(buffer)) return {};
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(length)));
#else
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
}

QString program_dir() {
    const QString exe = executable_path();
    // With no executable path the working directory stands in, so the result is not empty here.
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

QString private_temp_dir(QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return QString();
    };
#ifdef Q_OS_WIN
    (void)fail;
    return QDir::tempPath();
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir::cleanPath(runtime);

    const uid_t uid = getuid();
    const QString folder = QDir::tempPath() + QStringLiteral("/pelmio-") + QString::number(uid);
    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is no failure: a folder left by an earlier run is used again once it passes the
    // checks below.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("フォルダを作成できません: ") + folder + QStringLiteral(" (") +
                    QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(")"));
    // Another user may have made the name first, or left a link there.
    struct stat info {};
    // lstat looks at the name itself; stat would follow a link and accept the folder behind it.
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(QStringLiteral("フォルダではありません: ") + folder);
    if (info.st_uid != uid) return fail(QStringLiteral("別のユーザーのフォルダです: ") + folder);
    // Any right of group or others counts: 0755 & 0077 is 0055, so the mode is set to 0700, while
    // 0700 gives 0 and stays.
    if ((info.st_mode & 0077) != 0 && chmod(native.constData(), 0700) != 0)
        return fail(QStringLiteral("フォルダの権限を直せません: ") + folder);
    return folder;
#endif
}

QString replace_file(const QString& folder, const QString& name, const QByteArray& data) {
    QSaveFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return file.errorString();
    }
    // Until this rename the old file is untouched; returning earlier drops the new data.
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace pelmio::platform
