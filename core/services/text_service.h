#pragma once
// What the commands need of the text feature: text-style edits that a command
// applies and reverts with its own change, and the insertion point of a TEXT
// anchored by its alignment point, kept in step with its content. The text
// feature plugs its own service in through set_text_service; the built-in one
// measures with the DXF library's text layout.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "dxf/document/document.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// A text-style edit failed; the message is a complete Japanese sentence shown unchanged.
class StyleEditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An edit of a drawing's text styles that a command carries out with its own change.
class StyleEdit {
public:
    virtual ~StyleEdit() = default;
    /// Applies the edit; called again after a revert for redo.
    virtual void apply(dxf::Document& doc) = 0;
    /// Takes back the last apply; called once after each apply.
    virtual void revert(dxf::Document& doc) = 0;
    virtual std::string description() const { return "文字スタイル"; }
};

class TextService {
public:
    virtual ~TextService() = default;
    /// For a TEXT placed by its alignment point alone (not aligned or fit,
    /// extrusion +Z, not mirrored): writes the measured start of its first line
    /// as the insertion point (z kept) when it differs by 1e-9 or more, and
    /// answers the old insertion point. Nothing in every other case and on
    /// any error; never raises.
    virtual std::optional<dxf::Vec3> sync_insert(dxf::Entity& text);
    /// Writes the old insertion point back; nothing for nothing. Never raises.
    virtual void restore_insert(dxf::Entity& text, const std::optional<dxf::Vec3>& old_insert);
};

/// The service the commands call; the built-in one until the text feature plugs in.
TextService& text_service();
/// Replaces the service (null restores the built-in one).
void set_text_service(std::shared_ptr<TextService> service);

} // namespace pelmio
