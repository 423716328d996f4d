#pragma once
// The two dialogs of autosave: the list of drawings left by a run that ended
// abnormally (open, discard or postpone them), and the settings of autosave
// and of the save's backup. Both are screens only: the recovery list opens
// through an opener handed in by the window and discards through the store;
// the settings dialog neither reads nor writes the settings store.
#include <QDialog>
#include <QMessageBox>
#include <QSpinBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "modules/io/autosave/autosave.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace pelmio {

/// Answers a question box instead of showing it (tests); returns the button.
using QuestionHook = std::function<QMessageBox::StandardButton(const QString& title, const QString& text)>;

class AutosaveRecoveryDialog : public QDialog {
    Q_OBJECT
public:
    /// Opens one entry: absent on success, else the reason.
    using Opener = std::function<std::optional<QString>(const autosave::AutosaveEntry&)>;

    static const QStringList COLUMNS;
    static const QString UNREADABLE;
    static const QString NEWER_ORIGINAL;

    AutosaveRecoveryDialog(std::vector<autosave::AutosaveEntry> entries, Opener opener, QWidget* parent = nullptr);

    /// The selected row numbers, ascending, each once.
    std::vector<int> selected_rows() const;
    /// Selects exactly these rows; numbers outside the table are skipped.
    void select_rows(const std::vector<int>& rows);
    /// Selects every row whose entry is readable.
    void select_readable();
    /// Opens the selected readable entries; returns how many opened. Closes
    /// the dialog as accepted when at least one did.
    int open_selected();
    /// Discards the selected entries after asking; returns how many went.
    int discard_selected();

    /// The entries still shown, in their order.
    const std::vector<autosave::AutosaveEntry>& entries() const noexcept { return _entries; }

    int opened_count = 0;
    QTableWidget* table = nullptr;
    QPushButton* btn_open = nullptr;
    QPushButton* btn_discard = nullptr;
    QPushButton* btn_later = nullptr;
    /// Answers the discard question when set (tests).
    QuestionHook question_hook;

private:
    void fill_table();
    void update_buttons();

    std::vector<autosave::AutosaveEntry> _entries;
    Opener _opener;
};

/// A whole-minute field that the mouse wheel never changes, so that scrolling
/// the dialog cannot change the interval by accident.
class WheelProofSpinBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class AutosaveSettingsDialog : public QDialog {
    Q_OBJECT
public:
    /// Shows a folder; the dialog stays open.
    using FolderAction = std::function<bool(const QString& folder)>;

    AutosaveSettingsDialog(bool enabled, int interval_min, bool make_bak, const QString& folder,
                           bool env_disabled = false, int recoverable = 0, QWidget* parent = nullptr,
                           FolderAction open_folder = {});

    /// (autosave on, interval in whole minutes, backup on).
    std::tuple<bool, int, bool> values() const;

    /// Closed through "前回の自動保存を確認...": show the recovery list next.
    bool want_recovery = false;

    QCheckBox* chk_enabled = nullptr;
    WheelProofSpinBox* spin_interval = nullptr;
    QCheckBox* chk_bak = nullptr;
    QLabel* lbl_about = nullptr;
    QLabel* lbl_env = nullptr;
    QLabel* lbl_folder = nullptr;
    QPushButton* btn_folder = nullptr;
    QPushButton* btn_recovery = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    QString _folder;
    FolderAction _open_folder;
};

} // namespace pelmio
