/*
 * Adds translations of a drawing's texts beside the originals and reports whether the translation
 * engine can be reached. A run collects the texts, probes the engine, asks for scope and language,
 * builds the translations on a worker and only then writes them as one batch command. The glossary
 * and the engine are shared between the window's side and the worker through shared pointers.
 * Without a usable engine the run still goes ahead on the glossary alone. The connection check
 * uses the same server address and glossary loading but leaves the drawing untouched.
 */
#include "app/translation/translation_controller.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "app/command_table/command_table.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "app/support/worker.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/commands/add_commands.h"
#include "core/history/batch_command.h"
#include "dxf/named/table_rows.h"
#include "modules/annotate/annotation_translate/annotation_translate.h"
#include "platform/user_folders.h"

namespace pelmio {
namespace {

namespace at = annotation_translate;

QString q(const std::string& text) { return QString::fromStdString(text); }

/// The status text for rich text: entities for &, < and >, line breaks for line feeds.
QString rich(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }

/// The wait cursor for as long as it lives, put back even when the probe fails.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; tying the pair
    // to a scope keeps it balanced on exceptions too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and pop one that somebody else had set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

/// The user's term table with what became of it; null when the built-in glossary fails.
std::shared_ptr<at::RunGlossary> try_run_glossary() {
    try {
        return std::make_shared<at::RunGlossary>(at::load_run_glossary(platform::user_glossary_path().toStdString()));
    } catch (const std::exception& error) {
        // The failure is only logged here, because callers accept null: the status text and the
        // dictionary note are still built, and a translation run loads the glossary again.
        log_line("translate", std::string("the glossary failed to load: ") + error.what());
        return nullptr;
    }
}

/// The line that names the user dictionary and the lines it skipped; empty when there is none.
QString dictionary_note(const at::RunGlossary* glossary) {
    // The note has four outcomes: no glossary gives the bare path, a warning without a line number
    // gives the unreadable message, no terms and no skipped lines give an empty string, and
    // otherwise the path comes with its term count.
    const QString path = platform::user_glossary_path();
    if (!glossary) return QStringLiteral("ユーザー辞書: ") + path;
    QStringList skipped;
    bool unreadable = false;
    static const QRegularExpression line_number(QStringLiteral("line (\\d+)"));
    for (const std::string& warning : glossary->user_warnings) {
        const QRegularExpressionMatch m = line_number.match(q(warning));
        if (m.hasMatch())
            skipped << m.captured(1);
        else
            unreadable = true;
    }
    // One warning about the whole file outweighs any skipped lines, so their numbers are not
    // listed in that case.
    if (unreadable) return QStringLiteral("ユーザー辞書を読めませんでした (内蔵辞書のみ使用): ") + path;
    if (glossary->user_terms == 0 && skipped.isEmpty()) return {};
    QString note = QStringLiteral("ユーザー辞書: ") + path + QStringLiteral(" (") +
                   QString::number(glossary->user_terms) + QStringLiteral("語)");
    if (!skipped.isEmpty()) note += QStringLiteral("\n読み飛ばした行: ") + skipped.join(QStringLiteral(", "));
    return note;
}

} // namespace

TranslateParamsDialog::TranslateParamsDialog(int drawing_count, int selection_count, const QString& status,
                                             bool usable, const QString& hidden_note, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(TRANSLATE_TITLE);
    setMinimumWidth(480);
    setObjectName(QStringLiteral("translate_params"));
    auto* layout = new QVBoxLayout(this);
    whole_ = new QRadioButton(QStringLiteral("図面全体の文字 (%1 件)").arg(drawing_count), this);
    selected_ = new QRadioButton(QStringLiteral("選択中の文字のみ (%1 件)").arg(selection_count), this);
    auto* scope = new QButtonGroup(this);
    scope->addButton(whole_);
    scope->addButton(selected_);
    // With no selected texts this choice is disabled and the whole drawing is preselected, so an
    // accepted dialog cannot stand for an empty selection. With at least one, the selection is the
    // default.
    selected_->setEnabled(selection_count > 0);
    (selection_count > 0 ? selected_ : whole_)->setChecked(true);
    layout->addWidget(whole_);
    layout->addWidget(selected_);
    // The note was computed for all texts of the drawing, so its wording is limited to the
    // whole-drawing choice.
    if (!hidden_note.isEmpty()) {
        auto* hidden = new QLabel(hidden_note + QStringLiteral("（「図面全体の文字」のとき）"), this);
        hidden->setWordWrap(true);
        hidden->setStyleSheet(QStringLiteral("color: #B26A00; font-weight: bold;"));
        layout->addWidget(hidden);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("翻訳先の言語:"), this));
    language_ = new QComboBox(this);
    // The label is what the user sees, while the code travels as item data; params() reads the
    // data, so labels can change without affecting the run.
    for (const at::Language& lang : at::languages()) language_->addItem(QString::fromUtf8(lang.label), QString::fromUtf8(lang.code));
    language_->setCurrentIndex(0);
    row->addWidget(language_, 1);
    layout->addLayout(row);
    status_ = new QLabel(QStringLiteral("● ") + status, this);
    status_->setWordWrap(true);
    // An unusable engine changes only the colours. OK stays enabled, because terms from the
    // glossary can be translated without it.
    status_->setStyleSheet(
        usable ? QStringLiteral("QLabel { font-size: 11px; padding: 8px; border-radius: 6px; color: #2ec07a;"
                                " background: rgba(46,192,122,0.12); border: 1px solid rgba(46,192,122,0.55); }")
               : QStringLiteral("QLabel { font-size: 11px; padding: 8px; border-radius: 6px; color: #e0a83a;"
                                " background: rgba(224,168,58,0.14); border: 1px solid rgba(224,168,58,0.55); }"));
    layout->addWidget(status_);
    auto* offline = new QLabel(QStringLiteral("※ Ollama 未接続でも、建設用語の辞書に完全一致する定型語は翻訳されます。\n"
                                              "\u3000自由文も翻訳したい場合のみ Ollama の起動が必要です "
                                              "(ヘルプ→「翻訳エンジンの接続を確認...」で確認/起動方法)。"),
                               this);
    offline->setWordWrap(true);
    offline->setStyleSheet(QStringLiteral("color: #9a9da5; font-size: 9pt;"));
    layout->addWidget(offline);
    auto* where = new QLabel(QStringLiteral("訳文は原文の直下・TRANSLATED レイヤに併記されます\n"
                                            "(原文は変更しません / Ctrl+Z で一括取消可)"),
                             this);
    where->setWordWrap(true);
    layout->addWidget(where);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TranslateParams TranslateParamsDialog::params() const {
    // Both radio buttons are exclusive, so an unchecked whole_ means that the selected texts were
    // chosen.
    return {whole_->isChecked(), language_->currentData().toString().toStdString()};
}

TranslationController::TranslationController(DocumentAccess& documents, StatusSink& status, DialogHost& dialogs,
                                             TempHideController& temp_hide)
    : documents_(documents), status_(status), dialogs_(dialogs), temp_hide_(temp_hide) {}

void TranslationController::register_commands(CommandTable& table) {
    // The commands capture this controller by pointer, so it has to outlive every use of the
    // table's entries.
    table.add_run(CommandId::translate_annotations, [this] { translate_annotations(); });
    table.add_run(CommandId::check_translation_engine_dialog, [this] { check_translation_engine_dialog(); });
}

std::string TranslationController::server_address() {
    const std::string setting = setting_value(QString::fromUtf8(at::SERVER_URL_KEY)).toString().toStdString();
    // The setting and the environment are read on every call, so a changed setting takes effect at
    // the next run or check. An unset variable and an empty one are both passed on as null. `host`
    // owns the bytes behind the pointer and must live until server_url returns.
    const QByteArray host = qgetenv("OLLAMA_HOST");
    return at::server_url(setting, host.isEmpty() ? nullptr : host.constData());
}

// Each early return before the batch command leaves the drawing's texts as they were. The checks
// run from cheap to costly: document, package, texts, layer lock, then the engine probe and the
// dialog.
void TranslationController::translate_annotations() {
    dxf::Document* doc = documents_.document();
    DocumentContext* ctx = documents_.context();
    if (!doc || !ctx) {
        status_.show_status(QStringLiteral("図面がありません"), 3000);
        return;
    }
    if (!at::verbamill_available()) {
        dialogs_.ask(QMessageBox::Information, TRANSLATE_TITLE, q(at::install_hint()), QMessageBox::Ok);
        return;
    }
    // Both lists are built before the dialog, which needs their sizes. The selection list may be
    // empty; only an empty drawing ends the command.
    const std::vector<dxf::EntityPtr> all = at::collect_text_entities(*doc);
    const std::vector<dxf::EntityPtr> selected = at::collect_text_entities(*doc, &ctx->selected_entities);
    if (all.empty()) {
        dialogs_.ask(QMessageBox::Information, TRANSLATE_TITLE, QStringLiteral("翻訳対象の文字 (TEXT/MTEXT) がありません。"),
                     QMessageBox::Ok);
        return;
    }
    // A locked TRANSLATED layer would refuse the whole batch after the run:
    // say so now, before anything is translated.
    if (const dxf::RowPtr row = doc->layers().find(at::TRANSLATED_LAYER); row && dxf::Layer(row).is_locked()) {
        documents_.lock_notice(static_cast<int>(all.size()), {at::TRANSLATED_LAYER}, true);
        return;
    }

    // The availability is asked with the probe's short limit, so a silent
    // server cannot hold the window; the run itself keeps the engine's limit.
    const std::string address = server_address();
    // The engine's cancel callback is created before any worker exists. It reads the worker
    // through this shared atomic slot: null during the probe, which means not cancelled, and the
    // running worker once the run has stored itself there.
    auto running = std::make_shared<std::atomic<FunctionWorker*>>(nullptr);
    std::shared_ptr<verbamill::OllamaEngine> engine;
    bool usable = false;
    QString status;
    const std::shared_ptr<at::RunGlossary> glossary = try_run_glossary();
    {
        WaitCursor wait;
        try {
            at::EngineCheck check =
                at::check_default_engine(address, at::PROBE_TIMEOUT, at::ENGINE_TIMEOUT, [running] {
                    const FunctionWorker* worker = running->load();
                    return worker && worker->cancelled();
                });
            engine = std::move(check.engine);
            usable = check.usable;
            status = q(at::engine_status_text(usable, std::nullopt, glossary.get(), address));
        } catch (const std::invalid_argument& refused) {
            // This handler has to stand before the general one, since std::invalid_argument
            // derives from std::exception. The status then carries the reason for the refusal
            // instead of the address, and the run can go on with the glossary only.
            engine.reset();
            status = q(at::engine_status_text(false, std::nullopt, glossary.get()) + "\n" + refused.what());
        } catch (const std::exception& error) {
            // Any other failure counts as an unreachable engine: it is logged, the engine is
            // dropped and the user still gets the dialog.
            log_line("translate", std::string("engine check failed: ") + error.what());
            engine.reset();
            status = q(at::engine_status_text(false, std::nullopt, glossary.get(), address));
        }
    }

    QString hidden_note;
    // The note is only advice, so a failure to build it costs the label in the dialog and not the
    // translation.
    try {
        hidden_note = temp_hide_.temp_hidden_included_note(all);
    } catch (const std::exception& error) {
        log_line("translate", std::string("hidden note left out: ") + error.what());
    }
    TranslateParamsDialog ask(static_cast<int>(all.size()), static_cast<int>(selected.size()), status, usable,
                              hidden_note, dialogs_.dialog_parent());
    if (dialogs_.exec_dialog(ask) != QDialog::Accepted) return;
    const TranslateParams params = ask.params();
    const std::vector<dxf::EntityPtr> chosen = params.whole_drawing ? all : selected;

    QProgressDialog progress(QStringLiteral("図面注記を翻訳中..."), QStringLiteral("中止"), 0,
                             static_cast<int>(chosen.size()), dialogs_.dialog_parent());
    progress.setWindowTitle(TRANSLATE_TITLE);
    progress.setWindowModality(Qt::WindowModal);
    // By default Qt waits a few seconds before it shows a progress dialog; zero makes the cancel
    // button available from the start.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    progress.show();
    WorkerOptions options;
    options.progress_dialog = &progress;
    // A null engine is what tells the run to use the glossary alone. The copy captured by the
    // worker's function keeps a usable engine alive while it is needed.
    std::shared_ptr<verbamill::TranslateEngine> active = usable ? engine : nullptr;
    const std::string target = params.target;
    // The worker gets copies of the list, target and pointers, and hands back recipes, not
    // changes. The document is modified further down, after this call has returned.
    const WorkerOutcome outcome = run_worker_blocking(
        [chosen, target, active, glossary, running](FunctionWorker& worker) -> std::any {
            running->store(&worker);
            // The built-in glossary's loading error, when it failed, is the run's error.
            const std::shared_ptr<at::RunGlossary> used =
                glossary ? glossary
                         : std::make_shared<at::RunGlossary>(
                               at::load_run_glossary(platform::user_glossary_path().toStdString()));
            // The callback does two jobs for each step: it reports progress to the dialog and
            // returns whether the user has asked to stop.
            at::TranslationRun run = at::build_translation_specs(
                chosen, target, active.get(), used->glossary.get(), [&worker](int index, int total) {
                    emit worker.progress(index, total, QString());
                    return worker.cancelled();
                });
            running->store(nullptr);
            return run;
        },
        options);
    progress.setValue(progress.maximum());
    progress.close();

    // The error is checked first, because a failed run has no result and would otherwise be
    // reported as a cancellation.
    if (outcome.error) {
        dialogs_.ask(QMessageBox::Critical, TRANSLATE_TITLE,
                     QStringLiteral("翻訳中にエラーが発生しました:\n") + outcome.error_text(), QMessageBox::Ok);
        return;
    }
    // The pointer form of any_cast yields null instead of throwing when the outcome holds no run.
    // That case is treated like a cancellation, whether the worker or the run itself noticed the
    // request.
    const auto* run = std::any_cast<at::TranslationRun>(&outcome.value);
    if (outcome.cancelled || !run || run->stats.cancelled) {
        status_.show_status(QStringLiteral("[翻訳] 中止しました (図面は未変更)"), 4000);
        return;
    }
    const at::TranslateStats& stats = run->stats;
    // The run finished but matched nothing, so it ends before the layer or a disclaimer is
    // created.
    if (run->recipes.empty()) {
        dialogs_.ask(QMessageBox::Information, TRANSLATE_TITLE,
                     QStringLiteral("翻訳できた文字がありません (スキップ %1 件)。\n").arg(stats.skipped) +
                         QStringLiteral("Ollama 未接続時は辞書に完全一致する定型語のみ翻訳されます。"),
                     QMessageBox::Ok);
        return;
    }
    // `run` points to a const result, so the recipes are copied to allow adding to the list and
    // moving from it.
    std::vector<at::TranslationRecipe> recipes = run->recipes;
    // The disclaimer is derived from the finished translations, so it has to be built while the
    // recipes are intact, before the loop below moves their contents away.
    if (std::optional<at::TranslationRecipe> disclaimer = at::build_disclaimer_spec(recipes, target))
        recipes.push_back(std::move(*disclaimer));
    // The layer is ensured only now, when there is something to put on it; a cancelled, failed or
    // empty run does not reach this line.
    at::ensure_translated_layer(*doc);
    CommandList commands;
    commands.reserve(recipes.size());
    for (at::TranslationRecipe& r : recipes)
        commands.push_back(std::make_shared<AddEntityDirectCommand>(doc, std::move(r.method), std::move(r.args),
                                                                    std::move(r.keywords)));
    // A single batch makes the texts and the disclaimer one undo step: five translations and a
    // disclaimer are six commands but one Ctrl+Z.
    auto batch = std::make_shared<BatchCommand>(std::move(commands), "図面注記を翻訳");
    // Refused by the lock gate or failed: its own notice is all the user sees.
    if (!documents_.run_tool_command(batch, QStringLiteral("訳文を書き込めませんでした: "))) return;

    QString text = QStringLiteral("%1 件を翻訳し TRANSLATED レイヤに併記しました。\n").arg(stats.translated) +
                   QStringLiteral("・辞書完全一致: %1 件 / LLM機械翻訳: %2 件 (辞書命中語 延べ %3)\n")
                       .arg(stats.glossary_exact)
                       .arg(stats.machine)
                       .arg(stats.glossary_hits) +
                   QStringLiteral("・スキップ: %1 件\n").arg(stats.skipped) +
                   QStringLiteral("・免責マーカー『参考訳・原文が正』を1件併記 (翻訳範囲の左下)\n") +
                   QStringLiteral("元に戻す (Ctrl+Z) で訳文・免責マーカーを一括削除できます。");
    // The remark about tone marks concerns Vietnamese only, so other targets get the shorter
    // message.
    if (target == "vi")
        text += QStringLiteral("\n\n※ベトナム語の声調文字は通常保存 (R2010・既定) では無劣化ですが、\n"
                               "『DXFバージョン指定で保存』の R2000/R12 では \\U+XXXX 形式に変換されます\n"
                               "(Pelmio で開くと文字に戻ります)。");
    dialogs_.ask(QMessageBox::Information, TRANSLATE_TITLE, text, QMessageBox::Ok);
    // The box ends by offering Ctrl+Z: the window takes the keys again at once.
    if (QWidget* window = dialogs_.dialog_parent()) window->activateWindow();
}

// Builds the HTML from its arguments alone. The missing package is tested first, since without it
// the engine's state says nothing useful; then come the connected case and the glossary-only case.
// The vision model is reported independently of all three.
QString TranslationController::check_message(bool package, bool usable, const QString& status,
                                             const std::optional<std::string>& vision_model,
                                             const QString& dictionary_note) {
    // The status is plain text and must be escaped before it joins the markup: "a<b" followed by a
    // line feed and "c" becomes "a&lt;b<br>c". Escaping comes before the line breaks are inserted,
    // or the tags themselves would show as text.
    const QString body_status = QStringLiteral("<p>") + rich(status) + QStringLiteral("</p>");
    QString html;
    if (!package) {
        html = QStringLiteral("<p style=\"font-size:12pt; font-weight:bold; color:#e0a83a;\">● 翻訳コア未導入</p>") +
               body_status + QStringLiteral("<p style=\"color:#888;\">") + rich(q(at::install_hint())) +
               QStringLiteral("</p>");
    } else if (usable) {
        html = QStringLiteral("<p style=\"font-size:12pt; font-weight:bold; color:#2ec07a;\">● 接続OK — 辞書 + LLM で翻訳できます</p>") +
               body_status +
               QStringLiteral("<p>建設用語の辞書一致に加え、自由文もローカルの Ollama で機械翻訳されます "
                              "(使用モデルは上の接続状態に表示・このPCに導入済みのモデルから自動選定)。</p>");
    } else {
        html = QStringLiteral("<p style=\"font-size:12pt; font-weight:bold; color:#e0a83a;\">● Ollama 未接続 — 辞書のみで翻訳します</p>") +
               body_status +
               QStringLiteral("<p><b>辞書に完全一致する定型語は、この状態でも翻訳されます</b> (劣化運転)。"
                              "自由文も翻訳したい場合は Ollama を起動してください:</p>"
                              "<ol><li>Ollama をインストール/起動する</li>"
                              "<li>コマンドで <code>ollama pull qwen3.5:9b</code> のように翻訳モデルを1つ導入する "
                              "(このPCで動くモデルを自動で選びます)</li>"
                              "<li>この画面をもう一度開いて「接続OK」を確認する</li></ol>"
                              "<p style=\"color:#888;\">※ 通信は localhost の Ollama のみ (外部送信なし)。</p>");
    }
    // An empty note means no user dictionary is worth mentioning, and the paragraph is left out.
    if (!dictionary_note.isEmpty()) html += QStringLiteral("<p>") + rich(dictionary_note) + QStringLiteral("</p>");
    html += QStringLiteral("<hr><p><b>🖨 清書の画像読取 (AI)</b>: 画像: ");
    if (vision_model)
        html += QStringLiteral("<b>") + q(*vision_model).replace(QLatin1Char('<'), QStringLiteral("&lt;")) +
                QStringLiteral("</b> — 手書きの寸法値・注記の読取に使います");
    else
        html += QStringLiteral("<b>なし</b> — Ollama 未起動、または画像 (vision) 対応モデルが未導入です (例: "
                               "<code>ollama pull qwen3.5:9b</code> / <code>ollama pull gemma4:12b</code>)。"
                               "無くても清書は幾何と文字OCRだけで動きます");
    html += QStringLiteral("</p><hr><p><b>使い方</b>: ツールバーの <b style=\"color:#00A8FF;\">🌐 翻訳</b> "
                           "または 編集メニュー →「図面注記を一括翻訳...」<br>"
                           "図面全体または選択中の文字 (TEXT/MTEXT) を英語/ベトナム語へ翻訳し、TRANSLATED レイヤに原文の直下へ併記します "
                           "(原文は不変・Ctrl+Zで一括取消)。</p>");
    return html;
}

void TranslationController::check_translation_engine_dialog() {
    at::EngineProbe probe;
    std::shared_ptr<at::RunGlossary> glossary;
    {
        // The block ends before the message box is built, so the wait cursor is gone by the time
        // the user has to click.
        WaitCursor wait;
        // The glossary is loaded before the probe because the status text is built with it; null
        // is passed on if loading failed.
        glossary = try_run_glossary();
        probe = at::probe_engine_status(server_address(), at::PROBE_TIMEOUT, glossary.get());
    }
    const bool package = at::verbamill_available();
    std::optional<std::string> vision;
    try {
        // The hook is optional, and calling an empty std::function would throw. An unset hook, a
        // hook without a result and a failing one all lead to the "なし" text.
        vision = vision_model_hook ? vision_model_hook() : std::nullopt;
    } catch (const std::exception& error) {
        log_line("translate", std::string("vision model unknown: ") + error.what());
    }
    // The information icon needs both the package and a usable engine; glossary-only operation
    // shows the warning icon. The dictionary note is left out without the package.
    QMessageBox box(package && probe.usable ? QMessageBox::Information : QMessageBox::Warning,
                    QStringLiteral("翻訳エンジン / 画像読取の接続を確認"),
                    check_message(package, probe.usable, q(probe.status), vision,
                                  package ? dictionary_note(glossary.get()) : QString()),
                    QMessageBox::Ok, dialogs_.dialog_parent());
    // check_message returns HTML, so the format is set explicitly instead of leaving Qt to guess
    // it from the text.
    box.setTextFormat(Qt::RichText);
    box.setObjectName(QStringLiteral("translation_check"));
    run_box(dialogs_, box);
}

} // namespace pelmio
