// The window's recovery of autosaved drawings: the offer, opening entries
// as unsaved documents under unique titles, their adoption by this run, the
// folder and settings commands.
#include <QCheckBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

#include "app/documents/open_controller.h"
#include "app/documents/save_controller.h"
#include "app/support/autosave_dialogs.h"
#include "app/support/status_bar.h"
#include "autosave_support.h"
#include "platform/process_liveness.h"

using namespace autosave_test;
using pelmio::AutosaveController;
namespace as = pelmio::autosave;

namespace {

// Runs the window's autosave recovery against entries left by a process that has ended.
// leave_entry writes a corpus drawing and its sidecar under this process id, OnlyThisProcessRuns
// makes that id look dead, and a replaced dialog function acts for the user when
// offer_autosave_recovery shows its list. The tests then check the opened documents, the files in
// the autosave folder and the message boxes. Window and probe have to exist before the offer, and
// the entries must be on disk by then. The settings tests replace the dialog in the same way and
// write real stored settings, some of which they set back at the end.
constexpr qint64 DEAD_RUN = 910301;

/// Every process but this one has ended, while it lives.
struct OnlyThisProcessRuns {
    OnlyThisProcessRuns() {
        // The probe is shared by the whole process, so it must not capture anything that could die
        // before it is replaced.
        pelmio::platform::set_process_info_probe([](qint64 pid) {
            // This process keeps its real information; any other id gets an empty ProcessInfo,
            // which reads as not running.
            return pid == pelmio::platform::current_pid() ? pelmio::platform::system_process_info(pid)
                                                          : pelmio::platform::ProcessInfo{};
        });
    }
    // Withdraws the probe, so that later tests do not inherit a world in which every other process
    // is dead.
    ~OnlyThisProcessRuns() { pelmio::platform::set_process_info_probe({}); }
};

/// Leaves an entry of the dead run: a corpus drawing and its sidecar.
void leave_entry(const AutosaveWindow& win, const std::string& doc_id, const char* corpus_name,
                 const std::optional<std::string>& original, double saved_epoch = 1714540065.0) {
    // The folder may not exist yet, and copying a file into it would then fail.
    QDir().mkpath(win.folder_q());
    // The names carry the dead run's id, so the entry looks like the work of another process.
    const as::EntryPaths paths = as::entry_paths(win.folder(), DEAD_RUN, doc_id);
    QFile::copy(QString::fromStdString(pelmio::test::corpus_file(std::string("dxf/") + corpus_name).string()),
                QString::fromStdString(paths.dxf));
    nlohmann::ordered_json meta;
    meta["version"] = 1;
    // An untitled drawing has a JSON null here rather than an empty path.
    meta["original_path"] = original ? nlohmann::ordered_json(*original) : nullptr;
    meta["title"] = "";
    meta["saved_at"] = "2024-05-01 13:07:45";
    meta["saved_epoch"] = saved_epoch;
    meta["pid"] = DEAD_RUN;
    meta["process_started"] = 100.0;
    meta["entity_count"] = 3;
    QFile f(QString::fromStdString(paths.meta));
    // A fatal check may stand here only because the function returns void; it ends this helper,
    // not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(meta.dump(1)));
}

/// Answers the recovery dialog with "開く" for every readable row.
int open_all(QDialog& dialog) {
    // Any other kind of dialog is answered with a refusal instead of being driven by mistake.
    auto* recovery = qobject_cast<pelmio::AutosaveRecoveryDialog*>(&dialog);
    if (!recovery) return QDialog::Rejected;
    recovery->select_readable();
    recovery->open_selected();
    // The dialog is never executed, so its result is Rejected unless opening the rows made it
    // accept itself.
    return recovery->result();
}

} // namespace

// Follows two entries through the whole path: one dialog, two unsaved documents with distinct
// titles, and files that now carry this run's process id.
TEST(AutosaveRecovery, TwoDrawingsOfTheSameNameGetUniqueTitlesAndOpenUnsaved) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    OnlyThisProcessRuns probe;
    // Same file name, different folders. The later saved_epoch belongs to the drawing that is
    // expected first.
    leave_entry(win, "aaaaaaaaaaaa", "ASCII_R12.dxf", "/home/u/現場A/平面図.dxf", 2000.0);
    leave_entry(win, "bbbbbbbbbbbb", "AC1003_LINE_Example.dxf", "/home/u/現場B/平面図.dxf", 1000.0);
    int dialogs = 0;
    pelmio::fake_dialogs(*win.w).dialog = [&dialogs](QDialog& dialog) {
        ++dialogs;
        return open_all(dialog);
    };
    EXPECT_EQ(win->autosave().offer_autosave_recovery(), 2);
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(win->open_documents().size(), 2u);  // the empty start tab was replaced
    const pelmio::DocumentContext& first = *win->open_documents()[0];
    const pelmio::DocumentContext& second = *win->open_documents()[1];
    EXPECT_EQ(first.title(), "復元: 平面図.dxf");
    // The plain title is already taken by the first drawing, so the name of the folder is added.
    EXPECT_EQ(second.title(), "復元: 平面図.dxf（現場B）");
    for (const auto& ctx : win->open_documents()) {
        // Modified and without a path: the drawing counts as unsaved, and a save cannot silently
        // go to the original or to the autosave file.
        EXPECT_TRUE(ctx->is_modified());
        EXPECT_FALSE(ctx->filepath());
        EXPECT_TRUE(ctx->doc()->filename().empty());
        // The adopted file on disk counts as this document's autosave from the start.
        EXPECT_TRUE(ctx->autosave_has_file);
    }
    EXPECT_EQ(first.autosave_origin(), std::optional<std::string>("/home/u/現場A/平面図.dxf"));
    // The tab adds the star for unsaved changes; the title itself does not contain it.
    EXPECT_EQ(win->document_tabs()->tabText(1), QStringLiteral("復元: 平面図.dxf（現場B） *"));
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("自動保存から 2 枚の図面を復元しました — 残すときは「名前を付けて保存」で保存してください"));

    // Both now belong to this run: one DXF and one sidecar each, nothing of the dead run.
    const qint64 self = pelmio::platform::current_pid();
    // Collects the names the two documents should have under this run's id. Comparing whole sets
    // also fails when a file of the dead run is left over.
    std::set<std::string> expected;
    for (const auto& ctx : win->open_documents()) {
        ASSERT_TRUE(ctx->autosave_id);
        const as::EntryPaths paths = as::entry_paths(win.folder(), self, *ctx->autosave_id);
        expected.insert(std::filesystem::path(paths.dxf).filename().string());
        expected.insert(std::filesystem::path(paths.meta).filename().string());
    }
    EXPECT_EQ(win.files(), expected);
    // Nothing is offered again in this run.
    EXPECT_TRUE(win->autosave().recoverable_autosaves().empty());
}

// An adopted autosave is rewritten in place after an edit and still remembers where the drawing
// came from.
TEST(AutosaveRecovery, TheFirstEditRewritesTheAdoptedEntry) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    OnlyThisProcessRuns probe;
    leave_entry(win, "aaaaaaaaaaaa", "ASCII_R12.dxf", "/home/u/平面図.dxf");
    pelmio::fake_dialogs(*win.w).dialog = open_all;
    ASSERT_EQ(win->autosave().offer_autosave_recovery(), 1);
    pelmio::DocumentContext& ctx = *win->context();
    // Taken after the adoption, so the names already carry this run's id.
    const std::set<std::string> adopted = win.files();
    // No history yet: the tick leaves the adopted autosave alone however late.
    win.clock.now += 3600.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 0);
    AutosaveWindow::edit(ctx);
    // An hour is well past the interval, so after the edit this tick is due and writes one
    // document.
    win.clock.now += 3600.0;
    EXPECT_EQ(win->autosave().autosave_tick(), 1);
    // Equal names show that the entry was overwritten, not joined by a second one.
    EXPECT_EQ(win.files(), adopted);
    const as::EntryPaths paths = as::entry_paths(win.folder(), pelmio::platform::current_pid(), *ctx.autosave_id);
    QFile meta(QString::fromStdString(paths.meta));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    const auto json = nlohmann::json::parse(meta.readAll().toStdString());
    // The original path survives the rewrite, so a further recovery can still name the drawing.
    EXPECT_EQ(json["original_path"], "/home/u/平面図.dxf");
    EXPECT_EQ(json["title"], "復元: 平面図.dxf");
}

// The list's question goes through the window's own message boxes, which record it and give the
// prepared answer.
TEST(AutosaveRecovery, TheListAsksBeforeDiscardingThroughTheWindowsBoxes) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    OnlyThisProcessRuns probe;
    leave_entry(win, "aaaaaaaaaaaa", "ASCII_R12.dxf", "/home/u/平面図.dxf");
    const std::set<std::string> before = win.files();
    // Starts at -1 to tell a dialog that never came from one that discarded nothing.
    int discarded = -1;
    pelmio::fake_dialogs(*win.w).dialog = [&discarded](QDialog& dialog) {
        auto* recovery = qobject_cast<pelmio::AutosaveRecoveryDialog*>(&dialog);
        // Both returns of the lambda must have the type int, as result() gives one; the bare
        // enumerator would not match.
        if (!recovery) return static_cast<int>(QDialog::Rejected);
        recovery->select_readable();
        discarded = recovery->discard_selected();
        return recovery->result();
    };
    win.boxes.answer = QMessageBox::No;
    EXPECT_EQ(win->autosave().offer_autosave_recovery(), 0);
    EXPECT_EQ(discarded, 0);
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("自動保存を捨てる"));
    EXPECT_EQ(win.boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(win.files(), before);

    // The refused entry is still on disk, so the same handler meets it a second time and now
    // discards it. The offer still returns 0, because it counts opened drawings.
    win.boxes.answer = QMessageBox::Yes;
    EXPECT_EQ(win->autosave().offer_autosave_recovery(), 0);
    EXPECT_EQ(discarded, 1);
    EXPECT_TRUE(win.files().empty());
}

// A drawing that cannot be read stays in the autosave folder, and the window keeps its empty start
// tab.
TEST(AutosaveRecovery, AnEntryTheReaderRefusesStaysOnDiskAndUnreadable) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    OnlyThisProcessRuns probe;
    leave_entry(win, "aaaaaaaaaaaa", "ASCII_R12.dxf", "/home/u/平面図.dxf");
    const std::set<std::string> before = win.files();
    // Throws in place of reading; the text of the exception becomes the problem shown for the row.
    win->opening().loader = [](const std::string&, const std::function<bool()>&) -> std::unique_ptr<pelmio::dxf::Document> {
        throw std::runtime_error("DXF を読めませんでした");
    };
    std::vector<as::AutosaveEntry> left;
    pelmio::fake_dialogs(*win.w).dialog = [&left](QDialog& dialog) {
        const int result = open_all(dialog);
        // Copied while the dialog still exists, so the entries can be compared after the offer has
        // returned.
        left = qobject_cast<pelmio::AutosaveRecoveryDialog*>(&dialog)->entries();
        return result;
    };
    EXPECT_EQ(win->autosave().offer_autosave_recovery(), 0);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(left[0].readable);
    EXPECT_EQ(left[0].problem, "DXF を読めませんでした");
    EXPECT_EQ(win.files(), before);
    // No half-opened document replaced the start tab.
    EXPECT_FALSE(win->document());
    EXPECT_EQ(win->context()->title(), "無題");

    // A reader that returns null without throwing has no text of its own, so a general message is
    // used. The entry is listed again because its files were left alone.
    win->opening().loader = [](const std::string&, const std::function<bool()>&) { return std::unique_ptr<pelmio::dxf::Document>(); };
    EXPECT_EQ(win->autosave().open_recovered(win->autosave().recoverable_autosaves().at(0)),
              QStringLiteral("図面として読めませんでした"));
}

// The first entry has neither path nor title and becomes "復元: 無題". The second takes its name from
// the sidecar's title, whose repeated prefix must shrink to one.
TEST(AutosaveRecovery, AnUntitledOrAlreadyRecoveredNameIsPrefixedOnce) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    OnlyThisProcessRuns probe;
    leave_entry(win, "aaaaaaaaaaaa", "ASCII_R12.dxf", std::nullopt, 2000.0);
    leave_entry(win, "bbbbbbbbbbbb", "ASCII_R12.dxf", std::nullopt, 1000.0);
    // A sidecar whose title already carries the prefix twice.
    const as::EntryPaths paths = as::entry_paths(win.folder(), DEAD_RUN, "bbbbbbbbbbbb");
    QFile f(QString::fromStdString(paths.meta));
    // Opening for writing empties the old sidecar. The new one holds just pid and title, so the
    // entry has to be usable without the other fields.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("{\"pid\": %1, \"title\": \"復元: 復元: 配管.dxf\"}").arg(DEAD_RUN).toUtf8());
    f.close();
    pelmio::fake_dialogs(*win.w).dialog = open_all;
    ASSERT_EQ(win->autosave().offer_autosave_recovery(), 2);
    // A set, since the order of the two documents does not matter here.
    std::set<std::string> titles;
    for (const auto& ctx : win->open_documents()) titles.insert(ctx->title());
    EXPECT_EQ(titles, (std::set<std::string>{"復元: 無題", "復元: 配管.dxf"}));
}

// Walks down the choices in turn by occupying each title that was just proposed.
TEST(AutosaveRecovery, UniqueTitlesTryTheFolderNameThenTheFolderThenNumbers) {
    AutosaveWindow win;
    auto add = [&win](const std::string& title) {
        auto ctx = std::make_unique<pelmio::DocumentContext>(
            std::shared_ptr<pelmio::dxf::Document>(pelmio::dxf::new_document(pelmio::dxf::R2010, pelmio::dxf::DocumentSetup::Standard)));
        ctx->display_title = title;
        win->add_or_replace_document(std::move(ctx));
    };
    const QString t = QStringLiteral("復元: 平面図.dxf");
    // While the title is free it is returned unchanged and the folder plays no part.
    EXPECT_EQ(win->autosave().unique_recovered_title(t, QStringLiteral("C:\\現場\\B\\")), t);
    add(t.toStdString());
    struct Case { QString folder; QString expected; };
    // The folder's last part is found behind either kind of separator and despite one at the end.
    // "/" has no last part and is used whole; without a folder the numbers begin at 2.
    for (const Case& c : {Case{QStringLiteral("C:\\現場\\B\\"), t + QStringLiteral("（B）")},
                          Case{QStringLiteral("/srv/b/"), t + QStringLiteral("（b）")},
                          Case{QStringLiteral("/"), t + QStringLiteral("（/）")},
                          Case{QString(), t + QStringLiteral("（2）")}})
        EXPECT_EQ(win->autosave().unique_recovered_title(t, c.folder), c.expected) << c.folder.toStdString();
    add((t + QStringLiteral("（b）")).toStdString());
    // With "（b）" taken, the whole folder path comes next.
    EXPECT_EQ(win->autosave().unique_recovered_title(t, QStringLiteral("/srv/b")), t + QStringLiteral("（/srv/b）"));
    add((t + QStringLiteral("（/srv/b）")).toStdString());
    // With the path taken as well, the number is added behind it instead of replacing it.
    EXPECT_EQ(win->autosave().unique_recovered_title(t, QStringLiteral("/srv/b")), t + QStringLiteral("（/srv/b）（2）"));
    add((t + QStringLiteral("（2）")).toStdString());
    add((t + QStringLiteral("（3）")).toStdString());
    // 2 and 3 are occupied, so counting goes on to 4.
    EXPECT_EQ(win->autosave().unique_recovered_title(t), t + QStringLiteral("（4）"));
}

// First cancels both save dialogs to read the proposed paths, then really saves one drawing.
TEST(AutosaveRecovery, SaveAsProposesTheDrawingItCameFromAsDxf) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    OnlyThisProcessRuns probe;
    leave_entry(win, "aaaaaaaaaaaa", "ASCII_R12.dxf", "/home/u/図面/平面図.jww", 2000.0);
    leave_entry(win, "bbbbbbbbbbbb", "ASCII_R12.dxf", "/home/u/図面/配管.DWG", 1000.0);
    pelmio::fake_dialogs(*win.w).dialog = open_all;
    ASSERT_EQ(win->autosave().offer_autosave_recovery(), 2);
    QStringList proposed;
    // Returning an empty path means that the user cancelled, so save_as reports false.
    win->saving().save_dialog_hook = [&proposed](const QString&, const QString& path, const QString&) {
        proposed << path;
        return QString();
    };
    win->activate_document(0);
    EXPECT_FALSE(win->saving().save_as());
    win->activate_document(1);
    EXPECT_FALSE(win->saving().save_as());
    // The folder and base name come from the original. The .jww ending is replaced by .dxf, while
    // .DWG is kept with its capitals.
    EXPECT_EQ(proposed, (QStringList{QStringLiteral("/home/u/図面/平面図.dxf"), QStringLiteral("/home/u/図面/配管.DWG")}));

    // Saved: its autosave goes and it is an ordinary drawing.
    const QString target = win.dir.filePath(QStringLiteral("saved.dxf"));
    win->saving().save_dialog_hook = [&target](const QString&, const QString&, const QString&) { return target; };
    win->activate_document(0);
    ASSERT_TRUE(win->saving().save_as());
    EXPECT_FALSE(win->context()->is_modified());
    EXPECT_EQ(win.files().size(), 2u);  // only the other recovered drawing's entry
}

TEST(AutosaveRecovery, NothingToOfferShowsNoDialog) {
    AutosaveWindow win;
    int dialogs = 0;
    pelmio::fake_dialogs(*win.w).dialog = [&dialogs](QDialog&) {
        ++dialogs;
        return static_cast<int>(QDialog::Rejected);
    };
    EXPECT_EQ(win->autosave().offer_autosave_recovery(), 0);
    EXPECT_EQ(dialogs, 0);
}

// Asking for the recoverable entries is enough to clean up: no separate cleaning call is made
// here.
TEST(AutosaveRecovery, StaleLeftoversAreCleanedBeforeTheOffer) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    OnlyThisProcessRuns probe;
    leave_entry(win, "aaaaaaaaaaaa", "ASCII_R12.dxf", "/home/u/平面図.dxf");
    // An unfinished file of the dead run, next to a complete entry with the same id. The file must
    // go and the entry must stay.
    QFile part(win.folder_q() + QStringLiteral("/pelmio_%1_aaaaaaaaaaaa.dxf.part").arg(DEAD_RUN));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.close();
    EXPECT_EQ(win->autosave().recoverable_autosaves().size(), 1u);
    EXPECT_FALSE(part.exists());
}

/// Stands in for the desktop's file manager.
class AutosaveFolderCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Found by its name when a URL is opened, so it has to remain a slot called "show".
    void show(const QUrl& url) { urls << url; }
};

TEST(AutosaveFolder, TheFolderIsCreatedAndHandedToTheFileManager) {
    AutosaveWindow win;
    AutosaveFolderCatcher catcher;
    // The handler is set for the whole process and points at a local object, so it has to be
    // removed before the catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "show");
    EXPECT_TRUE(win->autosave().open_autosave_folder());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(win.folder_q()));
    EXPECT_TRUE(QDir(win.folder_q()).exists());
    EXPECT_TRUE(win.boxes.seen.empty());

    // A handler that cannot take it: the box names the folder.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "no_such_slot");
    EXPECT_FALSE(win->autosave().open_autosave_folder());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("自動保存フォルダ"));
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("フォルダを開けませんでした。\n\n") + win.folder_q());
}

// First accepts changed values, then changes one and cancels, and compares the stored settings
// after both.
TEST(AutosaveSettingsCommand, AcceptedValuesAreStoredAndReported) {
    AutosaveWindow win;
    // Sets a known starting value, so the stored "false" below must come from the dialog.
    pelmio::set_setting(QStringLiteral("save/make_bak"), QStringLiteral("true"));
    pelmio::fake_dialogs(*win.w).dialog = [](QDialog& dialog) {
        auto* settings = qobject_cast<pelmio::AutosaveSettingsDialog*>(&dialog);
        if (!settings) return static_cast<int>(QDialog::Rejected);
        EXPECT_TRUE(settings->chk_enabled->isChecked());
        EXPECT_EQ(settings->spin_interval->value(), 5);
        // The folder holds no recoverable entries, so the button is disabled.
        EXPECT_FALSE(settings->btn_recovery->isEnabled());
        settings->spin_interval->setValue(12);
        settings->chk_bak->setChecked(false);
        return static_cast<int>(QDialog::Accepted);
    };
    win->autosave().show_autosave_settings();
    // Reads through a QSettings object of its own, to see what was stored rather than what the
    // window remembers.
    QSettings stored(QString::fromLatin1(pelmio::SETTINGS_ORGANISATION), QString::fromLatin1(pelmio::SETTINGS_APPLICATION));
    EXPECT_EQ(stored.value("autosave/enabled").toString(), QStringLiteral("true"));
    EXPECT_EQ(stored.value("autosave/interval_min").toInt(), 12);
    EXPECT_EQ(stored.value("save/make_bak").toString(), QStringLiteral("false"));
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("設定を保存しました — 自動保存: 12 分ごと ／ 上書き保存のバックアップ (.bak): 作らない"));
    EXPECT_EQ(AutosaveController::autosave_settings(), std::make_pair(true, 12));

    // Cancelled: nothing changes.
    win->status_line()->showMessage(QStringLiteral("前から"), 0);
    pelmio::fake_dialogs(*win.w).dialog = [](QDialog& dialog) {
        qobject_cast<pelmio::AutosaveSettingsDialog*>(&dialog)->chk_enabled->setChecked(false);
        return static_cast<int>(QDialog::Rejected);
    };
    win->autosave().show_autosave_settings();
    EXPECT_EQ(AutosaveController::autosave_settings(), std::make_pair(true, 12));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("前から"));
    // Stored settings outlive the window, so this one is set back to true.
    pelmio::set_setting(QStringLiteral("save/make_bak"), QStringLiteral("true"));
}

// Leaving through the recovery button has to save the changed settings as OK would, and only then
// show the list.
TEST(AutosaveSettingsCommand, TheRecoveryButtonStoresTheSettingsThenOffersTheList) {
    PELMIO_REQUIRE_CORPUS();
    AutosaveWindow win;
    OnlyThisProcessRuns probe;
    leave_entry(win, "aaaaaaaaaaaa", "ASCII_R12.dxf", "/home/u/平面図.dxf");
    QStringList seen;
    // One function serves both dialogs: the type tells them apart, and the list records the order
    // in which they came.
    pelmio::fake_dialogs(*win.w).dialog = [&seen](QDialog& dialog) {
        if (auto* settings = qobject_cast<pelmio::AutosaveSettingsDialog*>(&dialog)) {
            seen << QStringLiteral("settings");
            EXPECT_TRUE(settings->btn_recovery->isEnabled());
            settings->chk_enabled->setChecked(false);
            // The click accepts the settings dialog, so result() hands the window the same answer
            // as a real run.
            settings->btn_recovery->click();
            return settings->result();
        }
        seen << QStringLiteral("recovery");
        return open_all(dialog);
    };
    win->autosave().show_autosave_settings();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("settings"), QStringLiteral("recovery")}));
    EXPECT_EQ(AutosaveController::autosave_settings().first, false);
    EXPECT_EQ(win->context()->title(), "復元: 平面図.dxf");
    // Autosave was switched off above; later tests should find it on.
    pelmio::set_setting(QString::fromLatin1(as::KEY_ENABLED), QStringLiteral("true"));
}

// Built with "0", the window must show the notice about the environment in its settings dialog.
TEST(AutosaveSettingsCommand, TheEnvironmentSwitchIsShownInTheDialog) {
    AutosaveWindow win("0");
    // Starts as false, so the test also fails when the dialog never appears.
    bool env_shown = false;
    pelmio::fake_dialogs(*win.w).dialog = [&env_shown](QDialog& dialog) {
        env_shown = !qobject_cast<pelmio::AutosaveSettingsDialog*>(&dialog)->lbl_env->isHidden();
        return static_cast<int>(QDialog::Rejected);
    };
    win->autosave().show_autosave_settings();
    EXPECT_TRUE(env_shown);
}

#include "autosave_recovery_test.moc"
