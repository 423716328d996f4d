/*
 * Builds, searches and copies drawings held in memory. A Document owns its tables, blocks, layouts
 * and object store, and these point back to it. new_document() fills an empty one in a fixed
 * order: header, table heads, table rows, the two standard blocks, then from R2000 on the root
 * dictionary and the layout objects, and last the main viewport. Later steps link to the handles
 * of earlier ones, so an object is stored before its handle is used. copy() goes through the
 * writer and the loader instead of cloning objects.
 */
#include "dxf/document/document.h"

#include <algorithm>
#include <cmath>

#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/io/tag_writer.h"
#include "dxf/model/registry.h"

namespace pelmio::dxf {

// Creates an empty table for each known name, so table() succeeds for these even in a fresh
// drawing. The members constructed with `this` keep a link to the document and must not use it
// before the constructor is done. Text defaults to UTF-8 from R2007 on and to cp1252 before.
Document::Document(DxfVersion version)
    : _version(version), _encoding(version >= R2007 ? "utf-8" : "cp1252"), _blocks(this), _layouts(this), _objects(this) {
    for (const std::string& name : table_names()) _tables.push_back(std::make_unique<Table>(name, this));
}

Document::~Document() {
    // Objects that outlive the document must not point at it.
    for (const auto& [h, obj] : _db.objects()) obj->set_doc(nullptr);
}

// Only the link to the document is set here. The handle and the owner come when the entity is
// added to a block, as new_document() does with its viewport.
EntityPtr Document::new_entity(std::string_view dxftype) {
    EntityPtr e = create_entity(dxftype);
    e->set_doc(this);
    return e;
}

Table* Document::find_table(std::string_view name) {
    // Asked on every style and layer lookup: compared without building keys.
    for (auto& t : _tables) {
        if (same_name_key(t->name(), name)) return t.get();
    }
    return nullptr;
}

// The const overloads reuse the search of the non-const ones. Casting const away changes nothing,
// as that search only reads.
const Table* Document::find_table(std::string_view name) const { return const_cast<Document*>(this)->find_table(name); }

Table& Document::table(std::string_view name) {
    if (Table* t = find_table(name)) return *t;
    throw DxfKeyError("no table '" + std::string(name) + "'");
}

const Table& Document::table(std::string_view name) const { return const_cast<Document*>(this)->table(name); }

// An unknown table and an unknown row both give null, where table() would throw for the first.
RowPtr Document::find_row(std::string_view table, std::string_view name) const {
    const Table* t = find_table(table);
    return t ? t->find(name) : nullptr;
}

// The raw pointer is not an owner: it holds only as long as the block stays in the document. It is
// null when find() has no such block.
BlockLayout* Document::find_modelspace() const { return _blocks.find("*Model_Space").get(); }

BlockLayout& Document::modelspace() const {
    if (BlockLayout* ms = find_modelspace()) return *ms;
    throw DxfStructureError("the document has no model space");
}

// Writes the drawing to memory and reads it back. UTF-8 is used for both steps whatever the
// document's own encoding is, so characters outside a code page survive, and the encoding is put
// back afterwards. What a DXF file does not carry, such as the file name and the application data,
// is copied by hand below; a new member of that kind must be added there too.
std::unique_ptr<Document> Document::copy() const {
    WriteOptions opt;
    opt.encoding = "utf-8";
    opt.keep_codepage = true;
    std::string bytes = write_string(*this, opt);
    auto doc = read_bytes(bytes, std::string("utf-8"), DecodeErrors::Preserve);
    doc->_encoding = _encoding;
    doc->_filename = _filename;
    // Copying a std::any copies the value in it, so a slot that holds a shared pointer refers to
    // the same object in both documents.
    doc->_app_data = _app_data;
    doc->_load_notes.clear();
    for (const auto& l : _layouts.all()) {
        // The blocks were built anew by the loader, so layouts are paired by key to carry over
        // their blocks' data. A layout without a partner is passed over.
        if (auto other = doc->layouts().by_key(l->key())) other->block()->app_data() = l->block()->app_data();
    }
    return doc;
}

// ---------------------------------------------------------------- new_document

namespace {

struct DashedType {
    const char* name;
    const char* description;
    std::vector<double> pattern;
};

// Positive lengths are dashes, negative ones gaps and 0 a dot. The total length is not listed, as
// add_standard_linetype() works it out.
const std::vector<DashedType>& dashed_family() {
    static const std::vector<DashedType> types = {
        {"DASHED", "Dashed __ __ __ __ __ __ __ __ __ __ __ __ __ _", {12.7, -6.35}},
        {"DASHED2", "Dashed (.5x) _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _", {6.35, -3.175}},
        {"DASHEDX2", "Dashed (2x) ____  ____  ____  ____  ____  ___", {25.4, -12.7}},
        {"HIDDEN", "Hidden __ __ __ __ __ __ __ __ __ __ __ __ __ __", {6.35, -3.175}},
        {"CENTER", "Center ____ _ ____ _ ____ _ ____ _ ____ _ ____", {31.75, -6.35, 6.35, -6.35}},
        {"DASHDOT", "Dash dot __ . __ . __ . __ . __ . __ . __ . __", {12.7, -6.35, 0.0, -6.35}},
        {"DOT", "Dot . . . . . . . . . . . . . . . . . . . . . . . .", {0.0, -6.35}},
        {"PHANTOM", "Phantom ______  __  __  ______  __  __  ______", {31.75, -6.35, 6.35, -6.35, 6.35, -6.35}},
    };
    return types;
}

/// A linetype row from its elements alone: the total length goes in front.
void add_standard_linetype(Document& doc, const std::string& name, const std::string& description,
                           const std::vector<double>& elements) {
    // DASHDOT {12.7, -6.35, 0, -6.35} becomes {25.4, 12.7, -6.35, 0, -6.35}, gaps counting with
    // their absolute length. Without elements the pattern stays empty, with no total of 0 in
    // front, as for ByLayer and Continuous.
    std::vector<double> pattern;
    if (!elements.empty()) {
        double total = 0;
        for (double d : elements) total += std::abs(d);
        pattern.push_back(total);
        pattern.insert(pattern.end(), elements.begin(), elements.end());
    }
    add_linetype(doc, name, pattern, description);
}

// Ties a layout to its surroundings: the dictionary is its owner and reactor and lists it by name,
// while the layout and the block record hold each other's handles. The owner is known beforehand,
// but the links to the layout itself wait until add_object() has stored it. `dict` must not be
// null.
ObjectPtr make_layout_object(Document& doc, const BlockLayoutPtr& block, const std::string& name, std::int64_t order,
                             const DictionaryPtr& dict) {
    auto obj = std::make_shared<DxfObject>(layout_schema());
    obj->set_owner(dict->handle_value());
    doc.objects().add_object(obj);
    obj->set_reactors({dict->handle()});
    obj->set("page_setup_name", std::string());
    obj->set("plot_configuration_file", std::string("none_device"));
    obj->set("paper_size", std::string("ISO_A3_(420.00_x_297.00_MM)"));
    // 1712 is 688 with the bit 1024 added, so the two kinds of layout differ in that one flag.
    obj->set("plot_layout_flags", std::int64_t{name == "Model" ? 1712 : 688});
    obj->set("plot_paper_units", std::int64_t{1});
    obj->set("name", name);
    obj->set("layout_flags", std::int64_t{1});
    obj->set("taborder", order);
    obj->set("limmin", Vec3{0, 0, 0});
    obj->set("limmax", Vec3{420, 297, 0});
    obj->set("block_record_handle", block->block_record()->handle());
    dict->set_entry(name, obj->handle());
    block->block_record()->set("layout_handle", obj->handle());
    return obj;
}

// Setter and reader share this one slot through the returned reference. It starts as null, which
// new_document() takes as nothing to add. Being a local static, it can be set from the start-up
// code of other files.
NewDocumentObjects& new_document_objects() {
    static NewDocumentObjects add = nullptr;
    return add;
}

} // namespace

std::unique_ptr<Document> new_document(DxfVersion version, DocumentSetup setup) {
    // R13 and R14 are raised to R2000. This comes first, so the document, the header and the
    // version tests below agree.
    if (version == DxfVersion::AC1012 || version == DxfVersion::AC1014) version = R2000;
    auto doc = std::make_unique<Document>(version);
    Document& d = *doc;
    EntityDB& db = d.entitydb();
    const bool modern = version >= R2000;

    Header& h = d.header();
    h.set("$ACADVER", version_code(version));
    if (modern) h.set("$ACADMAINTVER", std::int64_t{version >= R2018 ? 105 : 6});
    h.set("$DWGCODEPAGE", std::string("ANSI_1252"));
    h.set("$INSBASE", Vec3{0, 0, 0});
    // The minimum lies above the maximum, which marks the extents as empty: the first point taken
    // in with min and max replaces both.
    h.set("$EXTMIN", Vec3{1e20, 1e20, 1e20});
    h.set("$EXTMAX", Vec3{-1e20, -1e20, -1e20});
    h.set("$LIMMIN", Vec3{0, 0, 0});
    h.set("$LIMMAX", Vec3{420, 297, 0});
    h.set("$LTSCALE", 1.0);
    h.set("$TEXTSIZE", 2.5);
    // The style named here is added further down under the same condition; the two must stay in
    // step.
    h.set("$TEXTSTYLE", std::string(setup == DocumentSetup::Standard ? "OpenSans" : "Standard"));
    h.set("$CLAYER", std::string("0"));
    h.set("$CELTYPE", std::string("ByLayer"));
    h.set("$CECOLOR", std::int64_t{256});
    h.set("$DIMSTYLE", std::string("Standard"));
    h.set("$LUNITS", std::int64_t{2});
    h.set("$PDMODE", std::int64_t{0});
    h.set("$PDSIZE", 0.0);
    h.set("$TILEMODE", std::int64_t{1});
    if (modern) {
        h.set("$DIMTXSTY", std::string("Standard"));
        h.set("$MEASUREMENT", std::int64_t{1});
        h.set("$INSUNITS", std::int64_t{4});
        h.set("$CELTSCALE", 1.0);
        h.set("$CELWEIGHT", std::int64_t{-1});
        h.set("$LWDISPLAY", std::int64_t{0});
    }

    for (const auto& t : d.tables()) {
        auto head = std::make_shared<DxfObject>(table_head_schema());
        head->set("name", t->name());
        head->set_doc(&d);
        db.add(head);
        t->set_head(head);
    }

    // The view is centred on a 420 x 297 sheet: its centre is half of each side, and the aspect
    // ratio is width by height, about 1.414.
    RowPtr active = d.vports().add_reserved("*Active");
    active->set("lower_left", Vec3{0, 0, 0});
    active->set("upper_right", Vec3{1, 1, 0});
    active->set("center", Vec3{210, 148.5, 0});
    active->set("height", 297.0);
    active->set("aspect_ratio", 420.0 / 297.0);

    add_standard_linetype(d, "ByBlock", "", {});
    add_standard_linetype(d, "ByLayer", "", {});
    add_standard_linetype(d, "Continuous", "Solid line", {});
    if (setup == DocumentSetup::Standard) {
        for (const DashedType& t : dashed_family()) add_standard_linetype(d, t.name, t.description, t.pattern);
    }

    RowPtr layer0 = d.layers().add("0");
    layer0->set("color", std::int64_t{7});
    layer0->set("linetype", std::string("Continuous"));
    if (modern) layer0->set("lineweight", std::int64_t{-3});

    RowPtr standard = d.styles().add("Standard");
    standard->set("font", std::string("txt"));
    standard->set("last_height", 2.5);
    if (setup == DocumentSetup::Standard) {
        RowPtr open_sans = d.styles().add("OpenSans");
        open_sans->set("font", std::string("opensans-regular.ttf"));
        open_sans->set("last_height", 2.5);
    }
    RowPtr acad = d.appids().add("ACAD");
    acad->set("flags", std::int64_t{0});
    RowPtr dimstyle = d.dimstyles().add("Standard");
    dimstyle->set("flags", std::int64_t{0});

    // Both blocks exist in every version. The layout objects stay null for R12, and the Layout
    // entries below are then made from the block alone.
    BlockLayoutPtr ms = d.blocks().create("*Model_Space", 0, {});
    BlockLayoutPtr ps = d.blocks().create("*Paper_Space", 0, {});
    ObjectPtr ms_layout, ps_layout;
    if (modern) {
        // The root has to be stored and set as root dictionary before required_dict() can file
        // entries under it.
        auto root = std::make_shared<Dictionary>();
        root->set_doc(&d);
        db.add(root);
        d.objects().append_loaded(root);
        d.objects().set_rootdict(root);
        std::vector<std::string> keys = {"ACAD_GROUP", "ACAD_LAYOUT", "ACAD_MLINESTYLE", "ACAD_PLOTSETTINGS"};
        if (version >= R2004) {
            keys.push_back("ACAD_COLOR");
            keys.push_back("ACAD_TABLESTYLE");
        }
        if (version >= R2007) {
            keys.push_back("ACAD_MATERIAL");
            keys.push_back("ACAD_MLEADERSTYLE");
            keys.push_back("ACAD_SCALELIST");
            keys.push_back("ACAD_VISUALSTYLE");
        }
        // The keys are appended by version but created alphabetically: for R2004, ACAD_COLOR comes
        // before ACAD_GROUP although it was pushed later. The order of creation decides the order
        // in which handles are given out.
        std::sort(keys.begin(), keys.end());
        for (const std::string& k : keys) d.objects().required_dict(k);
        // At this point the required dictionaries exist, but ACAD_PLOTSTYLENAME, the layouts and
        // the viewport do not, so the callback must not look for them.
        if (NewDocumentObjects add = new_document_objects()) add(d);
        // ACAD_PLOTSTYLENAME: a dictionary with default and its "Normal" placeholder.
        auto styles = std::make_shared<Dictionary>(dictionary_wdflt_schema());
        styles->set_owner(root->handle_value());
        d.objects().add_object(styles);
        styles->set_reactors({root->handle()});
        auto normal = std::make_shared<DxfObject>(placeholder_schema());
        normal->set_owner(styles->handle_value());
        d.objects().add_object(normal);
        normal->set_reactors({styles->handle()});
        styles->set_entry("Normal", normal->handle());
        styles->set("default_handle", normal->handle());
        root->set_entry("ACAD_PLOTSTYLENAME", styles->handle());

        // The key was created in the loop above. It has to stay in the list, as the result of the
        // cast is used without a null test.
        DictionaryPtr layouts = std::dynamic_pointer_cast<Dictionary>(root->get_object("ACAD_LAYOUT"));
        ms_layout = make_layout_object(d, ms, "Model", 0, layouts);
        ps_layout = make_layout_object(d, ps, "Layout1", 1, layouts);
    }
    d.layouts().append_loaded(std::make_shared<Layout>(ms, ms_layout));
    d.layouts().append_loaded(std::make_shared<Layout>(ps, ps_layout));

    // The main viewport of Layout1 (id 1) shows the whole sheet.
    auto vp = create_entity("VIEWPORT");
    // The view has the centre and height of the viewport itself, 297 to 297, so the sheet appears
    // at a scale of 1:1.
    vp->attribs().set_int(ATTR_PAPERSPACE, 1);
    vp->set("center", Vec3{210, 148.5, 0});
    vp->set("width", 420.0);
    vp->set("height", 297.0);
    vp->set("status", std::int64_t{1});
    vp->set("id", std::int64_t{1});
    vp->set("view_center_point", Vec3{210, 148.5, 0});
    vp->set("view_height", 297.0);
    ps->add_entity(vp);
    // The viewport has its handle only after add_entity(), so the layout is linked last.
    if (ps_layout) ps_layout->set("viewport_handle", vp->handle());
    d.load_notes().clear();
    return doc;
}

void set_new_document_objects(NewDocumentObjects add) { new_document_objects() = add; }

} // namespace pelmio::dxf
