/*
 * Drives the saving of a file through its normal path and its fallbacks, using real files in a
 * temporary folder. A save hands a writer callback a temporary file beside the target and then
 * renames it over the target, with the old content going to a .bak file. Where the rename is
 * refused or no temporary name can be had, the target is written in place, guarded by a copy of
 * its old content. Those failures are staged by replacing single functions in SafeWriteOps and
 * calling safe_write_with(). After a save the tests compare the target, the backup, the returned
 * SaveResult and what is left in the folder.
 */
#include <gtest/gtest.h>

#include "modules/io/files/file_steps.h"
#include "modules/io/files/safe_write.h"
#include "modules/io/files/safe_write_ops.h"

#include "core/base/settings.h"
#include "tests/settings_sandbox.h"

#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace pelmio;

namespace {

// Truncates first, so a test can call it again to reset a file, and writes binary so that the
// bytes compare exactly.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("test could not write " + path.string());
}

// A file that is missing reads as an empty string, so comparing with non-empty text also proves
// that the file exists.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The text is captured by value, so the callback stays valid after the argument is gone.
WriteFn writes(const std::string& text) {
    return [text](const std::string& path) { write_text(path_from_utf8(path), text); };
}

class SafeWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The Japanese name sends each test through the conversion between UTF-8 strings and file
        // system paths.
        folder = path_from_utf8(dir_.path().toStdString());
        target = folder / path_from_utf8("平面図.dxf");
        bak = folder / path_from_utf8("平面図.dxf.bak");
    }

    std::string target_s() const { return utf8_from_path(target); }

    // Names in the folder that look like leftovers of a save.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = utf8_from_path(entry.path().filename());
            // rfind with position 0 can match at the start alone, which makes this a prefix test.
            if (name.rfind(TMP_PREFIX, 0) == 0) names.push_back(name);
        }
        return names;
    }

    // Gives the file an old time, as if saved a while ago.
    void age(const fs::path& path) const {
        // Thirty hours is far more than a test run takes, so a file stamped at save time cannot
        // pass for the aged one.
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(30));
    }

    // Deletes the folder and what the test left in it when the fixture is destroyed.
    QTemporaryDir dir_;
    fs::path folder, target, bak;
};

// Simulates a target that another program holds open without delete
// sharing: renaming over it is refused, writing into it is not.
SafeWriteOps rename_refused() {
    SafeWriteOps ops;
    ops.replace = [](const fs::path& source, const fs::path& destination) {
        // Moving a file to the .bak name still uses the real function, so the backup succeeds and
        // the refusal hits the target alone.
        if (destination.extension() == ".bak") return replace_retry(source, destination);
        throw fs::filesystem_error("rename", source, destination, std::make_error_code(std::errc::permission_denied));
    };
    return ops;
}

// Simulates a folder where no temporary name can be made (path too long,
// folder refusing new files); the spare folder still works.
SafeWriteOps no_temp_beside(const fs::path& folder, const fs::path& spare) {
    SafeWriteOps ops;
    // Folders are captured by value because the ops outlive this function's arguments. Inside the
    // lambda new_temp is the real free function, not the member being set.
    ops.new_temp = [folder](const fs::path& place) -> std::optional<fs::path> {
        if (place == folder) return std::nullopt;
        return new_temp(place);
    };
    ops.spare_folder = [spare] { return spare; };
    return ops;
}

} // namespace

TEST(BakPath, AppendsToTheWholeName) {
    struct Case { const char* target; const char* expected; };
    // The suffix is added and not swapped for the extension: plan.DWG gives plan.DWG.bak, not
    // plan.bak, so plan.dxf and plan.DWG do not share a backup.
    for (const Case& c : {Case{"平面図.dxf", "平面図.dxf.bak"}, Case{"/d/plan.DWG", "/d/plan.DWG.bak"},
                          Case{"noext", "noext.bak"}}) {
        EXPECT_EQ(bak_path_for(c.target), c.expected);
    }
}

TEST_F(SafeWrite, WritesANewFileWithoutBackup) {
    const SaveResult result = safe_write(target_s(), writes("new"));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(result.path, target_s());
    // With no earlier file there is nothing to back up, and that is not an error either, so both
    // fields stay empty.
    EXPECT_FALSE(result.bak_path);
    EXPECT_FALSE(result.bak_error);
    EXPECT_FALSE(result.in_place);
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeWrite, HandsTheWriterAnEmptyExclusiveTemporaryFileBesideTheTarget) {
    std::string seen;
    safe_write(target_s(), [&](const std::string& path) {
        seen = path;
        EXPECT_TRUE(fs::exists(path_from_utf8(path)));
        EXPECT_EQ(fs::file_size(path_from_utf8(path)), 0u);
        // Something must be written here, because a temporary file left empty makes the save fail.
        write_text(path_from_utf8(path), "x");
    });
    const fs::path given = path_from_utf8(seen);
    // Being in the same folder keeps the final rename within one file system, where it can replace
    // the target in one step.
    EXPECT_EQ(given.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(utf8_from_path(given.filename()), std::regex(R"(\.~qz[0-9a-f]{6}\.part)")));
    EXPECT_FALSE(fs::exists(given));
}

TEST_F(SafeWrite, OverwriteKeepsThePreviousContentAsBackupWithItsTime) {
    write_text(bak, "oldest");
    write_text(target, "previous");
    // Without the old time, a backup stamped at the moment of saving could look the same as one
    // that kept its time.
    age(target);
    const auto previous_time = fs::last_write_time(target);

    const SaveResult result = safe_write(target_s(), writes("new"));

    EXPECT_EQ(read_text(target), "new");
    // One generation is kept: "previous" takes the place of "oldest", which is gone after this
    // save.
    EXPECT_EQ(read_text(bak), "previous");
    EXPECT_EQ(fs::last_write_time(bak), previous_time);
    EXPECT_EQ(result.bak_path, utf8_from_path(bak));
    EXPECT_FALSE(result.bak_error);
    EXPECT_FALSE(result.in_place);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeWrite, OverwriteWithoutBackupLeavesAnOldBackupAlone) {
    write_text(bak, "oldest");
    write_text(target, "previous");
    const SaveResult result = safe_write(target_s(), writes("new"), false);
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(read_text(bak), "oldest");
    EXPECT_FALSE(result.bak_path);
    EXPECT_FALSE(result.bak_error);

    // Second half: with no .bak there to begin with, a save without backup must not create one.
    fs::remove(bak);
    safe_write(target_s(), writes("newer"), false);
    EXPECT_FALSE(fs::exists(bak));
}

TEST_F(SafeWrite, KeepsTheTargetsPermissions) {
    write_text(target, "previous");
    // Mode 0640 is unlikely to be what a new file gets by itself, so finding it afterwards shows
    // it was carried over to the replacement.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    safe_write(target_s(), writes("new"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SafeWrite, AFailedOrEmptyWriteChangesNothing) {
    struct Case { const char* name; WriteFn write; const char* error; };
    const Case cases[] = {
        {"throws", [](const std::string& path) {
             // The half-written text lands in the temporary file, which is why the target can keep
             // its content when the writer throws.
             write_text(path_from_utf8(path), "half");
             throw std::runtime_error("disk full");
         }, "disk full"},
        {"writes nothing", [](const std::string&) {}, "保存の中身を書けませんでした: "},
        {"removes its file", [](const std::string& path) { fs::remove(path_from_utf8(path)); },
         "保存の中身を書けませんでした: "},
    };
    for (const Case& c : cases) {
        // Both files are written anew for each case, so a case that damaged them does not spoil
        // the next.
        write_text(target, "previous");
        write_text(bak, "oldest");
        try {
            safe_write(target_s(), c.write);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::exception& e) {
            // Compares the beginning only, since the message for an empty write goes on after the
            // colon.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.name << ": " << e.what();
        }
        EXPECT_EQ(read_text(target), "previous") << c.name;
        EXPECT_EQ(read_text(bak), "oldest") << c.name;
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
}

TEST_F(SafeWrite, AFailedWriteOfANewFileLeavesNoFile) {
    // The writer's own exception type must come through, not a save error wrapped around it.
    EXPECT_THROW(safe_write(target_s(), [](const std::string&) { throw std::logic_error("bug"); }), std::logic_error);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeWrite, RefusesWithoutWritingAnything) {
    write_text(target, "previous");
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path missing = folder / "nowhere";
    const fs::path sub = folder / "sub";
    fs::create_directory(sub);
    struct Case { std::string path; std::string message; };
    const Case cases[] = {
        {target_s(), "保存先は読み取り専用のファイルです: " + target_s()},
        {utf8_from_path(missing / "a.dxf"), "保存先のフォルダがありません: " + utf8_from_path(missing)},
        {utf8_from_path(sub), "保存先がフォルダです: " + utf8_from_path(sub)},
    };
    for (const Case& c : cases) {
        bool wrote = false;
        try {
            // The flag shows that the refusal comes before the writer is called, not after its
            // output was thrown away.
            safe_write(c.path, [&](const std::string&) { wrote = true; });
            ADD_FAILURE() << c.path;
        } catch (const UserError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_FALSE(wrote);
    }
    EXPECT_EQ(read_text(target), "previous");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeWrite, ATargetThatCannotBeRenamedOverIsWrittenInPlace) {
    write_text(bak, "oldest");
    // The old text is longer on purpose: an in-place write that did not cut the file would leave
    // "newvious content, ..." behind.
    write_text(target, "previous content, longer than the new one");
    // A rename would put another inode under this name, so an equal number before and after proves
    // that the file itself was written into.
    struct stat before {};
    ::stat(target.c_str(), &before);

    const SaveResult result = safe_write_with(target_s(), writes("new"), true, rename_refused());

    struct stat after {};
    ::stat(target.c_str(), &after);
    EXPECT_TRUE(result.in_place);
    EXPECT_EQ(before.st_ino, after.st_ino); // the same file, not a replacement
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(read_text(bak), "previous content, longer than the new one");
    EXPECT_EQ(result.bak_path, utf8_from_path(bak));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeWrite, ANewTargetThatCannotBeRenamedIntoPlaceFails) {
    // There is no old file to write into here, so the refused rename is reported instead of
    // falling back to an in-place write.
    EXPECT_THROW(safe_write_with(target_s(), writes("new"), true, rename_refused()), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeWrite, WithoutATemporaryNameANewTargetIsWrittenDirectly) {
    QTemporaryDir spare;
    std::string given;
    const SaveResult result = safe_write_with(target_s(), [&](const std::string& path) {
        given = path;
        write_text(path_from_utf8(path), "new");
    }, true, no_temp_beside(folder, path_from_utf8(spare.path().toStdString())));
    // The writer gets the target's own path, as there is no temporary file to rename afterwards.
    EXPECT_EQ(given, target_s());
    EXPECT_TRUE(result.in_place);
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(result.bak_path);
}

TEST_F(SafeWrite, WithoutATemporaryNameAnExistingTargetGetsItsBackupOnlyAfterTheWrite) {
    QTemporaryDir spare;
    write_text(target, "previous");
    write_text(bak, "oldest");
    std::string bak_during_write;
    const SaveResult result = safe_write_with(target_s(), [&](const std::string& path) {
        // Reads the backup from inside the writer, the one moment that shows the order: the old
        // .bak must survive until the new content is written.
        bak_during_write = read_text(bak);
        write_text(path_from_utf8(path), "new");
    }, true, no_temp_beside(folder, path_from_utf8(spare.path().toStdString())));
    EXPECT_EQ(bak_during_write, "oldest");
    EXPECT_TRUE(result.in_place);
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(read_text(bak), "previous");
    EXPECT_EQ(result.bak_path, utf8_from_path(bak));
    // The guarding copy went to the spare folder and must be removed once the save is done.
    EXPECT_TRUE(fs::is_empty(path_from_utf8(spare.path().toStdString())));
}

TEST_F(SafeWrite, AnInPlaceWriteThatBreaksOffGetsTheOldContentBack) {
    QTemporaryDir spare;
    write_text(target, "previous");
    write_text(bak, "oldest");
    try {
        safe_write_with(target_s(), [](const std::string& path) {
            write_text(path_from_utf8(path), "half");
            throw std::runtime_error("network gone");
        }, true, no_temp_beside(folder, path_from_utf8(spare.path().toStdString())));
        ADD_FAILURE() << "no error";
    } catch (const SaveError&) {
        ADD_FAILURE() << "restored content must not be reported as lost";
    } catch (const std::runtime_error& e) {
        // After the old content is back, the caller sees the writer's own error unchanged.
        EXPECT_STREQ(e.what(), "network gone");
    }
    EXPECT_EQ(read_text(target), "previous");
    EXPECT_EQ(read_text(bak), "oldest");
    EXPECT_TRUE(fs::is_empty(path_from_utf8(spare.path().toStdString())));
}

TEST_F(SafeWrite, AnUnrecoverableInPlaceWriteTellsWhereTheOldContentIs) {
    QTemporaryDir spare;
    write_text(target, "previous");
    write_text(bak, "oldest");
    SafeWriteOps ops = no_temp_beside(folder, path_from_utf8(spare.path().toStdString()));
    ops.copy_into = [](const fs::path& source, const fs::path& destination, bool* touched) {
        // Fails just the copy that reads from a temporary file and passes no touched flag, which
        // here is the one putting the old content back. Making the guarding copy reads from the
        // target and so reaches the real function.
        if (touched == nullptr && source.filename().string().rfind(TMP_PREFIX, 0) == 0) {
            throw fs::filesystem_error("copy", source, destination, std::make_error_code(std::errc::io_error));
        }
        copy_into(source, destination, touched);
    };
    try {
        safe_write_with(target_s(), [](const std::string& path) {
            write_text(path_from_utf8(path), "half");
            throw std::runtime_error("network gone");
        }, true, ops);
        ADD_FAILURE() << "no error";
    } catch (const SaveError& e) {
        const std::string message = e.what();
        // The message opens with the writer's error, then a blank line and the notice that the
        // target is partly overwritten.
        EXPECT_EQ(message.rfind("network gone\n\n保存先のファイルは途中まで書き換わりました。", 0), 0u) << message;
        // The path of the surviving copy ends the message, so the user can find the old content.
        EXPECT_EQ(message.substr(message.size() - e.original_at.size()), e.original_at);
        // Unlike after a successful restore, the spare copy must stay, as it is now the one place
        // holding "previous".
        EXPECT_EQ(read_text(path_from_utf8(e.original_at)), "previous");
        EXPECT_TRUE(e.cause);
    }
    // The backup is not renewed by a failed write, so it still holds the older generation.
    EXPECT_EQ(read_text(bak), "oldest");
    EXPECT_EQ(read_text(target), "half");
}

TEST_F(SafeWrite, AnUnwantedBackupStillGuardsAnInPlaceWrite) {
    write_text(target, "previous");
    const SaveResult result = safe_write_with(target_s(), writes("new"), false, rename_refused());
    EXPECT_TRUE(result.in_place);
    EXPECT_EQ(read_text(target), "new");
    // The guarding copy is made even though no backup was asked for, but it must not end up as a
    // .bak or stay in the folder.
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_FALSE(result.bak_path);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeWrite, RefusesAnInPlaceWriteWhenNoCopyOfTheOldContentCanBeMade) {
    write_text(target, "previous");
    SafeWriteOps ops;
    // Refuses a temporary name in every folder, the spare one included, so neither the rename path
    // nor a guarding copy is possible.
    ops.new_temp = [](const fs::path&) -> std::optional<fs::path> { return std::nullopt; };
    bool wrote = false;
    try {
        safe_write_with(target_s(), [&](const std::string&) { wrote = true; }, true, ops);
        ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "元の内容の写しを作れないため、保存先を書き換えませんでした: " + target_s());
    }
    // Without a copy to restore from, the save must stop before the writer can touch the target.
    EXPECT_FALSE(wrote);
    EXPECT_EQ(read_text(target), "previous");
}

TEST_F(SafeWrite, ABackupThatCannotBeMadeDoesNotStopTheSave) {
    write_text(target, "previous");
    fs::create_directory(bak); // a folder stands where the .bak would go
    const SaveResult result = safe_write(target_s(), writes("new"));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(result.bak_path);
    // A failed backup is told in the result and not thrown. ASSERT is needed because the next line
    // dereferences the optional.
    ASSERT_TRUE(result.bak_error);
    EXPECT_FALSE(result.bak_error->empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SafeWrite, ConvertedDrawingsFollowTheBackupSetting) {
    struct Case { QVariant stored; bool backup; };
    // A missing or unknown value such as "maybe" means backups are on, and " OFF " shows that
    // blanks and letter case do not matter.
    const Case cases[] = {{QVariant(), true}, {QVariant(QStringLiteral(" OFF ")), false},
                          {QVariant(QStringLiteral("maybe")), true}, {QVariant(false), false},
                          {QVariant(QStringLiteral("yes")), true}};
    for (const Case& c : cases) {
        {
            // The inner block destroys this object, which writes out pending changes, before
            // make_bak_enabled() reads the setting.
            QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
            if (c.stored.isValid()) settings.setValue(KEY_MAKE_BAK, c.stored);
            else settings.remove(KEY_MAKE_BAK);
        }
        EXPECT_EQ(make_bak_enabled(), c.backup) << c.stored.toString().toStdString();
        write_text(target, "previous");
        // A .bak from the case before would make the existence check below pass or fail for the
        // wrong reason.
        fs::remove(bak);
        const SaveResult result = save_converted_dxf(target_s(), writes("converted"));
        EXPECT_EQ(read_text(target), "converted");
        EXPECT_EQ(fs::exists(bak), c.backup) << c.stored.toString().toStdString();
        EXPECT_EQ(result.bak_path.has_value(), c.backup);
    }
    // Takes the key out again so that the last case's value does not reach later tests.
    QSettings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION).remove(KEY_MAKE_BAK);
}
