/*
 * Supplies the steps for putting a finished file in another's place: reserve a fresh name, force
 * bytes to disk, rename over the destination, or overwrite the destination's contents. Renaming
 * and copying throw filesystem_error, and in_place_helps sorts error codes such as the one a
 * failed rename carries. The other steps answer through their return value or, for removal and
 * flushing, stay silent on failure. Paths pass to Qt as UTF-8 text.
 */
#include "modules/io/files/file_steps.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QUuid>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace pelmio {

namespace {

QString qpath(const fs::path& path) { return QString::fromStdString(utf8_from_path(path)); }

// Comparing with std::errc uses the error category's own mapping, so a native system code matches
// wherever the standard library maps it.
bool is_permission_failure(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
}

// QFile's own buffer must reach the system first, or the disk flush would miss the bytes still
// held in it.
void sync_handle(QFile& file) {
    file.flush();
#ifdef _WIN32
    // QFile keeps a native handle of its own; a second one flushes the same file.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(file.fileName()).utf16()), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(handle);
        CloseHandle(handle);
    }
#else
    ::fsync(file.handle());
#endif
}

} // namespace

// Going through char8_t makes the path read the bytes as UTF-8; a plain char string would be taken
// in the system's narrow encoding on Windows.
fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_from_path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The returned file already exists, empty, and is the caller's to fill and remove.
std::optional<fs::path> new_temp(const fs::path& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString hex = QUuid::createUuid().toString(QUuid::Id128).left(6).toLower();
        const fs::path candidate = folder / path_from_utf8(std::string(TMP_PREFIX) + hex.toStdString() + PART_SUFFIX);
        QFile file(qpath(candidate));
        // NewOnly checks and creates in one step, so two callers cannot both get the same name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return candidate;
        }
        std::error_code ignored;
        if (!fs::exists(candidate, ignored)) return std::nullopt; // not a collision: the folder refuses
    }
    return std::nullopt;
}

// Only permission or busy errors are retried, others throw at once. A limit of 3 would mean three
// renames with two waits between them, all on the calling thread.
void replace_retry(const fs::path& source, const fs::path& destination) {
    for (int attempt = 1;; ++attempt) {
        std::error_code error;
        fs::rename(source, destination, error);
        if (!error) return;
        if (!is_permission_failure(error) || attempt >= REPLACE_TRIES) {
            throw fs::filesystem_error("rename", source, destination, error);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(REPLACE_WAIT_MS));
    }
}

void remove_quiet(const fs::path& path) noexcept {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// ExistingOnly keeps a missing file from being created here.
void flush_to_disk(const fs::path& path) noexcept {
    QFile file(qpath(path));
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) sync_handle(file);
}

void copy_into(const fs::path& source, const fs::path& target, bool* touched) {
    QFile in(qpath(source));
    if (!in.open(QIODevice::ReadOnly)) {
        throw fs::filesystem_error(in.errorString().toStdString(), source,
                                   std::make_error_code(std::errc::io_error));
    }
    // ReadWrite neither creates (ExistingOnly) nor truncates the target.
    QFile out(qpath(target));
    if (!out.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        throw fs::filesystem_error(out.errorString().toStdString(), target,
                                   std::make_error_code(std::errc::io_error));
    }
    // Set only once both files are open: if a throw leaves it unset, the target's contents are
    // unchanged. The caller must start it as false.
    if (touched) *touched = true;
    qint64 position = 0;
    for (;;) {
        const QByteArray chunk = in.read(static_cast<qint64>(COPY_CHUNK));
        if (chunk.isEmpty()) {
            // An empty chunk means either the end or a failed read; without this test a failed
            // read would cut the target short and pass as success.
            if (in.error() != QFileDevice::NoError) {
                throw fs::filesystem_error(in.errorString().toStdString(), source,
                                           std::make_error_code(std::errc::io_error));
            }
            break;
        }
        if (out.write(chunk) != chunk.size()) {
            throw fs::filesystem_error(out.errorString().toStdString(), target,
                                       std::make_error_code(std::errc::io_error));
        }
        position += chunk.size();
    }
    // Cuts off the old tail: 3 bytes written over a 10-byte target leave position 3, and the file
    // shrinks to 3.
    if (!out.flush() || !out.resize(position)) {
        throw fs::filesystem_error(out.errorString().toStdString(), target, std::make_error_code(std::errc::io_error));
    }
    sync_handle(out);
}

// False also covers a file that cannot be opened or read, so it does not prove a difference. Two
// empty files are equal.
bool same_content(const fs::path& a, const fs::path& b) noexcept {
    QFile first(qpath(a)), second(qpath(b));
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
    if (first.size() != second.size()) return false;
    for (;;) {
        const QByteArray x = first.read(static_cast<qint64>(COPY_CHUNK));
        const QByteArray y = second.read(static_cast<qint64>(COPY_CHUNK));
        if (x != y) return false;
        if (x.isEmpty()) return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
    }
}

bool has_content(const fs::path& path) noexcept {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    const auto size = fs::file_size(path, error);
    // A failed file_size returns the largest possible value, so the size alone would look like
    // content.
    return !error && size > 0;
}

bool in_place_helps(const std::error_code& error) noexcept {
    if (is_permission_failure(error) || error == std::errc::no_such_file_or_directory ||
        error == std::errc::filename_too_long) {
        return true;
    }
#ifdef _WIN32
    // The raw numbers have meaning only within the system category, hence the check before the
    // switch.
    if (error.category() == std::system_category()) {
        switch (error.value()) {
        case 2: case 3: case 5: case 32: case 33: case 206: case 1224: return true;
        default: break;
        }
    }
#endif
    return false;
}

} // namespace pelmio
