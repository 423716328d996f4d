#include "core/services/named_views.h"

#include <cmath>

#include "core/base/user_error.h"
#include "core/services/object_names.h"
#include "dxf/errors.h"

namespace pelmio {

namespace {

std::shared_ptr<NamedViewsService>& named_views_slot() {
    static std::shared_ptr<NamedViewsService> service = std::make_shared<NamedViewsService>();
    return service;
}

dxf::Table* view_table(dxf::Document& doc) { return doc.find_table("VIEW"); }

dxf::Table& views_of(dxf::Document& doc, std::string_view name) {
    dxf::Table* table = view_table(doc);
    if (!table || !table->has(name)) throw dxf::DxfKeyError("名前付きビュー「" + std::string(name) + "」がありません");
    return *table;
}

} // namespace

NamedViewsService& named_views_service() { return *named_views_slot(); }

void set_named_views_service(std::shared_ptr<NamedViewsService> service) {
    named_views_slot() = service ? std::move(service) : std::make_shared<NamedViewsService>();
}

dxf::RowPtr NamedViewsService::add(dxf::Document& doc, std::string_view name, double cx, double cy, double width,
                                   double height) {
    dxf::Table* table = view_table(doc);
    if (!table) throw UserError("この図面にはビューを残せません");
    const std::string wanted = trimmed_name(name);
    if (auto problem = name_rule_problem(wanted, [&](std::string_view n) { return table->has(n); })) {
        throw UserError(*problem);
    }
    const bool finite = std::isfinite(cx) && std::isfinite(cy) && std::isfinite(width) && std::isfinite(height);
    if (!finite || width <= 0.0 || height <= 0.0) throw UserError("表示範囲の大きさが正しくありません");
    dxf::RowPtr view = table->add(wanted);
    view->set("center", dxf::Vec3{cx, cy, 0.0});
    view->set("width", width);
    view->set("height", height);
    view->set("direction", dxf::Vec3{0.0, 0.0, 1.0});
    view->set("target", dxf::Vec3{0.0, 0.0, 0.0});
    view->set("view_twist", 0.0);
    view->set("flags", std::int64_t{0});
    return view;
}

dxf::RowPtr NamedViewsService::detach(dxf::Document& doc, std::string_view name) {
    return views_of(doc, name).take(name);
}

void NamedViewsService::attach(dxf::Document& doc, const dxf::RowPtr& entry) {
    dxf::Table* table = view_table(doc);
    if (!table) throw UserError("この図面にはビューを残せません");
    if (table->has(entry->name())) throw UserError(name_taken_message(entry->name()));
    table->add_row(entry);
}

std::string NamedViewsService::rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name,
                                      bool check) {
    dxf::Table& table = views_of(doc, old_name);
    dxf::RowPtr view = table.get(old_name);
    const std::string stored = view->name();
    const std::string wanted = trimmed_name(new_name);
    auto taken = [&](std::string_view n) {
        dxf::RowPtr other = table.find(n);
        return other && other != view;
    };
    require_name(wanted, check, taken);
    table.rename(stored, wanted, check);
    return stored;
}

} // namespace pelmio
