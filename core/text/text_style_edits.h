#pragma once
// Every change the text-style features make to a drawing is one edit with
// apply and revert: the only way they change the STYLE table, the texts'
// style, $TEXTSTYLE and $DIMTXSTY. apply checks before it changes anything
// and remembers what revert needs; revert takes back exactly the last apply;
// apply may run again after revert (redo) and then acts on the same objects.
// An apply that fails after its checks (the library refusing a write) puts
// back what it had changed before the error passes on.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/user_error.h"
#include "core/history/command.h"
#include "core/text/text_style.h"
#include "core/services/purge.h"
#include "dxf/document/document.h"
#include "dxf/io/tags.h"
#include "dxf/math/vec.h"

namespace pelmio {

/// An edit that cannot be made; the message is a complete Japanese sentence shown unchanged.
class StyleEditError : public UserError {
public:
    using UserError::UserError;
};

/// The base of all edits.
class StyleEdit {
public:
    virtual ~StyleEdit() = default;
    /// Raises StyleEditError before changing anything when the edit cannot be made.
    virtual void apply(dxf::Document& doc) = 0;
    /// Takes back the last apply; nothing when nothing is remembered.
    virtual void revert(dxf::Document& doc) = 0;
    /// A short Japanese name for the status bar and undo.
    virtual std::string description() const { return "文字スタイル"; }
    /// Reports the entities the edit holds, so that the history can rebind them.
    virtual void visit_entity_refs(EntityRefVisitor&) {}
};

/// Writes a TrueType choice into a STYLE entry: `font` the file, no big
/// font, and "ACAD" extended data of exactly the family (1000) and the flag
/// word 34 (1071).
void set_font_data(dxf::TableRow& style, const FontChoice& choice);

/// Adds a TrueType style. The entry object and its handle are kept for the
/// life of the edit, so that every redo brings back the very same entry.
class NewStyle : public StyleEdit {
public:
    NewStyle(std::string name, FontChoice choice);
    void apply(dxf::Document& doc) override;
    void revert(dxf::Document& doc) override;
    std::string description() const override { return "文字スタイルの新規作成"; }

    std::string name;
    FontChoice choice;

private:
    dxf::RowPtr _entry;
    dxf::Handle _handle = 0;
    bool _applied = false;
};

/// Deletes a style nothing uses, through the purge service (same object and
/// handle back on revert).
class DeleteStyle : public StyleEdit {
public:
    explicit DeleteStyle(std::string name);
    void apply(dxf::Document& doc) override;
    void revert(dxf::Document& doc) override;
    std::string description() const override { return "文字スタイルの削除"; }

    std::string name;

private:
    std::vector<DetachedRecord> _detached;
    std::optional<std::string> _parked;
};

/// Renames a style; the texts naming it (those in dimension pictures too),
/// the dimension styles and the headers follow. References by handle keep
/// pointing at the same entry.
class RenameStyle : public StyleEdit {
public:
    RenameStyle(std::string old_name, std::string new_name);
    void apply(dxf::Document& doc) override;
    void revert(dxf::Document& doc) override;
    std::string description() const override { return "文字スタイルの名前の変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override;

    std::string old_name;
    std::string new_name;

private:
    struct TextBefore {
        EntityPtr text;
        std::string style;
    };
    struct HeaderBefore {
        std::string var;
        std::string value;
    };
    bool _applied = false;
    dxf::RowPtr _entry;
    std::string _stored_name;
    std::vector<TextBefore> _texts;
    /// (dimension style name, its text style as it read).
    std::vector<std::pair<std::string, std::string>> _dimstyles;
    std::vector<HeaderBefore> _headers;
};

/// Gives a style another TrueType font; aligned TEXTs of the style are
/// measured again so that they stay on their alignment points.
class SetStyleFont : public StyleEdit {
public:
    SetStyleFont(std::string name, FontChoice choice);
    void apply(dxf::Document& doc) override;
    void revert(dxf::Document& doc) override;
    std::string description() const override { return "文字スタイルの書体の変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override;

    std::string name;
    FontChoice choice;

private:
    struct StartBefore {
        EntityPtr text;
        dxf::Vec3 insert;
    };
    bool _applied = false;
    dxf::RowPtr _entry;
    std::optional<dxf::DxfValue> _font;
    std::optional<dxf::DxfValue> _bigfont;
    std::optional<dxf::Tags> _xdata;
    std::vector<StartBefore> _starts;
    std::optional<std::string> _parked;
};

/// Makes a style the one new texts are drawn with ($TEXTSTYLE).
class SetCurrentStyle : public StyleEdit {
public:
    explicit SetCurrentStyle(std::string name);
    void apply(dxf::Document& doc) override;
    void revert(dxf::Document& doc) override;
    std::string description() const override { return "作図先の文字スタイル"; }

    std::string name;

private:
    bool _applied = false;
    /// $TEXTSTYLE before; nothing when the header did not have it.
    std::optional<std::string> _old;
};

/// Gives the TEXT and MTEXT entities among those given one style; texts
/// deleted meanwhile are skipped.
class ApplyStyleToTexts : public StyleEdit {
public:
    ApplyStyleToTexts(const std::vector<EntityPtr>& entities, std::string style_name);
    void apply(dxf::Document& doc) override;
    void revert(dxf::Document& doc) override;
    std::string description() const override { return "文字スタイルの変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    /// The number of TEXT and MTEXT entities given.
    std::size_t count() const { return texts.size(); }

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

/// Edits applied in order as one: when one fails, those applied before it
/// are reverted in reverse order and the error passes on.
class EditBatch : public StyleEdit {
public:
    explicit EditBatch(std::vector<std::shared_ptr<StyleEdit>> edits = {}, std::string description = "文字スタイル");
    void apply(dxf::Document& doc) override;
    /// Reverts every edit in reverse order.
    void revert(dxf::Document& doc) override;
    std::string description() const override { return _description; }
    void visit_entity_refs(EntityRefVisitor& v) override;

    std::vector<std::shared_ptr<StyleEdit>> edits;

private:
    std::string _description;
};

namespace text_style {

/// Plans a new style for a font picked for one text, without changing the
/// drawing: "PELMIO_TEXT_" and the smallest number not taken (any case).
std::pair<std::string, std::shared_ptr<NewStyle>> font_plan(const dxf::Document& doc, const FontChoice& choice);

} // namespace text_style
} // namespace pelmio
