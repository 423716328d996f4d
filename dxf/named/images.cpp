/*
 * Ties IMAGE entities to their ImageDef objects and keeps the drawing's raster variables. A
 * definition is filed in the ACAD_IMAGE_DICT dictionary; an image names it by handle, and an
 * IMAGEDEF_REACTOR object owned by the image links the two, its handle standing in both the image
 * and the definition's reactor list. link_image sets up these links, and unlink_image undoes them
 * apart from the image's own definition handle. add_image_def comes before add_image, since the
 * definition must be stored; delete_image unlinks before the entity goes, while its document and
 * handles can still be read.
 */
#include "dxf/named/images.h"

#include <cmath>

#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;
using T = AttrType;
using schema_builders::def;

// Positions in image_def_schema, counted across its groups: class_version is 0, so filename is 1
// and image_size 2. The order of the def lines there must match.
constexpr std::size_t DEF_FILENAME = 1, DEF_IMAGE_SIZE = 2;
constexpr const char* IMAGE_DICT = "ACAD_IMAGE_DICT";
constexpr const char* IMAGE_VARS = "ACAD_IMAGE_VARS";

void require_images(const Document& doc) {
    if (!supports_images(doc)) {
        throw DxfVersionError("images need DXF R2000 (AC1015) or later; the drawing is " + doc.acad_release());
    }
}

// Creates nothing: a missing root, a missing entry, an entry of another kind and a dead dictionary
// all give null, so it works on a const document.
DictionaryPtr image_dict(const Document& doc) {
    DictionaryPtr root = doc.rootdict();
    if (!root) return nullptr;
    auto d = std::dynamic_pointer_cast<Dictionary>(root->get_object(IMAGE_DICT));
    return d && d->is_alive() ? d : nullptr;
}

/// The file name without folders (either separator) and without its extension.
std::string stem_of(std::string_view filename) {
    std::size_t slash = filename.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
    // Only the last dot counts, and not one at the start: "a/plan.v2.png" gives "plan.v2", while
    // ".png" stays whole. A name that ends in a separator gives an empty string.
    std::size_t dot = base.rfind('.');
    if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    return std::string(base);
}

std::string text_attr(const DxfObject& o, std::string_view name) {
    return std::string(o.attribs().get_text(o.schema().index_of(name)).value_or(""));
}

void set_text_attr(DxfObject& o, std::string_view name, std::string_view value) {
    std::size_t i = o.attr_index(name);
    // The value is stored with the type the schema gives the attribute, not always as String, so
    // this also serves handle attributes.
    o.attribs().set_text(i, value, o.schema().attr(i).type);
}

} // namespace

const Schema& image_def_schema() {
    static const Schema s("IMAGEDEF", {G{{""}, {}},
                                       G{{"AcDbRasterImageDef"},
                                         {def("class_version", 90, T::Int, std::int64_t{0}),
                                          def("filename", 1, T::String, std::string()),
                                          def("image_size", 10, T::Point2, Vec3{1, 1, 0}),
                                          def("pixel_size", 11, T::Point2, Vec3{1, 1, 0}),
                                          def("loaded", 280, T::Int, std::int64_t{1}),
                                          def("resolution_units", 281, T::Int, std::int64_t{0})}}});
    return s;
}

const Schema& image_def_reactor_schema() {
    static const Schema s("IMAGEDEF_REACTOR", {G{{""}, {}},
                                               G{{"AcDbRasterImageDefReactor"},
                                                 {def("class_version", 90, T::Int, std::int64_t{2}),
                                                  def("image_handle", 330, T::Handle)}}});
    return s;
}

const Schema& raster_variables_schema() {
    static const Schema s("RASTERVARIABLES", {G{{""}, {}},
                                              G{{"AcDbRasterVariables"},
                                                {def("class_version", 90, T::Int, std::int64_t{0}),
                                                 def("frame", 70, T::Int, std::int64_t{0}),
                                                 def("quality", 71, T::Int, std::int64_t{1}),
                                                 def("units", 72, T::Int, std::int64_t{1})}}});
    return s;
}

// ---------------------------------------------------------------- ImageDef

std::string ImageDef::filename() const { return std::string(attribs().get_text(DEF_FILENAME).value_or("")); }

void ImageDef::set_filename(std::string_view name) { attribs().set_text(DEF_FILENAME, name, AttrType::String); }

Vec2 ImageDef::image_size() const { return attribs().get_point(DEF_IMAGE_SIZE).value_or(Vec3{}).xy(); }

void ImageDef::set_image_size(Vec2 pixels) {
    // The negated test also refuses NaN, for which x > 0 is false; is_finite then catches
    // infinity. A size of 640 by 0 fails too.
    if (!(pixels.x > 0 && pixels.y > 0) || !pixels.is_finite()) {
        throw DxfValueError("an image has a size in pixels above zero");
    }
    attribs().set_point(DEF_IMAGE_SIZE, Vec3(pixels), false);
}

// ---------------------------------------------------------------- definitions

bool supports_images(const Document& doc) noexcept { return doc.dxfversion() >= R2000; }

std::vector<std::pair<std::string, ImageDefPtr>> image_defs(const Document& doc) {
    std::vector<std::pair<std::string, ImageDefPtr>> out;
    DictionaryPtr dict = image_dict(doc);
    if (!dict) return out;
    for (const auto& [key, h] : dict->entries()) {
        auto d = std::dynamic_pointer_cast<ImageDef>(doc.entitydb().get(h));
        if (d && d->is_alive()) out.emplace_back(key, d);
    }
    return out;
}

// The key is the given name, else the stem of the file name, else IMAGE. A taken key is refused,
// not numbered, so two files called logo.png in different folders need explicit names. The key and
// size are checked before the dictionary is created or the definition stored.
ImageDefPtr add_image_def(Document& doc, std::string_view filename, Vec2 size_in_pixel, std::string_view name) {
    require_images(doc);
    std::string key(name);
    if (key.empty()) key = stem_of(filename);
    if (key.empty()) key = "IMAGE";
    auto def = std::make_shared<ImageDef>();
    def->set_filename(filename);
    def->set_image_size(size_in_pixel); // checks the size before anything is stored
    // image_dict creates nothing, so when there is no dictionary the key is simply free.
    if (DictionaryPtr existing = image_dict(doc); existing && existing->has(key)) {
        throw DxfKeyError("image definition key '" + key + "' is taken");
    }
    DictionaryPtr dict = doc.objects().required_dict(IMAGE_DICT);
    // Added only when missing, so variables already set in the drawing keep their values.
    if (!raster_variables(doc)) set_raster_variables(doc, RasterVariables{});
    def->set("class_version", std::int64_t{0});
    def->set("pixel_size", Vec3{1, 1, 0});
    def->set("loaded", std::int64_t{1});
    def->set("resolution_units", std::int64_t{0});
    def->set_owner(dict->handle_value());
    // The definition is stored before its handle is read for the dictionary entry.
    doc.objects().add_object(def);
    def->set_reactors({dict->handle()});
    dict->set_entry(key, def->handle());
    return def;
}

// Images that name the definition are not changed here; images_using lists them.
void delete_image_def(Document& doc, const ImageDefPtr& def) {
    if (!def) return;
    if (DictionaryPtr dict = image_dict(doc)) {
        const std::string h = def->handle();
        std::vector<std::string> keys;
        for (const auto& [key, handle] : dict->entries()) {
            // Keys are collected first, because removing entries while walking them could break
            // the loop, and the definition may be filed under several.
            if (handle == h) keys.push_back(key);
        }
        for (const std::string& key : keys) dict->remove_entry(key);
    }
    if (def->is_alive()) doc.objects().delete_object(def);
}

std::vector<EntityPtr> images_using(const Document& doc, const ImageDef& def) {
    std::vector<EntityPtr> out;
    const std::string h = def.handle();
    // An image without a definition reads as an empty handle, so an empty h would match it.
    if (h.empty()) return out;
    for (const BlockLayoutPtr& block : doc.blocks()) {
        for (const EntityPtr& e : *block) {
            if (e->is_alive() && e->dxftype() == "IMAGE" && text_attr(*e, "image_def_handle") == h) out.push_back(e);
        }
    }
    return out;
}

// Gives null when the image is in no document, names no definition, or names a handle that leads
// to no live ImageDef.
ImageDefPtr image_def_of(const Entity& image) {
    if (!image.doc()) return nullptr;
    const std::string h = text_attr(image, "image_def_handle");
    if (h.empty()) return nullptr;
    auto def = std::dynamic_pointer_cast<ImageDef>(image.doc()->entitydb().get(h));
    return def && def->is_alive() ? def : nullptr;
}

// ---------------------------------------------------------------- reactors

void link_image(Entity& image, ImageDef& def) {
    if (image.dxftype() != "IMAGE") throw DxfTypeError(image.dxftype() + " is not an IMAGE");
    Document* doc = image.doc();
    if (!doc || doc != def.doc()) throw DxfValueError("the image and its definition belong to different drawings");
    require_images(*doc);
    // Compared by address, so a copy that shares the handle of a stored image is refused.
    if (!image.handle_value() || doc->entitydb().get(image.handle_value()).get() != &image) {
        throw DxfValueError("only a stored image can be tied to a definition");
    }
    if (!def.handle_value() || !def.is_alive()) {
        throw DxfValueError("the image definition is not stored in the drawing");
    }
    // Comes after the checks, so a refused call keeps the old link, and before image_def_handle
    // changes, since unlink_image finds the old definition through it.
    unlink_image(image);
    auto reactor = std::make_shared<DxfObject>(image_def_reactor_schema());
    reactor->set("class_version", std::int64_t{2});
    reactor->set_owner(image.handle_value());
    // Stored before the first use of reactor->handle(), which the image and the definition record
    // below.
    doc->objects().add_object(reactor);
    reactor->set("image_handle", image.handle());
    set_text_attr(image, "image_def_handle", def.handle());
    set_text_attr(image, "image_def_reactor_handle", reactor->handle());
    def.append_reactor(reactor->handle());
}

void unlink_image(Entity& image) {
    Document* doc = image.doc();
    const std::string rh = text_attr(image, "image_def_reactor_handle");
    if (rh.empty()) return;
    // rh keeps the handle for the lookups below. image_def_handle stays in place, as image_def_of
    // still needs it to find the definition.
    image.discard("image_def_reactor_handle");
    if (!doc) return;
    if (ImageDefPtr def = image_def_of(image)) def->discard_reactor(rh);
    ObjectPtr reactor = doc->entitydb().get(rh);
    // only the image's own reactor goes (some writers leave its owner 0); anything else is left alone
    if (reactor && reactor->dxftype() == "IMAGEDEF_REACTOR" &&
        (reactor->owner_value() == image.handle_value() || reactor->owner_value() == 0)) {
        doc->objects().delete_object(reactor);
    }
}

EntityPtr add_image(BlockLayout& layout, const ImageDefPtr& def, Vec3 insert, Vec2 size, double rotation,
                    const DxfAttribs& dxfattribs) {
    if (!layout.doc()) throw DxfValueError("the layout belongs to no drawing");
    require_images(*layout.doc());
    if (!def || def->doc() != layout.doc() || !def->is_alive()) {
        throw DxfValueError("the image definition is not stored in the layout's drawing");
    }
    // This is the overload that takes a handle. It runs before link_image, which accepts only an
    // image already stored in the drawing.
    EntityPtr image = add_image(layout, def->handle(), insert, size, def->image_size(), rotation, dxfattribs);
    link_image(*image, *def);
    return image;
}

void delete_image(BlockLayout& layout, const EntityPtr& image) {
    if (!image) return;
    unlink_image(*image);
    layout.delete_entity(image);
}

// ---------------------------------------------------------------- raster variables

std::optional<RasterVariables> raster_variables(const Document& doc) {
    DictionaryPtr root = doc.rootdict();
    if (!root) return std::nullopt;
    ObjectPtr o = root->get_object(IMAGE_VARS);
    if (!o || !o->is_alive() || o->dxftype() != "RASTERVARIABLES") return std::nullopt;
    RasterVariables v;
    // The fallbacks equal the schema defaults. std::get throws if the value is not an int64, and
    // nothing here checks the ranges that set_raster_variables demands.
    v.frame = static_cast<int>(std::get<std::int64_t>(o->get_or("frame", std::int64_t{0})));
    v.quality = static_cast<int>(std::get<std::int64_t>(o->get_or("quality", std::int64_t{1})));
    v.units = static_cast<int>(std::get<std::int64_t>(o->get_or("units", std::int64_t{1})));
    return v;
}

void set_raster_variables(Document& doc, const RasterVariables& vars) {
    require_images(doc);
    if (vars.frame < 0 || vars.frame > 2 || vars.quality < 0 || vars.quality > 1 || vars.units < 0 || vars.units > 8) {
        throw DxfValueError("raster variables out of range (frame 0-2, quality 0-1, units 0-8)");
    }
    DictionaryPtr root = doc.rootdict();
    if (!root) throw DxfStructureError("the document has no root dictionary");
    ObjectPtr o = root->get_object(IMAGE_VARS);
    // A dead object or one of another type is refused rather than replaced; live raster variables
    // are updated in place below and keep their handle.
    if (o && (!o->is_alive() || o->dxftype() != "RASTERVARIABLES")) {
        throw DxfTypeError("ACAD_IMAGE_VARS holds a " + o->dxftype() + ", not raster variables");
    }
    if (!o) {
        o = std::make_shared<DxfObject>(raster_variables_schema());
        o->set("class_version", std::int64_t{0});
        o->set_owner(root->handle_value());
        doc.objects().add_object(o);
        o->set_reactors({root->handle()});
        root->set_entry(IMAGE_VARS, o->handle());
    }
    // Widened to int64, the type raster_variables reads back with std::get.
    o->set("frame", std::int64_t{vars.frame});
    o->set("quality", std::int64_t{vars.quality});
    o->set("units", std::int64_t{vars.units});
}

} // namespace pelmio::dxf
