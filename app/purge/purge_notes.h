#pragma once
// What the undo of a purge could not put back, for the undo's status line.
#include <QString>

namespace pelmio {

class Command;

/// " | 戻せなかった定義: ..." naming the definitions the last undo of a purge
/// left out; empty for any other command and when everything came back.
QString purge_undo_note(const Command& cmd);

} // namespace pelmio
