#pragma once
// The take-over of a PDF's own layers, dash arrays and line widths into the
// converted drawing, just before it is saved. It never moves, adds or drops
// an entity and never changes an entity's own true colour: it only puts
// entities on layers named after the PDF's layers, gives dashed strokes
// linetypes and strokes lineweights. All or nothing: a failure half-way takes
// every change back, so the drawing saves as it would with the options off.
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/pdf/pdf_vectorizer/stages.h"

namespace pelmio::pdf_vectorizer {

/// Counts of values in the order they were first counted.
template <class T>
struct Tally {
    std::vector<std::pair<T, long long>> counts;

    void add(const T& value) {
        for (auto& [v, n] : counts)
            if (v == value) {
                ++n;
                return;
            }
        counts.emplace_back(value, 1);
    }
};

/// The value counted most often, a tie going to the one counted first; none
/// for an empty tally.
template <class T>
std::optional<T> most_common(const Tally<T>& tally) {
    const std::pair<T, long long>* best = nullptr;
    for (const auto& entry : tally.counts)
        if (!best || entry.second > best->second) best = &entry;
    if (!best) return std::nullopt;
    return best->first;
}

/// Called between the steps of the take-over with the step's name
/// ("layers", "layer_removal", "dashes", "layer_lineweights",
/// "entity_lineweights"); lets a test make a step fail.
using TakeOverCheckpoint = std::function<void(std::string_view step)>;

/// Puts entities, hatches and texts that carry a PDF layer on layers named
/// after it, gives dashed entities `PDF_DASH_` linetypes and entities with a
/// paper width their nearest lineweight, as `options` ask; returns the
/// statistics. Entities no longer in the drawing are left out. Raises on a
/// failure after taking back every change it made.
nlohmann::json apply_pdf_attributes(dxf::Document& doc, const std::vector<GeometryItem>& geometry,
                                    const std::vector<LayeredText>& texts, const std::vector<LayeredHatch>& hatches,
                                    const pdf_layers::InheritFlags& options, double units_per_pt,
                                    const TakeOverCheckpoint& checkpoint = {});

} // namespace pelmio::pdf_vectorizer
