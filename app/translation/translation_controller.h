#pragma once
// The window's translation of a drawing's notes: the command that asks for
// the scope and language, runs the translation on a worker and adds every
// translation and the disclaimer as one undo step on the layer TRANSLATED,
// and the check of the translation engine's connection.
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QButtonGroup;
class QComboBox;
class QLabel;
class QRadioButton;

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class SelectionAccess;
class StatusSink;
class TempHideController;

/// The title of the command's boxes.
inline const QString TRANSLATE_TITLE = QStringLiteral("図面注記を一括翻訳");

/// The scope and language the user chose.
struct TranslateParams {
    bool whole_drawing = true;
    std::string target = "en";
};

/// The parameters dialog: scope, language, the engine's status.
class TranslateParamsDialog : public QDialog {
public:
    TranslateParamsDialog(int drawing_count, int selection_count, const QString& status, bool usable,
                          const QString& hidden_note, QWidget* parent);
    TranslateParams params() const;

    QRadioButton* whole_button() const { return whole_; }
    QRadioButton* selection_button() const { return selected_; }
    QComboBox* language_box() const { return language_; }
    QLabel* status_label() const { return status_; }

private:
    QRadioButton* whole_;
    QRadioButton* selected_;
    QComboBox* language_;
    QLabel* status_;
};

class TranslationController {
public:
    TranslationController(DocumentAccess& documents, StatusSink& status, DialogHost& dialogs,
                          TempHideController& temp_hide);
    /// Registers the translation and the engine check.
    void register_commands(CommandTable& table);

    /// The whole command; every outcome is shown, nothing is raised.
    void translate_annotations();
    /// The connection check's message box.
    void check_translation_engine_dialog();

    /// The server the engine talks to: the setting, else the port of OLLAMA_HOST, else the default.
    static std::string server_address();
    /// The check dialog's rich text (the headline, body, vision and usage parts).
    static QString check_message(bool package, bool usable, const QString& status,
                                 const std::optional<std::string>& vision_model, const QString& dictionary_note);

    // Seams
    /// The vision model the clean redraw would use; none until the clean redraw reads through one.
    std::function<std::optional<std::string>()> vision_model_hook = [] { return std::optional<std::string>(); };

private:
    DocumentAccess& documents_;
    StatusSink& status_;
    DialogHost& dialogs_;
    TempHideController& temp_hide_;
};

} // namespace pelmio
