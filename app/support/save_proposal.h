#pragma once
// The folder and file name a save dialog proposes. What is made from a file
// (a PDF of a drawing, a copy in another format, the drawing converted from
// a PDF) is proposed beside that file under its name, as desktop programs
// do; a dialog that started in the process's working folder with an empty
// name made the user hunt for the drawing's folder each time.
#include <QString>

#include <optional>
#include <string>

namespace pelmio {

class DocumentContext;

/// `source`'s folder joined with its name (without its extension), "_" and
/// `part` when `part` is not empty, and `extension` (with its dot). Characters
/// a file name cannot hold in `part` become "_".
QString proposed_beside(const QString& source, const QString& extension, const QString& part = QString());

/// The same for what is made from a drawing: beside its file, or for a
/// drawing never saved beside the file it was recovered from, else named by
/// its tab title (characters a file name cannot hold become "_") in the
/// folder the open dialog starts in.
QString proposed_save_path(const DocumentContext& ctx, const QString& extension, const QString& part = QString());

} // namespace pelmio
