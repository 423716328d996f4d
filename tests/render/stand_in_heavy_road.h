#pragma once
// A large-drawing road that makes empty scenes and counts what it is asked,
// installed for the life of one object, so that the choice of road and the
// window's heavy branch can be tested without the large-drawing scene.
#include <QGraphicsScene>

#include "render/lod.h"

namespace pelmio::test {

struct StandInHeavyRoad {
    int builds = 0;
    int updates = 0;
    HeavySceneArgs last_args;

    StandInHeavyRoad() {
        HeavyRoad road;
        road.build = [this](const dxf::Document&, const HeavySceneArgs& args) {
            ++builds;
            last_args = args;
            return std::make_unique<QGraphicsScene>();
        };
        road.update = [this](QGraphicsScene&, const std::vector<dxf::EntityPtr>&, const ShownLayers&,
                             const HandleSet*) {
            ++updates;
            return true;
        };
        set_heavy_road(std::move(road));
    }
    ~StandInHeavyRoad() { set_heavy_road({}); }
    StandInHeavyRoad(const StandInHeavyRoad&) = delete;
    StandInHeavyRoad& operator=(const StandInHeavyRoad&) = delete;
};

} // namespace pelmio::test
