#pragma once
// The commands that add new entities to model space: from a construction
// recipe, dimensions, hatches, the axis grid and images, and the point display
// that goes with new points. The new entity is kept in `entity`; undo moves it to `_removed`, and
// the next execute makes a new object that the history rebinds references to.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/history/command.h"
#include "core/commands/recipe.h"
#include "core/services/axis_grid.h"
#include "core/history/clipboard_metadata.h"
#include "core/services/images.h"
#include "core/text/text_style_edits.h"
#include "dxf/dimensions/dim_override.h"

namespace pelmio {

/// A command that adds one entity to model space: the new entity is kept in
/// `entity`; undo moves it to `_removed`, and the next execute makes a new
/// object that the history rebinds references to.
class AddingCommand : public Command {
public:
    explicit AddingCommand(dxf::Document* doc_) : doc(doc_) {}
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity", "_removed"};
    }

    dxf::Document* doc;
    EntityPtr entity;
    EntityPtr _removed;

protected:
    /// After the entity left the drawing: it becomes `_removed`.
    void forget_added();
};

/// Adds one entity to model space from a construction recipe.
class AddEntityDirectCommand : public AddingCommand {
public:
    AddEntityDirectCommand(dxf::Document* doc, std::string method_name, RecipeArgs args, RecipeKeywords keywords);
    /// Applies `font_edit`, calls the factory and re-measures the start of a
    /// new TEXT; a failure removes what it half made, reverts the font edit
    /// and passes on.
    void execute() override;
    /// Deletes `entity` from model space, keeps it in `_removed` and reverts `font_edit`.
    void undo() override;
    std::string description() const override { return method_name; }
    CreationLayers creation_layers() const override;

    std::string method_name;
    RecipeArgs args;
    RecipeKeywords keywords;
    /// A text-style edit made with the new entity (set by the caller), or null.
    std::shared_ptr<StyleEdit> font_edit;
    /// The extended data of the clipboard entity this pastes (set by the clipboard).
    std::optional<MetadataPacket> clipboard_metadata;
};

/// Adds one dimension from the library's dimension factory "add_" + type and
/// draws its picture. Positional arguments are the factory's geometry in its
/// order; a keyword option of the same name ("base", "p1", "p2", "angle",
/// "distance", "center", "radius", "feature_location", "offset", "dtype",
/// "origin", "line1", "line2") stands for the positional one, and the options
/// "text" and "dimstyle" (the command's style when absent) go to the factory.
class AddDimensionCommand : public AddingCommand {
public:
    using StyleAttribs = std::map<std::string, dxf::DxfValue>;
    AddDimensionCommand(dxf::Document* doc, std::string dim_type, RecipeArgs args, RecipeKeywords keywords,
                        std::string style_name = "NORVANG_DIM", StyleAttribs style_attribs = {},
                        dxf::DimOverrideMap override = {});
    /// Creates the style when missing and writes the style attributes (both
    /// stay), adds and draws the dimension; a failure takes the half-made
    /// dimension and its picture out again and passes on.
    void execute() override;
    /// Deletes the dimension and its "*D" picture block, which its own execute drew.
    void undo() override;
    std::string description() const override { return "Dim_" + dim_type; }
    CreationLayers creation_layers() const override;

    std::string dim_type;
    RecipeArgs args;
    RecipeKeywords keywords;
    std::string style_name;
    StyleAttribs style_attribs;
    /// Per-dimension style overrides (`dimtxt`, `dimasz`, ...).
    dxf::DimOverrideMap override;
};

/// Adds one HATCH with a closed boundary of (x, y, bulge) points and islands.
class AddHatchCommand : public AddingCommand {
public:
    AddHatchCommand(dxf::Document* doc, std::vector<dxf::Vec3> boundary, std::string pattern = "ANSI31",
                    double scale = 10.0, std::string layer = "0", double angle = 0.0,
                    std::vector<std::vector<dxf::Vec3>> islands = {}, std::optional<double> transparency = {});
    void execute() override;
    void undo() override;
    std::string description() const override { return "Hatch_" + pattern; }
    CreationLayers creation_layers() const override { return {doc, {layer}}; }

    std::vector<dxf::Vec3> boundary;
    std::string pattern;
    double scale;
    std::string layer;
    double angle;
    /// Islands of 2 points or more.
    std::vector<std::vector<dxf::Vec3>> islands;
    /// Clamped into [0, 0.9].
    std::optional<double> transparency;
};

/// Draws the structural axis grid from detected axes.
class AxisGridCommand : public Command {
public:
    explicit AxisGridCommand(dxf::Document* doc, std::shared_ptr<DetectedAxes> axes = nullptr);
    void execute() override;
    void undo() override;
    std::string description() const override { return "通り芯の自動生成"; }
    dxf::Document* command_doc() const override { return doc; }
    CreationLayers creation_layers() const override { return {doc, {std::string(AXIS_LAYER)}}; }

    dxf::Document* doc;
    std::shared_ptr<DetectedAxes> axes;
    /// The generation result (the same object as `axes`, its `handles` filled).
    std::shared_ptr<DetectedAxes> result;
};

/// Attaches a raster image.
class AddImageCommand : public AddingCommand {
public:
    /// Where the drawing file lives, asked at every execute; null means the
    /// folder the drawing remembers at that time.
    using DrawingPath = std::function<std::optional<std::filesystem::path>()>;
    AddImageCommand(dxf::Document* doc, std::string image_path, std::array<double, 2> lower_left, double width,
                    std::string layer = "0", DrawingPath drawing_path = nullptr,
                    std::optional<ImageInfo> info = std::nullopt);
    void execute() override;
    void undo() override;
    std::string description() const override { return "画像の貼り付け"; }
    CreationLayers creation_layers() const override { return {doc, {layer}}; }

    std::string image_path;
    std::array<double, 2> lower_left;
    double width;
    std::string layer;
    DrawingPath drawing_path;
    std::optional<ImageInfo> info;

private:
    bool _created_def = false;
};

/// Sets how points are displayed ($PDMODE, $PDSIZE); undo puts back the
/// variables as they were stored and removes one that was absent.
class SetPointDisplayCommand : public Command {
public:
    SetPointDisplayCommand(dxf::Document* doc, std::int64_t mode, double size);
    void execute() override;
    void undo() override;
    std::string description() const override { return "PointDisplay"; }
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::int64_t mode;
    double size;

private:
    /// Variable -> its stored tags before the last execute, nothing when absent.
    std::vector<std::pair<std::string, std::optional<dxf::Tags>>> _previous;
};

} // namespace pelmio
