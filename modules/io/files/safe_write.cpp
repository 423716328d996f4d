#include "modules/io/files/safe_write.h"

#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/history/edit_transaction.h"
#include "modules/io/files/safe_write_ops.h"

#include <QDir>
#include <QString>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace pelmio {

namespace {

constexpr const char* NO_ASIDE_REASON =
    "写しを置く一時ファイルを作れません (保存先のパスが長すぎる・フォルダに書けない など)";
constexpr const char* NOTHING_WRITTEN = "保存の中身を書けませんでした: ";

// What the replacement carries over from the old file. On Windows: the
// hidden, system and not-content-indexed bits; elsewhere: the permission
// bits, which a freshly created temporary file would not have.
struct Attributes {
    unsigned long windows_bits = 0;
    std::optional<fs::perms> perms;
};

#ifdef _WIN32
constexpr unsigned long KEEP_ATTRS = 0x2006;
#endif

Attributes file_attributes(const fs::path& path) {
    Attributes attrs;
#ifdef _WIN32
    const DWORD bits = GetFileAttributesW(path.c_str());
    if (bits != INVALID_FILE_ATTRIBUTES) attrs.windows_bits = bits;
#else
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!error) attrs.perms = status.permissions();
#endif
    return attrs;
}

void restore_attributes(const fs::path& path, const Attributes& attrs) {
#ifdef _WIN32
    if ((attrs.windows_bits & KEEP_ATTRS) == 0) return;
    const DWORD current = GetFileAttributesW(path.c_str());
    if (current == INVALID_FILE_ATTRIBUTES) return;
    const DWORD wanted = (current | (attrs.windows_bits & KEEP_ATTRS)) & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    if (wanted != current) SetFileAttributesW(path.c_str(), wanted);
#else
    if (!attrs.perms) return;
    std::error_code ignored;
    fs::permissions(path, *attrs.perms, fs::perm_options::replace, ignored);
#endif
}

// The Windows read-only mark; elsewhere a file without its owner's write
// bit (which even an administrator's save must respect) or one we may not write.
bool is_read_only(const fs::path& path) {
#ifdef _WIN32
    const DWORD bits = GetFileAttributesW(path.c_str());
    return bits != INVALID_FILE_ATTRIBUTES && (bits & FILE_ATTRIBUTE_READONLY) != 0;
#else
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error) return false;
    return (status.permissions() & fs::perms::owner_write) == fs::perms::none ||
           ::access(path.c_str(), W_OK) != 0;
#endif
}

struct Aside {
    std::optional<fs::path> path;
    std::optional<std::string> reason;
};

// Copies the old content (with its timestamps, so the .bak carries the time
// of the previous save) into a fresh temporary file: beside the target when
// a name can be made there, else in the spare folder. Never onto the .bak:
// the previous backup may be replaced only after the new content is in place.
Aside copy_aside(const fs::path& target, const fs::path& folder, const SafeWriteOps& ops) {
    std::vector<fs::path> folders{folder};
    const fs::path spare = ops.spare_folder ? ops.spare_folder() : path_from_utf8(QDir::tempPath().toStdString());
    if (!spare.empty() && spare != folder) folders.push_back(spare);
    for (const fs::path& place : folders) {
        const auto tmp = ops.new_temp(place);
        if (!tmp) continue;
        try {
            ops.copy_into(target, *tmp, nullptr);
        } catch (const std::exception& e) { // boundary: a failed aside copy becomes the reason in the result
            remove_quiet(*tmp);
            return {std::nullopt, std::string(e.what())};
        }
        std::error_code ignored;
        fs::last_write_time(*tmp, fs::last_write_time(target, ignored), ignored);
        return {tmp, std::nullopt};
    }
    return {std::nullopt, std::string(NO_ASIDE_REASON)};
}

// After a broken in-place write: absent when the target holds the old
// content again, else the file that holds it (the aside copy, left alone so
// that the previous .bak is not replaced by a failed save).
std::optional<fs::path> recover_original(const fs::path& target, const std::optional<fs::path>& keep,
                                         const SafeWriteOps& ops) {
    if (!keep) return std::nullopt;
    if (same_content(*keep, target)) return std::nullopt;
    try {
        ops.copy_into(*keep, target, nullptr);
        if (same_content(*keep, target)) return std::nullopt;
    } catch (const std::exception&) {
        log_caught("save", "the original could not be put back, it stays in " + keep->string());
    }
    return keep;
}

// Puts the aside copy in the .bak's place once the new content is saved. A
// copy kept in the spare folder may sit on another disk, where a rename
// cannot reach: it is then copied.
void move_over_bak(const fs::path& keep, const fs::path& bak, const SafeWriteOps& ops) {
    try {
        ops.replace(keep, bak);
    } catch (const fs::filesystem_error& e) {
        if (e.code() != std::errc::cross_device_link) throw;
        fs::copy_file(keep, bak, fs::copy_options::overwrite_existing);
        std::error_code ignored;
        fs::last_write_time(bak, fs::last_write_time(keep, ignored), ignored);
    }
}

} // namespace

std::string bak_path_for(const std::string& target) { return target + BAK_SUFFIX; }

SaveResult safe_write(const std::string& target, const WriteFn& write, bool make_bak) {
    return safe_write_with(target, write, make_bak, SafeWriteOps{});
}

SaveResult safe_write_with(const std::string& target_text, const WriteFn& write, bool make_bak,
                           const SafeWriteOps& ops) {
    std::error_code error;
    fs::path target = fs::absolute(path_from_utf8(target_text), error);
    if (error) target = path_from_utf8(target_text);
    target = target.lexically_normal();
    const fs::path folder = target.parent_path();
    const std::string target_s = utf8_from_path(target);

    if (fs::is_directory(target, error)) throw UserError("保存先がフォルダです: " + target_s);
    if (!fs::is_directory(folder, error)) throw UserError("保存先のフォルダがありません: " + utf8_from_path(folder));
    if (fs::exists(target, error) && is_read_only(target)) {
        throw UserError("保存先は読み取り専用のファイルです: " + target_s);
    }

    const bool existed = fs::is_regular_file(target, error);
    const Attributes attrs = existed ? file_attributes(target) : Attributes{};
    const std::string bak_s = bak_path_for(target_s);
    SaveResult result;
    result.path = target_s;

    const std::optional<fs::path> tmp = ops.new_temp(folder);
    std::optional<fs::path> keep;
    bool keep_holds_original = false; // the only good copy after a broken in-place write
    EditTransaction leftovers("save");
    leftovers.on_rollback("the temporary copies", [&] {
        if (keep && !keep_holds_original) remove_quiet(*keep);
        if (tmp) remove_quiet(*tmp);
    });
    if (tmp) {
        write(utf8_from_path(*tmp));
        if (!has_content(*tmp)) throw UserError(NOTHING_WRITTEN + target_s);
        flush_to_disk(*tmp);
    }
    if (existed && make_bak) {
        Aside aside = copy_aside(target, folder, ops);
        keep = aside.path;
        result.bak_error = aside.reason;
    }
    bool in_place = !tmp;
    if (tmp) {
        try {
            ops.replace(*tmp, target);
        } catch (const fs::filesystem_error& e) {
            if (!existed || !in_place_helps(e.code())) throw;
            in_place = true;
        }
    }
    if (!in_place) {
        restore_attributes(target, attrs);
    } else {
        result.in_place = true;
        if (existed && !keep) keep = copy_aside(target, folder, ops).path;
        // Writing into the only copy of a drawing with nothing to fall back on
        // could lose it: refuse instead.
        if (existed && !keep) {
            throw UserError("元の内容の写しを作れないため、保存先を書き換えませんでした: " + target_s);
        }
        bool touched = false;
        try {
            if (tmp) {
                ops.copy_into(*tmp, target, &touched);
            } else {
                touched = true;
                write(target_s);
                if (!has_content(target)) throw UserError(NOTHING_WRITTEN + target_s);
            }
        } catch (const std::exception& e) { // boundary: a half-written target becomes a save error naming the original
            if (!existed) {
                remove_quiet(target);
                throw;
            }
            if (!touched) throw;
            const std::optional<fs::path> where = recover_original(target, keep, ops);
            if (!where) throw;
            keep_holds_original = true;
            const std::string where_s = utf8_from_path(*where);
            throw SaveError(std::string(e.what()) +
                                "\n\n保存先のファイルは途中まで書き換わりました。元の図面の中身は、次のファイルに残っています:\n" +
                                where_s,
                            where_s, std::current_exception());
        }
    }
    leftovers.commit();
    if (tmp) remove_quiet(*tmp);
    if (keep) {
        if (make_bak) {
            try {
                move_over_bak(*keep, path_from_utf8(bak_s), ops);
                result.bak_path = bak_s;
                result.bak_error.reset();
            } catch (const std::exception& e) { // boundary: a backup that failed is reported in the result
                result.bak_error = e.what();
            }
        }
        remove_quiet(*keep);
    }
    return result;
}

bool make_bak_enabled() {
    try {
        return setting_bool(QString::fromLatin1(KEY_MAKE_BAK), DEFAULT_MAKE_BAK);
    } catch (const std::exception&) {
        log_caught("save", "the backup setting could not be read, the default holds");
        return DEFAULT_MAKE_BAK;
    }
}

SaveResult save_converted_dxf(const std::string& path, const WriteFn& save_as) {
    return safe_write(path, save_as, make_bak_enabled());
}

} // namespace pelmio
