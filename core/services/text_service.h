#pragma once
// What the commands need of the text feature: text-style edits that a command
// applies and reverts with its own change, the insertion point of a TEXT
// anchored by its alignment point, kept in step with its content, and MTEXT
// content without its inline font codes. The text feature plugs its own
// service in through set_text_service; the built-in one measures with the DXF
// library's text layout.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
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
    /// Reports the entities the edit holds, so that the history can rebind them.
    virtual void visit_entity_refs(EntityRefVisitor&) {}
};

/// Edits applied in order as one: when one fails, those applied before it are
/// reverted in reverse order and the error passes on.
class EditBatch : public StyleEdit {
public:
    explicit EditBatch(std::vector<std::shared_ptr<StyleEdit>> edits);
    void apply(dxf::Document& doc) override;
    /// Reverts every edit in reverse order.
    void revert(dxf::Document& doc) override;
    void visit_entity_refs(EntityRefVisitor& v) override;

    std::vector<std::shared_ptr<StyleEdit>> edits;
};

/// Gives the TEXT and MTEXT entities among those given one text style.
class ApplyStyleToTexts : public StyleEdit {
public:
    ApplyStyleToTexts(const std::vector<EntityPtr>& entities, std::string style_name);
    /// StyleEditError when the drawing has no such style or no live text is
    /// left; otherwise writes the style's name as the table spells it on every
    /// live text and re-measures the start of aligned TEXT.
    void apply(dxf::Document& doc) override;
    /// Puts every text's style attribute (absence included) and start back, in reverse order.
    void revert(dxf::Document& doc) override;
    void visit_entity_refs(EntityRefVisitor& v) override;

    std::vector<EntityPtr> texts;
    std::string style_name;

private:
    struct Before {
        EntityPtr text;
        std::optional<dxf::DxfValue> style;
        std::optional<dxf::Vec3> insert;
    };
    std::vector<Before> _before;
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
    /// MTEXT content without its inline font codes (a backslash, f or F, up to
    /// and with the next ";"; a code without one stays); every other code,
    /// escaped backslashes included, stays as it is.
    virtual std::string strip_inline_fonts(std::string_view content);
};

/// The service the commands call; the built-in one until the text feature plugs in.
TextService& text_service();
/// Replaces the service (null restores the built-in one).
void set_text_service(std::shared_ptr<TextService> service);

} // namespace pelmio
