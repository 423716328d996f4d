#include "app/window/startup.h"
#include "app/support/timing_log.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

#include "app/support/app_info.h"
#include "app/canvas/raster.h"
#include "app/diagnostics/crash_log.h"
#include "app/documents/autosave_controller.h"
#include "app/documents/open_controller.h"
#include "app/diagnostics/region_closer_source.h"
#include "app/diagnostics/translation_package_source.h"
#include "app/diagnostics/self_tests.h"
#include "app/diagnostics/stall_watchdog.h"
#include "app/window/main_window.h"
#include "app/support/worker.h"
#include "core/base/exception_trace.h"
#include "core/base/heap_policy.h"
#include "modules/pdf/batch_conversion/batch_child.h"
#include "platform/child_tie.h"
#include "modules/state/draw_order/draw_order.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/dxf_load/write_rules.h"
#include "modules/state/groups/groups.h"
#include "modules/state/image_attach/image_attach.h"
#include "modules/state/layer_states/layer_states.h"
#include "modules/state/purge/purge.h"
#include "modules/state/named_views/named_views.h"
#include "modules/io/version_save/clipboard_packets.h"
#include "render/heavy_scene/heavy_road.h"
#include "render/qt_font_engine.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "platform/process_liveness.h"
#include "platform/termination_request.h"
#include "platform/user_folders.h"

namespace pelmio {
namespace {

const QString BATCH_SWITCH = QStringLiteral("--batch-convert-worker");
const QString REGION_SWITCH = QStringLiteral("--region-selftest");
const QString ICON_SWITCH = QStringLiteral("--icon-selftest");
const QString TRANSLATE_SWITCH = QStringLiteral("--translate-selftest");
const QString USE_OPENGL_KEY = QStringLiteral("rendering/use_opengl");
const QByteArray SENTINEL_HEAD = QByteArrayLiteral("running");

// Every step goes to the early log, so a start that dies can be traced to
// the step it died at, and to the error stream for a console.
void step(const QString& line) {
    early_log(line);
    log_line("startup", line.toStdString());
}

struct SentinelEntries {
    bool exists = false;
    QList<platform::ProcessStamp> holders;
};

SentinelEntries read_entries(const QString& path) {
    SentinelEntries out;
    QFile file(path);
    if (!file.exists()) return out;
    out.exists = true;
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].trimmed().split(' ');
        bool ok = false;
        const qint64 pid = parts.value(0).toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        out.holders.append({pid, parts.value(1).toLongLong()});
    }
    return out;
}

bool same_process(const platform::ProcessStamp& a, const platform::ProcessStamp& b) {
    return a.pid == b.pid && a.start_time == b.start_time;
}

// Serialises the read-change-write of the sentinel between editors that
// start or end at the same moment.
std::unique_ptr<QLockFile> lock_sentinel(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(10000);
    if (!lock->tryLock(3000)) return nullptr;
    return lock;
}

QString save_entries(const QString& path, const QList<platform::ProcessStamp>& holders) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    QByteArray text = SENTINEL_HEAD;
    for (const platform::ProcessStamp& h : holders)
        text += '\n' + QByteArray::number(h.pid) + ' ' + QByteArray::number(h.start_time);
    text += '\n';
    file.write(text);
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace

RoleChoice choose_role(const QStringList& arguments) {
    if (arguments.size() == 2 && arguments[0] == BATCH_SWITCH) return {ProcessRole::BatchChild, arguments[1]};
    if (arguments.contains(REGION_SWITCH)) return {ProcessRole::RegionSelfTest, {}};
    if (arguments.contains(ICON_SWITCH)) return {ProcessRole::IconSelfTest, {}};
    if (arguments.contains(TRANSLATE_SWITCH)) return {ProcessRole::TranslateSelfTest, {}};
    return {ProcessRole::Editor, {}};
}

RenderDecision decide_render_mode(const QString& pelmio_render, SentinelState sentinel, bool setting_stored) {
    const QString mode = pelmio_render.trimmed().toLower();
    if (mode == QLatin1String("software") || mode == QLatin1String("cpu") || mode == QLatin1String("safe"))
        return {false, StartNotice::None};
    if (mode == QLatin1String("gpu") || mode == QLatin1String("hardware")) return {true, StartNotice::None};
    if (sentinel == SentinelState::LeftByEndedRun) return {false, StartNotice::SafeStart};
    if (!setting_stored) return {false, StartNotice::FirstRun};
    return {};
}

QString sentinel_path() { return platform::data_dir() + QStringLiteral("/running.flag"); }

SentinelState read_sentinel(const QString& path) {
    const SentinelEntries entries = read_entries(path);
    if (!entries.exists) return SentinelState::Absent;
    if (entries.holders.isEmpty()) return SentinelState::LeftByEndedRun;
    for (const platform::ProcessStamp& holder : entries.holders)
        if (!platform::is_process_alive(holder)) return SentinelState::LeftByEndedRun;
    return SentinelState::HeldByLiveRun;
}

QString write_sentinel(const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("フォルダを作成できません: ") + QFileInfo(path).absolutePath();
    const auto lock = lock_sentinel(path);
    if (!lock) return QStringLiteral("running.flag のロックを取得できません");
    const platform::ProcessStamp self = platform::current_process_stamp();
    QList<platform::ProcessStamp> holders;
    for (const platform::ProcessStamp& h : read_entries(path).holders)
        if (!same_process(h, self) && platform::is_process_alive(h)) holders.append(h);
    holders.append(self);
    return save_entries(path, holders);
}

void release_sentinel(const QString& path) {
    if (!QFileInfo::exists(path)) return;
    const auto lock = lock_sentinel(path);
    if (!lock) return;
    const platform::ProcessStamp self = platform::current_process_stamp();
    QList<platform::ProcessStamp> others;
    for (const platform::ProcessStamp& h : read_entries(path).holders)
        if (!same_process(h, self)) others.append(h);
    // An editor that ended abnormally while this one ran stays recorded, so
    // the next start still notices its crash.
    if (others.isEmpty()) QFile::remove(path);
    else save_entries(path, others);
}

StartNotice settle_rendering_mode() {
    RenderDecision decision;
    try {
        QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
        decision = decide_render_mode(qEnvironmentVariable("PELMIO_RENDER"), read_sentinel(sentinel_path()),
                                      settings.contains(USE_OPENGL_KEY));
        if (decision.use_opengl)
            settings.setValue(USE_OPENGL_KEY, *decision.use_opengl ? QStringLiteral("true") : QStringLiteral("false"));
        settings.sync();
        if (settings.status() != QSettings::NoError)
            step(QStringLiteral("safe-mode設定スキップ: 設定を保存できません (status %1)").arg(int(settings.status())));
    } catch (const std::exception& e) {
        step(QStringLiteral("safe-mode設定スキップ: ") + QString::fromUtf8(e.what()));
    }
    return decision.notice;
}

bool install_japanese_translator(QCoreApplication& app) {
    static std::unique_ptr<QTranslator> holder;
    try {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            return false;
        if (!app.installTranslator(translator.get())) return false;
        holder = std::move(translator);
        return true;
    } catch (const std::exception&) {
        log_caught("startup", "the Japanese translation of Qt's own texts could not be installed");
        return false;
    }
}

QString notice_title(StartNotice notice) {
    switch (notice) {
    case StartNotice::SafeStart: return QStringLiteral("セーフ描画で起動しました");
    case StartNotice::FirstRun: return QStringLiteral("ソフトウェア描画で起動しました（初回）");
    case StartNotice::None: break;
    }
    return {};
}

QString notice_text(StartNotice notice) {
    switch (notice) {
    case StartNotice::SafeStart:
        return QStringLiteral("前回 Pelmio が異常終了したため、安定動作のため GPU描画(OpenGL)を無効化して起動しました。\n"
                              "\n"
                              "GPU描画の切り替えは、この版ではまだ使えません。\n"
                              "頻発する場合は GPUドライバの更新をご検討ください。");
    case StartNotice::FirstRun:
        return QStringLiteral("安定動作のため、初回はGPU描画(OpenGL)を使わないソフトウェア描画で起動しました。\n"
                              "\n"
                              "GPU描画の切り替えは、この版ではまだ使えません。");
    case StartNotice::None: break;
    }
    return {};
}

QMessageBox* show_start_notice(QWidget* parent, StartNotice notice) {
    if (notice == StartNotice::None) return nullptr;
    try {
        // Opened without a loop of its own: a box that waited for its answer
        // would hold back everything queued behind it, the command-line file
        // above all, for as long as nobody answers it.
        auto* box = new QMessageBox(QMessageBox::Information, notice_title(notice), notice_text(notice),
                                    QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return box;
    } catch (const std::exception& e) {
        const QString prefix = notice == StartNotice::SafeStart ? QStringLiteral("safe-mode通知スキップ: ")
                                                                : QStringLiteral("first-run通知スキップ: ");
        step(prefix + QString::fromUtf8(e.what()));
    }
    return nullptr;
}

std::optional<QString> command_line_file(const QStringList& arguments) {
    if (arguments.isEmpty()) return std::nullopt;
    const QFileInfo info(arguments.first());
    if (!info.isFile()) return std::nullopt;
    return info.absoluteFilePath();
}

int run_editor(QApplication& app, const QStringList& arguments, StartNotice notice) {
    QApplication::setOrganizationName(QString::fromLatin1(SETTINGS_ORGANISATION));
    QApplication::setApplicationName(APP_TITLE);
    // Fonts need the application object; the drawing front end reads them from every thread.
    install_render_fonts();
    // A heavy model space is drawn as one large-drawing scene.
    install_heavy_road();
    // The canvases' background rasters stop before the window goes.
    install_raster_exit_hook();
    step(QStringLiteral("app name set: ") + APP_TITLE);

    step(install_japanese_translator(app) ? QStringLiteral("qtbase_ja translator installed")
                                          : QStringLiteral("qtbase_ja translator NOT installed (英語表記のまま)"));

    const QString icon_path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/icon_pelmio.svg"));
    if (QFileInfo::exists(icon_path)) {
        QApplication::setWindowIcon(QIcon(icon_path));
        step(QStringLiteral("icon set"));
    } else {
        step(QStringLiteral("icon not found: ") + icon_path);
    }

    // The file named on the command line is read while the window is
    // built; the open below takes the read over once the loop turns.
    const std::optional<QString> file = command_line_file(arguments);
    std::optional<ReadAhead> read_ahead = file ? start_read_ahead(*file) : std::nullopt;
    // Should the window fail to be built, the read stops with the start-up.
    struct CancelUnclaimed {
        std::optional<ReadAhead>& read;
        ~CancelUnclaimed() {
            if (read && read->state) read->state->cancel = true;
        }
    } cancel_unclaimed{read_ahead};

    step(QStringLiteral("instantiating MainWindow()"));
    MainWindow window;
    step(QStringLiteral("MainWindow() OK"));
    if (read_ahead) {
        window.opening().set_read_ahead(std::move(*read_ahead));
        read_ahead.reset();
    }
    step(QStringLiteral("calling win.show()"));
    window.show();
    step(QStringLiteral("win.show() OK"));

    // Opened only once the event loop turns, so that the window, the loop
    // and the progress display of a background opening are all running. It
    // is queued before the notice, which does not wait for its answer: the
    // file opens whether or not anyone answers the box. The drawings left by
    // a run that ended abnormally are offered first, so that a file named
    // again after a crash does not open before its own autosave is seen.
    QTimer::singleShot(0, &window, guarded([&window, file] {
        try {
            if (const int opened = window.autosave().offer_autosave_recovery(); opened > 0)
                step(QStringLiteral("autosave recovery: %1 枚を復元").arg(opened));
        } catch (const std::exception& e) {
            step(QStringLiteral("自動保存の復元スキップ: ") + QString::fromUtf8(e.what()));
        }
        if (file) {
            step(QStringLiteral("opening arg file: ") + *file);
            window.opening().handle_dropped_paths({*file});
        }
        // A read that no open took over is not left running.
        window.opening().drop_read_ahead();
    }));

    show_start_notice(&window, notice);

    // A logout or a shutdown closes the editor as a closed window does, so
    // only a real crash leaves the sentinel behind.
    platform::on_termination_request(&window, guarded([&window](int signal) { window.close_on_request(signal); }));

    step(QStringLiteral("entering app.exec() event loop"));
    const int code = QApplication::exec();
    step(QStringLiteral("app.exec() returned %1").arg(code));
    uninstall_stall_watchdog();
    release_sentinel(sentinel_path());
    if (!finish_detached_workers(10000)) {
        // Tearing down around a thread that still runs would crash; its
        // work is abandoned as the process ends.
        step(QStringLiteral("worker still running at exit; ending without it"));
        std::fflush(nullptr);
        std::_Exit(code);
    }
    step(QStringLiteral("workers finished and sentinel released; leaving with code %1").arg(code));
    return code;
}

int run_batch_child(const QString& request_path) {
    // The window writes the request before it starts the child: without one
    // no window waits for this process, and nothing is tied or awaited.
    if (!QFileInfo(request_path).isFile()) {
        log_line("batch", ("一括変換の依頼ファイルがありません: " + request_path).toStdString());
        return batch_conversion::EXIT_ESCAPED;
    }
    // Then, first of all: never outlive the window, whatever happens below.
    platform::tie_to_parent();
    // The settings the converters read (the backup switch) are the editor's.
    QCoreApplication::setOrganizationName(QString::fromLatin1(SETTINGS_ORGANISATION));
    QCoreApplication::setApplicationName(APP_TITLE);
    return batch_conversion::run_batch_child_main(request_path.toStdString());
}

int run_selftest(ProcessRole role) {
    switch (role) {
    case ProcessRole::RegionSelfTest: return region_selftest();
    case ProcessRole::IconSelfTest: return icon_selftest();
    case ProcessRole::TranslateSelfTest: return translate_selftest();
    default: return 0;
    }
}

int run_process(int argc, char** argv) {
    set_heap_policy();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const RoleChoice choice = choose_role(arguments);
    if (choice.role == ProcessRole::BatchChild) return run_batch_child(choice.batch_request);
    const QStringList whole_command = QStringList{QString::fromLocal8Bit(argc > 0 ? argv[0] : "")} + arguments;
    open_early_log(whole_command);

    capabilities() = Capabilities{};
    // Process-wide tables are set once, before any thread reads or writes a drawing.
    install_dxf_write_rules();
    // the paste batch maps the extended data of pasted entities through it
    set_clipboard_metadata(clipboard_metadata_service());
    // Image placement and the folder each drawing looks for its images in.
    install_image_attach();
    // Groups follow their members through every command, and saves in another version copy them.
    groups::install_groups();
    // Named views and layer states are changed and copied through their modules.
    named_views::install_named_views();
    layer_states::install_layer_states();
    // Purge and the text styles' delete find what is unused through the purge module.
    purge::install_purge();
    // Draw-order moves, their undo and the deletes' undo keep the order through its module.
    draw_order::install_draw_order();
    set_image_base_hook([](dxf::Document& doc, const std::string& path) { set_drawing_path(&doc, path); });
    // The region self-test reaches the region closer through its factory.
    install_region_closer();
    // The translation self-test reaches the translation package through its factory.
    install_translation_package();
    if (choice.role != ProcessRole::Editor) return run_selftest(choice.role);

    install_crash_logger(whole_command);
    step(QStringLiteral("main() START"));
    const StartNotice notice = settle_rendering_mode();
    if (const QString error = write_sentinel(sentinel_path()); !error.isEmpty())
        step(QStringLiteral("sentinel書込失敗: ") + error);

    try {
        // Exceptions on the window thread keep the stack of their throw
        // point, for the trace logged when one escapes the start-up.
        ThrowTraceScope trace_throws;
        step(QStringLiteral("creating QApplication"));
        GuardedApplication app(argc, argv);
        try {
            install(&app);
        } catch (const std::exception& e) {
            step(QStringLiteral("stall watchdog 起動失敗: ") + QString::fromUtf8(e.what()));
        }
        step(QStringLiteral("QApplication created"));
        install_timing_log(app);
        return run_editor(app, arguments, notice);
    } catch (...) {  // boundary: the outermost point of the program's run
        // Its heartbeat went with the application object.
        uninstall_stall_watchdog();
        const CaughtError error = describe_current_exception();
        const QString trace = QString::fromStdString(error.trace);
        step(QStringLiteral("main() EXCEPTION CAUGHT:\n") + trace);
        append_crash_log(QStringLiteral("[main try/except catch]\n") + trace + QStringLiteral("\n"));
        report_current_exception();
        return STARTUP_FAILURE_EXIT;
    }
}

} // namespace pelmio
