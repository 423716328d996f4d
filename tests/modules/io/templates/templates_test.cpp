// Template names, the listing, deleting and the files of a safe write.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "modules/io/files/file_steps.h"
#include "modules/io/templates/templates.h"

namespace fs = std::filesystem;
namespace tpl = pelmio::templates;
using pelmio::path_from_utf8;

namespace {

// The tests compare these texts whole with what the module reports, so a change of wording there
// has to be made here as well.
const std::string EMPTY = "名前を入れてください";
const std::string CONTROL = "名前に改行やタブは使えません";
const std::string BAD = "名前に次の文字は使えません:  \\ / : * ? \" < > |";
const std::string OUTSIDE = "テンプレートの置き場所の外のファイルは消せません";
const std::string GONE = "このテンプレートは、もうありません (一覧を開き直してください)";

// The message quotes the name as it was typed, so "Com1" is not shown as "COM1".
std::string windows_name(const std::string& name) {
    return "「" + name + "」は Windows が使う名前なので、テンプレートの名前にできません";
}

// Repeats a whole string and not a char, because one kanji takes several bytes in UTF-8.
std::string repeat(const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
}

// Binary mode keeps "\n" as it is on every platform. The stream closes on return, so the content
// is written before the test goes on.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// A file that cannot be opened reads as an empty string, so comparing with "keep" or "old" also
// proves that the file is still there.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder that goes away with the object. Names pass through path_from_utf8, so
// Japanese file names do not depend on the system code page.
struct Folder {
    QTemporaryDir dir;
    std::string root() const { return dir.path().toStdString(); }
    fs::path at(const std::string& name) const { return path_from_utf8(root()) / path_from_utf8(name); }
};

} // namespace

TEST(TemplateNames, CleanAndCheckTypedNames) {
    struct Case {
        std::string typed;
        std::optional<std::string> problem;
        std::string file;  // the file name when the name can be used
    };
    // Outer blanks, trailing dots and a typed .dxf in either case are dropped before .dxf is
    // added. Reserved names count up to the first dot, so LPT9.old is refused while COM0 and
    // CONSOLE pass. The limit is in characters: 80 kanji are 240 bytes and still fit. A lone tab
    // counts as empty, yet a newline at the end of a name is reported as a control character, so
    // that check must see the text before such characters are trimmed.
    const Case cases[] = {
        {"  平面図 A3.DXF ", std::nullopt, "平面図 A3.dxf"},
        {"図面...", std::nullopt, "図面.dxf"},
        {"A3 横 1:100", BAD, ""},
        {"con", windows_name("con"), ""},
        {"Com1", windows_name("Com1"), ""},
        {"LPT9.old", windows_name("LPT9.old"), ""},
        {"COM0", std::nullopt, "COM0.dxf"},
        {"CONSOLE", std::nullopt, "CONSOLE.dxf"},
        {repeat("図", 80), std::nullopt, repeat("図", 80) + ".dxf"},
        {repeat("図", 81), "名前は 80 文字までにしてください (今は 81 文字)", ""},
        {"...", EMPTY, ""},
        {"   ", EMPTY, ""},
        {"", EMPTY, ""},
        {" .dxf", EMPTY, ""},
        {"A\tB", CONTROL, ""},
        {"改行\n", CONTROL, ""},
        {"\t", EMPTY, ""},
        {"a<b", BAD, ""},
    };
    Folder folder;
    for (const Case& c : cases) {
        EXPECT_EQ(tpl::name_problem(c.typed), c.problem) << c.typed;
        // For a bad name template_path throws the same text that name_problem returns, while
        // exists answers false and does not throw.
        if (c.problem) {
            try {
                tpl::template_path(c.typed, folder.root());
                ADD_FAILURE() << "no error for " << c.typed;
            } catch (const tpl::TemplateError& e) {
                EXPECT_EQ(std::string(e.what()), *c.problem) << c.typed;
            }
            EXPECT_FALSE(tpl::exists(c.typed, folder.root())) << c.typed;
        } else {
            // Compared as paths, so the kind of separator in the returned text does not matter.
            EXPECT_EQ(path_from_utf8(tpl::template_path(c.typed, folder.root())), folder.at(c.file)) << c.typed;
        }
    }
}

TEST(TemplateNames, ExistsLooksForTheCleanedName) {
    Folder folder;
    write_file(folder.at("平面図 A3.dxf"), "0\nEOF\n");
    // The leading blank and the upper-case extension are cleaned away before the lookup, so the
    // file is found even where file names are case-sensitive.
    EXPECT_TRUE(tpl::exists(" 平面図 A3.DXF", folder.root()));
    EXPECT_FALSE(tpl::exists("立面図", folder.root()));
}

TEST(TemplateFolder, EnvironmentMovesTheFolderAndLookingNeverCreatesIt) {
    Folder home;
    // The environment belongs to the whole process, so both variables are kept and put back for
    // the tests that follow.
    const QByteArray before = qgetenv("PELMIO_TEMPLATE_DIR");
    const QByteArray appdata = qgetenv("APPDATA");
    qputenv("APPDATA", home.dir.path().toUtf8());
    // An empty value counts as not set, and the folder is then taken from APPDATA.
    qputenv("PELMIO_TEMPLATE_DIR", "");
    EXPECT_EQ(path_from_utf8(tpl::templates_dir()), home.at("Pelmio") / "templates");
    EXPECT_FALSE(fs::exists(home.at("Pelmio")));
    const std::string moved = home.root() + "/elsewhere/テンプレート";
    qputenv("PELMIO_TEMPLATE_DIR", QByteArray::fromStdString(moved));
    EXPECT_EQ(tpl::templates_dir(), moved);
    EXPECT_TRUE(tpl::list_templates().empty());
    EXPECT_FALSE(fs::exists(path_from_utf8(moved)));
    // Only here is the folder made, together with its missing parent "elsewhere".
    EXPECT_EQ(tpl::ensure_dir(), moved);
    EXPECT_TRUE(fs::is_directory(path_from_utf8(moved)));
    qputenv("PELMIO_TEMPLATE_DIR", before);
    qputenv("APPDATA", appdata);
    // qgetenv gives the same empty array for an unset variable and an empty one, so an empty
    // earlier value is put back as unset.
    if (before.isEmpty()) qunsetenv("PELMIO_TEMPLATE_DIR");
    if (appdata.isEmpty()) qunsetenv("APPDATA");
}

TEST(TemplateFolder, AFolderThatCannotBeMadeIsReported) {
    Folder folder;
    // A plain file where a parent folder is needed makes the creation fail whatever rights the
    // user has.
    write_file(folder.at("file"), "x");
    const std::string blocked = folder.root() + "/file/templates";
    try {
        tpl::ensure_dir(blocked);
        FAIL() << "no error";
    } catch (const tpl::TemplateError& e) {
        // rfind with position 0 can match only at the start, so this is a prefix test. The reason
        // inside the bracket comes from the system and differs between platforms.
        EXPECT_EQ(std::string(e.what()).rfind("テンプレートの保存先を作れません: " + blocked + " (", 0), 0u) << e.what();
    }
}

TEST(TemplateListing, ListsDxfFilesOfTheFolderByFoldedName) {
    Folder folder;
    write_file(folder.at("b.dxf"), "b");
    write_file(folder.at("A.DXF"), "a");
    write_file(folder.at("c.dxf"), "c");
    write_file(folder.at("notes.txt"), "n");
    // A half-written save ends in .saving and not in .dxf, so it must not show up as a template.
    write_file(folder.at("c.dxf.saving"), "half");
    // A folder is no template even when its name ends in .dxf, and the files of subfolders are not
    // listed.
    fs::create_directory(folder.at("sub.dxf"));
    fs::create_directory(folder.at("sub"));
    write_file(folder.at("sub") / "deep.dxf", "d");
    const std::vector<tpl::TemplateInfo> list = tpl::list_templates(folder.root());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "A");
    EXPECT_EQ(list[1].name, "b");
    EXPECT_EQ(list[2].name, "c");
    // The name loses its extension, but the path keeps the spelling found on disk.
    EXPECT_EQ(path_from_utf8(list[0].path), folder.at("A.DXF"));
    const std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})");
    for (const tpl::TemplateInfo& info : list) {
        // The time must be in seconds since the Unix epoch, like std::time. A value still counted
        // from another epoch of the file clock would miss by far more than these ten minutes.
        EXPECT_NEAR(info.mtime, static_cast<double>(std::time(nullptr)), 600.0) << info.name;
        EXPECT_TRUE(std::regex_match(info.mtime_text(), shape)) << info.mtime_text();
    }
}

TEST(TemplateListing, NamesEqualAfterFoldingKeepTheirExactOrder) {
    Folder folder;
    for (const char* name : {"plan.dxf", "Plan.dxf", "PLAN.dxf", "ab.dxf"}) write_file(folder.at(name), "x");
    std::vector<std::string> names;
    for (const tpl::TemplateInfo& info : tpl::list_templates(folder.root())) names.push_back(info.name);
    // Folded names decide first, which puts "ab" ahead of every "plan". By plain byte order it
    // would come after "Plan", as capitals sort before small letters. The exact spelling only
    // settles the tie among the three equal names.
    EXPECT_EQ(names, (std::vector<std::string>{"ab", "PLAN", "Plan", "plan"}));
}

TEST(TemplateListing, AMissingFolderListsNothing) {
    Folder folder;
    EXPECT_TRUE(tpl::list_templates(folder.root() + "/missing").empty());
}

TEST(TemplateTimes, FormatsLocalTimeAndRefusesTimesOutOfRange) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 8;
    local.tm_mday = 29;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 59;
    // Leaves it to mktime whether daylight saving applies, so the test holds in any time zone. The
    // month counts from 0, so 8 is September.
    local.tm_isdst = -1;
    // With 59.75 seconds, rounding up anywhere would show 14:06; the expected 14:05 proves that
    // the time is cut off.
    const double seconds = static_cast<double>(std::mktime(&local)) + 0.75;
    EXPECT_EQ(tpl::format_mtime(seconds), "2026-09-29 14:05");
    // NaN and huge values fit no time_t, and converting them would be undefined, so they have to
    // be caught first and give an empty text.
    EXPECT_EQ(tpl::format_mtime(std::nan("")), "");
    EXPECT_EQ(tpl::format_mtime(1e300), "");
    EXPECT_EQ(tpl::format_mtime(-1e300), "");
}

TEST(TemplateDelete, RefusesEveryPathOutsideTheFolderAndDeletesNothing) {
    Folder folder;
    Folder other;
    write_file(other.at("plan.dxf"), "keep");
    write_file(folder.at("notes.txt"), "keep");
    fs::create_directory(folder.at("sub"));
    write_file(folder.at("sub") / "deep.dxf", "keep");
    // A file directly in the folder is refused too when it is no .dxf, and so is a .dxf one level
    // down. The last path begins with the folder but climbs out: sub/.. returns to the root, the
    // next .. reaches the parent shared by both temporary folders, and from there it enters the
    // other one.
    const std::string outside[] = {
        "",
        other.at("plan.dxf").string(),
        folder.at("notes.txt").string(),
        (folder.at("sub") / "deep.dxf").string(),
        folder.root() + "/sub/../../" + other.dir.path().section('/', -1).toStdString() + "/plan.dxf",
    };
    for (const std::string& path : outside) {
        try {
            tpl::delete_template(path, folder.root());
            ADD_FAILURE() << "deleted " << path;
        } catch (const tpl::TemplateError& e) {
            EXPECT_EQ(std::string(e.what()), OUTSIDE) << path;
        }
    }
    // The error alone would not prove that nothing was removed first.
    EXPECT_EQ(read_file(other.at("plan.dxf")), "keep");
    EXPECT_EQ(read_file(folder.at("notes.txt")), "keep");
    EXPECT_EQ(read_file(folder.at("sub") / "deep.dxf"), "keep");
}

TEST(TemplateDelete, DeletesAListedTemplateAndReportsOneAlreadyGone) {
    Folder folder;
    write_file(folder.at("A.DXF"), "a");
    // The same folder written another way still counts as the folder.
    tpl::delete_template(folder.root() + "/sub/../A.DXF", folder.root());
    EXPECT_FALSE(fs::exists(folder.at("A.DXF")));
    try {
        // The path lies in the folder and has the right extension, so the answer is that the
        // template is gone, not that it is outside.
        tpl::delete_template(folder.at("A.DXF").string(), folder.root());
        FAIL() << "no error";
    } catch (const tpl::TemplateError& e) {
        EXPECT_EQ(std::string(e.what()), GONE);
    }
}

TEST(TemplateDelete, ALinkFollowedByDotsNeverLeadsOutOfTheFolder) {
    Folder folder;
    Folder other;
    fs::create_directory(other.at("inner"));
    write_file(other.at("plan.dxf"), "keep");
    // The link points to other/inner, so the system would resolve link/../plan.dxf to the file in
    // the other folder.
    fs::create_directory_symlink(other.at("inner"), folder.at("link"));
    // Read as written, link/.. is the other folder; the check sees the folder itself.
    try {
        tpl::delete_template(folder.root() + "/link/../plan.dxf", folder.root());
        FAIL() << "no error";
    } catch (const tpl::TemplateError& e) {
        // Taken as text, link/.. cancels out and leaves plan.dxf in the folder, where no such file
        // exists. Deleting must use this reduced path and not the one passed in.
        EXPECT_EQ(std::string(e.what()), GONE);
    }
    EXPECT_EQ(read_file(other.at("plan.dxf")), "keep");
}

TEST(TemplateDelete, AFolderNamedLikeATemplateIsNotRemoved) {
    Folder folder;
    // The folder is empty on purpose: fs::remove also deletes empty folders, so the file type has
    // to be checked beforehand.
    fs::create_directory(folder.at("empty.dxf"));
    try {
        tpl::delete_template(folder.at("empty.dxf").string(), folder.root());
        FAIL() << "no error";
    } catch (const tpl::TemplateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("テンプレートを消せません: ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(fs::is_directory(folder.at("empty.dxf")));
}

TEST(TemplateSave, CommitPutsTheWrittenFileInPlace) {
    Folder folder;
    const std::string final_path = folder.at("plan.dxf").string();
    write_file(final_path, "old");
    // The suffix is added to the full path, so the temporary file lies beside the final one and
    // the rename stays within one folder.
    const std::string temporary = tpl::saving_path(final_path);
    EXPECT_EQ(temporary, final_path + ".saving");
    write_file(temporary, "new");
    tpl::commit_saved(temporary, final_path);
    EXPECT_EQ(read_file(final_path), "new");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(TemplateSave, AFailedRenameKeepsTheEarlierTemplateAndLeavesNoSavingFile) {
    Folder folder;
    const std::string final_path = folder.at("plan.dxf").string();
    write_file(final_path, "old");
    const std::string temporary = tpl::saving_path(final_path);
    write_file(temporary, "new");
    // Takes the place of the real rename, so the failure does not depend on file rights or open
    // handles.
    const tpl::ReplaceFn refuse = [](const fs::path& s, const fs::path& d) {
        throw fs::filesystem_error("rename", s, d, std::make_error_code(std::errc::permission_denied));
    };
    try {
        tpl::commit_saved(temporary, final_path, refuse);
        FAIL() << "no error";
    } catch (const tpl::TemplateError& e) {
        // Only the text of the error code is shown; what() of the filesystem_error would bring in
        // more, such as the paths.
        EXPECT_EQ(std::string(e.what()),
                  "テンプレートを保存できません: " + std::make_error_code(std::errc::permission_denied).message());
    }
    EXPECT_EQ(read_file(final_path), "old");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(TemplateSave, DiscardRemovesOnlyTemporaryFiles) {
    Folder folder;
    write_file(folder.at("plan.dxf"), "keep");
    write_file(folder.at("plan.dxf.saving"), "half");
    fs::create_directory(folder.at("dir.dxf.saving"));
    // The first call names the finished template and must do nothing, as it lacks the .saving
    // suffix. The folder with the suffix stays as well, and a missing file raises no error.
    tpl::discard_saving(folder.at("plan.dxf").string());
    tpl::discard_saving(folder.at("dir.dxf.saving").string());
    tpl::discard_saving(folder.at("missing.dxf.saving").string());
    tpl::discard_saving(folder.at("plan.dxf.saving").string());
    EXPECT_TRUE(fs::exists(folder.at("plan.dxf")));
    EXPECT_TRUE(fs::is_directory(folder.at("dir.dxf.saving")));
    EXPECT_FALSE(fs::exists(folder.at("plan.dxf.saving")));
}
