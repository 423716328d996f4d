// Translating a drawing's notes from the window: the scope dialog, the run
// without a server (dictionary only), the one undo step, cancel, Vietnamese,
// a locked TRANSLATED layer, and the connection check with and without a server.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_table/command_table.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/translation/translation_controller.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "tests/fake_http_server.h"
#include "verbamill/core.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::TranslateParams;
using pelmio::TranslateParamsDialog;
using pelmio::dxf::EntityPtr;
namespace dxf = pelmio::dxf;

namespace {

/// OLLAMA_HOST for the life of the object, and no user dictionary of the
/// person running the tests.
struct OllamaHost {
    // Member initialisers run before the constructor body, so this reads the variable as it was
    // before the object changes it.
    QByteArray before = qgetenv("OLLAMA_HOST");
    // `qgetenv` gives an empty array both for an empty variable and for a missing one, so this
    // flag decides whether the destructor sets the variable again or removes it.
    bool had = qEnvironmentVariableIsSet("OLLAMA_HOST");
    explicit OllamaHost(const std::string& url) {
        qputenv("OLLAMA_HOST", QByteArray::fromStdString(url));
        qputenv("PELMIO_GLOSSARY_FILE", "/nonexistent/pelmio-test/glossary.tsv");
    }
    ~OllamaHost() {
        if (had) qputenv("OLLAMA_HOST", before);
        else qunsetenv("OLLAMA_HOST");
        // This also clears a table that a test set itself later on, as the check dialog test does.
        qunsetenv("PELMIO_GLOSSARY_FILE");
    }
};

EntityPtr tr_text(ToolWindow& t, const char* text, double x, double y) {
    return dxf::add_text(t.doc().modelspace(), text, {{"height", 5.0}, {"insert", dxf::Vec3{x, y, 0}}});
}

/// Answers the parameters dialog: OK with `language` and the scope left as preselected; records what it showed.
struct ParamsAnswer {
    // The test sets `language` and `cancel`. The other fields are results, overwritten each time
    // the dialog opens, except `asked`, which counts the openings.
    int language = 0;
    bool cancel = false;
    QString whole_text, selection_text, status, hidden_note;
    bool selection_enabled = false, selection_checked = false;
    int asked = 0;
};

// The handler keeps a reference to `answer`, so that object must live as long as the dialog may
// open. One call serves several openings, as the scope test shows.
void answer_params(ToolWindow& t, ParamsAnswer& answer) {
    pelmio::answer_dialogs<TranslateParamsDialog>(*t.w, [&answer](TranslateParamsDialog& d) {
        ++answer.asked;
        answer.whole_text = d.whole_button()->text();
        answer.selection_text = d.selection_button()->text();
        answer.selection_enabled = d.selection_button()->isEnabled();
        answer.selection_checked = d.selection_button()->isChecked();
        answer.status = d.status_label()->text();
        // Cleared first because the label may be missing, and the note of an earlier opening would
        // then remain.
        answer.hidden_note.clear();
        for (QLabel* label : d.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("一時的に隠した図形も対象です"))) answer.hidden_note = label->text();
        d.language_box()->setCurrentIndex(answer.language);
        return answer.cancel ? int(QDialog::Rejected) : int(QDialog::Accepted);
    });
}

// Keeps the order of the modelspace, so that the first entry can be compared with the first
// translation added.
std::vector<EntityPtr> on_translated(ToolWindow& t) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : t.doc().modelspace())
        if (e && e->layer() == "TRANSLATED") out.push_back(e);
    return out;
}

/// The icon and text of the last message box the window showed.
struct LastBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    // The handler captures `this`, so the object must stay in place for as long as the window may
    // show a box. A later box overwrites an earlier one, and each is answered with OK.
    explicit LastBox(ToolWindow& t) {
        pelmio::fake_dialogs(*t.w).box = [this](QMessageBox::Icon i, const QString&, const QString& x, auto) {
            icon = i;
            text = x;
            return QMessageBox::Ok;
        };
    }
};

// The body has the shape of Ollama's reply to /api/tags, its list of installed models. The check
// dialog names the first of the two.
std::string tags_body() {
    return nlohmann::json{{"models", {{{"name", "gemma4:12b"}}, {{"name", "qwen3:14b"}}}}}.dump();
}

} // namespace

TEST(Translation, EntriesAreBuilt) {
    ToolWindow t;
    for (const auto id : {pelmio::CommandId::translate_annotations, pelmio::CommandId::check_translation_engine_dialog}) {
        EXPECT_TRUE(t->commands().built(id));
        EXPECT_TRUE(pelmio::not_built_reason(id).isEmpty());
    }
}

TEST(Translation, TheSelectionScopeIsPreselectedOnlyWhenTextsAreSelected) {
    ToolWindow t;
    const OllamaHost host(pelmio::test::closed_port_url());
    const EntityPtr a = tr_text(t, "平面図", 0, 0), b = tr_text(t, "玄関", 0, 20), c = tr_text(t, "階段", 0, 40);
    const EntityPtr l1 = dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {1, 0, 0});
    const EntityPtr l2 = dxf::add_line(t.doc().modelspace(), {0, 1, 0}, {1, 1, 0});
    tr_text(t, "廊下", 0, 60);
    ParamsAnswer answer;
    // Cancelling leaves the drawing unchanged, so the same four texts serve all three openings of
    // the dialog.
    answer.cancel = true;
    answer_params(t, answer);
    struct Case { std::vector<EntityPtr> selection; const char* label; bool enabled; };
    // Only texts are counted: three texts and two lines give 3, and a single line gives 0, which
    // disables the choice. The whole drawing gives 4 both times, as its lines are left out too.
    for (const Case& k : {Case{{a, b, c, l1, l2}, "選択中の文字のみ (3 件)", true}, Case{{l1}, "選択中の文字のみ (0 件)", false}}) {
        t.w->context()->selected_entities = k.selection;
        t->commands().call(pelmio::CommandId::translate_annotations)();
        EXPECT_EQ(answer.selection_text, QString::fromUtf8(k.label));
        EXPECT_EQ(answer.whole_text, QStringLiteral("図面全体の文字 (4 件)"));
        EXPECT_EQ(answer.selection_enabled, k.enabled);
        EXPECT_EQ(answer.selection_checked, k.enabled);
    }
    // Texts hidden for the moment are named: the whole drawing's scope reaches them.
    EXPECT_TRUE(answer.hidden_note.isEmpty());
    t.w->context()->selected_entities = {a, b};
    t->temp_hide().hide_selected_objects();
    t->commands().call(pelmio::CommandId::translate_annotations)();
    EXPECT_EQ(answer.hidden_note, QStringLiteral("一時的に隠した図形も対象です（隠している 2 個）（「図面全体の文字」のとき）"));
    // Cancelled at the dialog: nothing added, no layer.
    EXPECT_TRUE(on_translated(t).empty());
    EXPECT_FALSE(t.doc().layers().has("TRANSLATED"));
}

// With no server to ask, a text is translated only if the dictionary has it as a whole. Two of the
// three texts are there, and the free note is the one reported as skipped.
TEST(Translation, WithoutAServerTheDictionaryTranslatesAndOneUndoTakesItAllBack) {
    ToolWindow t;
    const OllamaHost host(pelmio::test::closed_port_url());
    tr_text(t, "平面図", 0, 0);
    tr_text(t, "玄関", 100, -20);
    tr_text(t, "自由に書いた長い注記", 0, 40);
    struct Case { int language; bool note; const char* first; };
    // The second pass runs on the drawing as the first one's undo left it, where the layer already
    // exists. Its language adds a remark about \U+XXXX to the result box. `first` is null there,
    // so the translated wording is not compared.
    for (const Case& c : {Case{0, false, "floor plan"}, Case{1, true, nullptr}}) {
        ParamsAnswer answer;
        answer.language = c.language;
        answer_params(t, answer);
        t.boxes.seen.clear();
        const std::size_t before = t.count();
        t->commands().call(pelmio::CommandId::translate_annotations)();
        EXPECT_TRUE(answer.status.contains(QStringLiteral("Ollama: 未接続"))) << answer.status.toStdString();
        EXPECT_TRUE(answer.status.contains(QStringLiteral("接続先: http://127.0.0.1:")));
        const std::vector<EntityPtr> added = on_translated(t);
        ASSERT_EQ(added.size(), 3u);  // two translations and the disclaimer
        EXPECT_EQ(t.count(), before + 3);
        if (c.first) {
            EXPECT_EQ(added[0]->get_text(dxf::keys::text.TEXT), c.first);
            // The source text stands at y 0 and is 5 high; its translation is inserted 5 lower, at
            // -5.
            EXPECT_EQ(added[0]->get_point(dxf::keys::text.INSERT).y, -5.0);
        }
        ASSERT_EQ(t.boxes.seen.size(), 1u);
        const QString result = t.boxes.seen[0].text;
        EXPECT_TRUE(result.startsWith(QStringLiteral("2 件を翻訳し TRANSLATED レイヤに併記しました。\n"
                                                     "・辞書完全一致: 2 件 / LLM機械翻訳: 0 件")))
            << result.toStdString();
        EXPECT_TRUE(result.contains(QStringLiteral("・スキップ: 1 件")));
        EXPECT_EQ(result.contains(QStringLiteral("\\U+XXXX")), c.note);
        EXPECT_EQ(t->context()->cmd_history.top()->description(), "図面注記を翻訳");
        t->commands().call(pelmio::CommandId::undo)();
        EXPECT_TRUE(on_translated(t).empty());
        EXPECT_EQ(t.count(), before);
        EXPECT_TRUE(t.doc().layers().has("TRANSLATED"));  // the layer stays
        const dxf::Layer layer(t.doc().layers().find("TRANSLATED"));
        EXPECT_EQ(layer.true_color(), 0x00A8FF);
    }
}

TEST(Translation, ALockedTranslatedLayerStopsBeforeAnythingIsAsked) {
    ToolWindow t;
    const OllamaHost host(pelmio::test::closed_port_url());
    tr_text(t, "平面図", 0, 0);
    // The command must look at the lock before it opens the parameters dialog, which is why
    // `asked` stays 0 although an answer is ready.
    dxf::Layer(t.doc().layers().add("TRANSLATED")).lock();
    ParamsAnswer answer;
    answer_params(t, answer);
    t.boxes.seen.clear();
    const std::size_t before = t.count();
    t->commands().call(pelmio::CommandId::translate_annotations)();
    EXPECT_EQ(answer.asked, 0);
    EXPECT_EQ(t.count(), before);
    EXPECT_TRUE(t.boxes.seen.empty());  // no result box
    // The lock notice reaches the status bar on a later turn of the event loop, so the loop has to
    // run before the message is read.
    QApplication::processEvents();
    EXPECT_TRUE(t.message().contains(QStringLiteral("TRANSLATED"))) << t.message().toStdString();
}

TEST(Translation, CancelDuringARequestLeavesDrawingAndLayersAsTheyWere) {
    ToolWindow t;
    // A server with the model whose chat never answers: 中止 must end the request under way.
    pelmio::test::FakeHttpServer server([](const pelmio::test::FakeRequest& r) {
        // The model list is answered, so the dialog reports a connection and the run does go to
        // the server. Any other path gets the reply that never comes.
        if (r.path == "/api/tags") return pelmio::test::FakeReply{pelmio::test::http_reply(200, tags_body())};
        return pelmio::test::FakeReply{"", 0, true};
    });
    const OllamaHost host("somewhere.example:" + std::to_string(server.port()));
    tr_text(t, "自由に書いた注記", 0, 0);
    // The dictionary has this text, so the unchanged count also shows that cancelling writes
    // nothing for texts that need no server.
    tr_text(t, "平面図", 0, 20);
    ParamsAnswer answer;
    answer_params(t, answer);
    const std::size_t before = t.count();
    const std::size_t layers = t.doc().layers().size();
    QElapsedTimer clock;
    // The command does not return until the run is over, so the cancel has to be scheduled first.
    // It is delivered by the event loop that keeps turning during the request.
    QTimer::singleShot(300, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) {
                // Started only once a visible progress dialog is found, so a valid clock later
                // proves that there was something to cancel, and the wait of 300 ms is not part of
                // the time measured.
                clock.start();
                emit p->canceled();  // as the 中止 button does
            }
    });
    t->commands().call(pelmio::CommandId::translate_annotations)();
    EXPECT_TRUE(answer.status.contains(QStringLiteral("接続OK"))) << answer.status.toStdString();
    ASSERT_TRUE(clock.isValid());
    EXPECT_LT(clock.elapsed(), 1500);  // within a few polls of the cancel flag, not the 120 s limit
    EXPECT_EQ(t.count(), before);
    EXPECT_EQ(t.doc().layers().size(), layers);
    EXPECT_EQ(t.message(), QStringLiteral("[翻訳] 中止しました (図面は未変更)"));
}

TEST(Translation, TheCheckDialogWarnsWithoutAServerAndSaysConnectedWithOne) {
    ToolWindow t;
    LastBox last(t);
    // References, so the checks after each command read the newest box and not a copy of the
    // first.
    const QMessageBox::Icon& icon = last.icon;
    const QString& text = last.text;
    {
        // The block ends this object before the next one is made, so the second saves the original
        // value and not this address.
        const OllamaHost host(pelmio::test::closed_port_url());
        t->commands().call(pelmio::CommandId::check_translation_engine_dialog)();
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_TRUE(text.contains(QStringLiteral("● Ollama 未接続 — 辞書のみで翻訳します")));
        EXPECT_TRUE(text.contains(QStringLiteral("<b>なし</b>")));
    }
    pelmio::test::FakeHttpServer server([](const pelmio::test::FakeRequest&) {
        return pelmio::test::FakeReply{pelmio::test::http_reply(200, tags_body())};
    });
    const OllamaHost host(server.base_url());
    t->commands().call(pelmio::CommandId::check_translation_engine_dialog)();
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_TRUE(text.contains(QStringLiteral("● 接続OK — 辞書 + LLM で翻訳できます")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ollama: 接続OK (gemma4:12b)"))) << text.toStdString();
    // The user's table: its file, its terms in the summary and the line it skipped.
    const QString table = t.dir.filePath(QStringLiteral("用語.tsv"));
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ja\ten\tvi\n\xE5\xAE\xA4\xE5\xA4\x96\xE6\xA9\x9F\toutdoor unit\td\xC3\xA0n n\xC3\xB3ng\n\"open\tx\n");
    file.close();
    qputenv("PELMIO_GLOSSARY_FILE", table.toUtf8());
    t->commands().call(pelmio::CommandId::check_translation_engine_dialog)();
    EXPECT_TRUE(text.contains(QStringLiteral("+ ユーザー辞書 1語"))) << text.toStdString();
    // The box text is HTML, so the path appears in it escaped.
    EXPECT_TRUE(text.contains(table.toHtmlEscaped())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("読み飛ばした行: 3"))) << text.toStdString();
}

TEST(Translation, AServerRefusingFromTheThirdTextLeavesTheRestToTheDictionary) {
    ToolWindow t;
    // Declared before the server so that it outlives the handler that refers to it, and atomic so
    // that the count holds if the handler runs on another thread.
    std::atomic<int> chats = 0;
    pelmio::test::FakeHttpServer server([&chats](const pelmio::test::FakeRequest& r) {
        if (r.path == "/api/tags") return pelmio::test::FakeReply{pelmio::test::http_reply(200, tags_body())};
        // Requests for the model list have returned above, so only chats are counted: the first
        // two get a translation and the third a 503.
        if (++chats >= 3) return pelmio::test::FakeReply{pelmio::test::http_reply(503, "{\"error\":\"busy\"}")};
        const std::string user = nlohmann::json::parse(r.body)["messages"][1]["content"];
        return pelmio::test::FakeReply{pelmio::test::http_reply(
            200, nlohmann::json{{"message", {{"role", "assistant"}, {"content", "MT " + user}}}}.dump())};
    });
    const OllamaHost host("evil.example:" + std::to_string(server.port()));  // only the port is taken
    // Seven free texts and three dictionary words, mixed so that the words come after the refusal.
    // Two free texts are translated before the third is refused, so 2 + 3 = 5 are done and the
    // other five free texts get nothing. With the disclaimer, 6 entities end up on the layer.
    const char* texts[] = {"自由文その一", "自由文その二", "自由文その三", "平面図", "自由文その五",
                           "玄関",         "自由文その七", "階段",         "自由文その九", "自由文その十"};
    for (int i = 0; i < 10; ++i) tr_text(t, texts[i], 0, -20.0 * i);
    ParamsAnswer answer;
    answer_params(t, answer);
    t.boxes.seen.clear();
    t->commands().call(pelmio::CommandId::translate_annotations)();
    EXPECT_EQ(chats.load(), 3);  // never asked again once it refused
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_TRUE(t.boxes.seen[0].text.startsWith(
        QStringLiteral("5 件を翻訳し TRANSLATED レイヤに併記しました。\n・辞書完全一致: 3 件 / LLM機械翻訳: 2 件")))
        << t.boxes.seen[0].text.toStdString();
    EXPECT_EQ(on_translated(t).size(), 6u);
}

TEST(Translation, ADamagedDictionaryIsACriticalBoxAndTheDrawingStaysAsItWas) {
    ToolWindow t;
    const OllamaHost host(pelmio::test::closed_port_url());
    tr_text(t, "平面図", 0, 0);
    ParamsAnswer answer;
    answer_params(t, answer);
    LastBox last(t);
    const QMessageBox::Icon& icon = last.icon;
    const QString& text = last.text;
    // Swaps the built-in dictionary for text that cannot be read as one. The call with nullptr
    // right after the command ends the swap before the checks, so that later tests do not run on
    // the damaged one.
    pelmio::verbamill::set_builtin_blob_for_tests("not a glossary");
    const std::size_t before = t.count();
    t->commands().call(pelmio::CommandId::translate_annotations)();
    pelmio::verbamill::set_builtin_blob_for_tests(nullptr);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(text.startsWith(QStringLiteral("翻訳中にエラーが発生しました:\n"))) << text.toStdString();
    EXPECT_EQ(t.count(), before);
    EXPECT_FALSE(t.doc().layers().has("TRANSLATED"));
}
