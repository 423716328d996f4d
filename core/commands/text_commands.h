#pragma once
// Commands that change existing text: the content of a TEXT or MTEXT, of a
// block attribute and of a dimension's value, the style of one text, the
// height of a text and of a dimension's value, and one edit of the text
// styles. Nothing is redrawn: whatever a command is not asked to change stays
// as another program may have written it, and undo puts back attributes and
// extended data as they were stored, absence included.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/history/command.h"
#include "core/commands/property_commands.h"
#include "core/text/text_style_edits.h"
#include "core/edit/text_start.h"
#include "dxf/io/tags.h"

namespace pelmio {

/// Writes the raw text of a TEXT or MTEXT and keeps the start of an aligned TEXT in step.
class ChangeTextCommand : public Command {
public:
    ChangeTextCommand(EntityPtr e, std::string new_text);
    void execute() override;
    void undo() override;
    std::string description() const override { return "文字編集"; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("e", e); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"e"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"e"}}; }

    EntityPtr e;
    std::string new_text;

private:
    bool _executed = false;
    StoredValue _old_text;
    std::optional<dxf::Vec3> _old_insert;
};

/// Writes the text of one ATTRIB of a block reference.
class ChangeAttribTextCommand : public Command {
public:
    ChangeAttribTextCommand(EntityPtr insert, EntityPtr attrib, std::string new_text);
    void execute() override;
    void undo() override;
    std::string description() const override { return "属性の文字の変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"insert"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"insert", "e"}}; }

    EntityPtr insert;
    /// The ATTRIB.
    EntityPtr e;
    std::string new_text;

private:
    bool _executed = false;
    StoredValue _old_text;
};

/// The TEXT and MTEXT entities of a dimension's geometry block; none when it
/// has no block or the block cannot be read.
std::vector<EntityPtr> dim_geometry_texts(const dxf::Entity& d);

/// A text inside a dimension's geometry block and the raw text it is to get.
struct DimBlockTextUpdate {
    EntityPtr text;
    std::string new_text;
};

/// Writes the text override of a dimension and, as planned by the caller, the
/// texts of its geometry block, without redrawing it.
class ChangeDimTextCommand : public Command {
public:
    ChangeDimTextCommand(EntityPtr d, std::string new_text, std::vector<DimBlockTextUpdate> block_updates = {});
    /// Raises with the dimension and its block texts as they were.
    void execute() override;
    void undo() override;
    std::string description() const override { return "寸法の文字の変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"d"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"d"}}; }

    EntityPtr d;
    std::string new_text;
    std::vector<DimBlockTextUpdate> block_updates;

private:
    bool _executed = false;
    StoredValue _old_text;
    /// The texts of block_updates as found, in the same order.
    std::vector<StoredValue> _old_block_texts;
};

/// Gives one TEXT or MTEXT a text style, after an optional font edit (such as
/// making the style first); an MTEXT loses its inline font codes so that the
/// style's font shows.
class ChangeTextFontCommand : public Command {
public:
    ChangeTextFontCommand(EntityPtr e, std::string style_name, std::shared_ptr<StyleEdit> font_edit = nullptr);
    /// Raises the edit's own StyleEditError with the drawing as it was.
    void execute() override;
    void undo() override;
    std::string description() const override { return "文字の書体変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"e"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"e"}}; }

    EntityPtr e;
    std::string style_name;
    /// The font edit followed by the style's assignment to `e`.
    std::shared_ptr<EditBatch> batch;

private:
    bool _executed = false;
    /// The MTEXT content before its font codes went; nothing when it kept them all.
    std::optional<std::string> _old_content;
};

/// Gives a TEXT or MTEXT a new height; an MTEXT's wrap width and absolute
/// inline heights follow in proportion, an aligned TEXT's start is re-measured.
class ChangeTextHeightCommand : public Command {
public:
    ChangeTextHeightCommand(EntityPtr e, double new_height);
    void execute() override;
    void undo() override;
    std::string description() const override { return "文字サイズ変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("e", e); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"e"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"e"}}; }

    EntityPtr e;
    double new_height;

private:
    bool _executed = false;
    /// What an MTEXT had.
    std::optional<MTextHeightBefore> _mtext_before;
    /// A TEXT's height attribute as stored.
    StoredValue _old_height;
    std::optional<dxf::Vec3> _old_insert;
};

/// Sets the height a dimension's value is drawn at: the texts of its geometry
/// block take it at once, and the dimtxt override (divided by the dimension's
/// scale) makes a later redraw keep it.
class ChangeDimTextHeightCommand : public Command {
public:
    ChangeDimTextHeightCommand(EntityPtr d, double new_height);
    void execute() override;
    void undo() override;
    std::string description() const override { return "寸法値の文字サイズ変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"d"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"d"}}; }

    EntityPtr d;
    double new_height;

private:
    struct BlockText {
        EntityPtr text;
        /// For a TEXT only `height`/`height_stored` are used.
        MTextHeightBefore before;
    };
    bool _executed = false;
    std::vector<BlockText> _block_texts;
    bool _xdata_captured = false;
    /// The ACAD extended data as it was; nothing when the dimension had none.
    std::optional<dxf::Tags> _old_acad_xdata;
    bool _had_dimtxt = false;
    std::optional<dxf::DxfValue> _old_dimtxt;
};

/// One edit of the drawing's text styles as an undoable step.
class TextStyleEditCommand : public Command {
public:
    TextStyleEditCommand(dxf::Document* doc, std::shared_ptr<StyleEdit> edit);
    void execute() override;
    void undo() override;
    /// The edit's description, "文字スタイル" when it gives none.
    std::string description() const override;
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::shared_ptr<StyleEdit> edit;

private:
    bool _executed = false;
};

} // namespace pelmio
