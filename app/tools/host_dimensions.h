#pragma once
// The tool's role of the dimension and leader tools: placing a dimension,
// the annotation style and layer, the dimension settings, and the last
// dimension the continued and baseline tools chain from.
#include <QString>

#include <memory>
#include <string>

namespace pelmio {

struct DimRequest;
class AddDimensionCommand;

/// The dimension style and layer annotations go with (both made sure of in
/// the drawing) and the sizes they take.
struct AnnotationStyle {
    std::string dim_style;
    std::string layer;
    double text_height = 0.0;
    double arrow_size = 0.0;
};

class HostDimensions {
public:
    virtual ~HostDimensions() = default;

    /// Places a dimension as one undoable step; false after an error, shown
    /// as `error_prefix` and the reason.
    virtual bool place_dimension(const DimRequest& request, const QString& error_prefix) = 0;
    /// The style and layer of new annotations, made sure of; throws when they cannot be made.
    virtual AnnotationStyle annotation_style() = 0;
    /// Why dimensions cannot go on the dimension layer now (it is locked);
    /// empty while they can. The layer is never created by asking.
    virtual QString dim_layer_lock_note() = 0;
    /// A measured length as the dimension tools write it: times the length
    /// factor, with the settings' decimals and comma groups.
    virtual QString dim_value_text(double measured) = 0;
    /// The dimension layer of the dimension settings, created when missing.
    virtual std::string dimension_layer() = 0;
    /// The decimals of the dimension settings.
    virtual int dimension_precision() = 0;
    /// The newest linear, aligned, continued or baseline dimension placed in
    /// this window (also one the locked-layer gate refused); null for none and
    /// once the active document changed.
    virtual std::shared_ptr<AddDimensionCommand> last_dimension() = 0;
    virtual void set_last_dimension(std::shared_ptr<AddDimensionCommand> command) = 0;
};

} // namespace pelmio
