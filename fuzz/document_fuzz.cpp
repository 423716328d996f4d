// libFuzzer entry for what a hostile drawing reaches after its tags were
// read: the document model, recovery and audit, every layout drawn (proxy
// pictures, multileaders, clipped references, dimension pictures, hatches,
// viewports), the parts of every entity, and writing it back.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

#include "dxf/document/document.h"
#include "dxf/document/layouts.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/draw/frontend.h"
#include "dxf/draw/recording_backend.h"
#include "dxf/geometry/explode.h"
#include "dxf/errors.h"

using namespace pelmio::dxf;

namespace {

void exercise(const Document& doc) {
    RenderContext ctx(&doc);
    for (const LayoutPtr& layout : doc.layouts().all()) {
        RecordingBackend out;
        Frontend fe(ctx, out);
        try {
            fe.draw_layout(*layout);
        } catch (const DxfError&) {
        }
        for (const EntityPtr& e : layout->space()) {
            if (!e) continue;
            try {
                virtual_entities(*e);
            } catch (const DxfError&) {
                // Types without parts and broken references refuse; that is fine.
            }
        }
    }
    try {
        write_string(doc);
    } catch (const DxfError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<Document> doc;
    try {
        doc = read_bytes(input, std::nullopt, DecodeErrors::Preserve);
    } catch (const DxfError&) {
        try {
            doc = recover_bytes(input).doc;
        } catch (const DxfError&) {
            return 0;
        }
    }
    if (doc) exercise(*doc);
    return 0;
}
