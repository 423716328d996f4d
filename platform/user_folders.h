#pragma once
// Per-user folders of a Windows program, with their stand-ins elsewhere.
// On Windows they come from %LOCALAPPDATA%, %APPDATA% and the user's home;
// on other systems the same variables win when set (so tests can point them
// into a temporary folder), otherwise the XDG folders stand in. Every
// PELMIO_* variable that moves a folder or file is honoured here, once.
#include <QString>

namespace pelmio::platform {

/// %LOCALAPPDATA%; elsewhere $XDG_DATA_HOME or ~/.local/share. Never created.
QString local_app_data_dir();
/// %APPDATA%; elsewhere $XDG_CONFIG_HOME or ~/.config. Never created.
QString roaming_app_data_dir();
/// The user's Documents folder (XDG_DOCUMENTS_DIR elsewhere). Never created.
QString documents_dir();

/// The per-user data folder ".pelmio" under local_app_data_dir(): the
/// start-up sentinel, stall.log and the autosave folder live there.
QString data_dir();
/// "Pelmio" under roaming_app_data_dir().
QString pelmio_app_data_dir();

/// PELMIO_AUTOSAVE_DIR (trimmed, when not empty), else data_dir()/autosave.
QString autosave_dir();
/// PELMIO_TEMPLATE_DIR (when not empty), else pelmio_app_data_dir()/templates.
QString templates_dir();
/// PELMIO_FIGURES_DIR (when not empty), else pelmio_app_data_dir()/figures.
QString figures_dir();
/// PELMIO_GLOSSARY_FILE (when not empty), else pelmio_app_data_dir()/glossary.tsv: the user's own term table.
QString user_glossary_path();
/// PELMIO_RECENT_FILE (when not empty), else documents_dir()/dxf_editor_recent.json.
QString recent_files_path();
/// PELMIO_PRESET_FILE (when not empty), else documents_dir()/dxf_editor_presets.json.
QString preset_file_path();

} // namespace pelmio::platform
