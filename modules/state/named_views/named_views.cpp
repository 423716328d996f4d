/*
 * Reads, creates, renames, moves and copies the entries of a drawing's VIEW table. info turns a
 * row into plain numbers plus a reason if the canvas cannot show it, and listing, lookup by name,
 * name checks and copying all build on that reading. Functions that change the table test their
 * input before they touch it, so a refusal leaves the drawing as it was. detach and attach pass
 * the same row object out and back in. install_named_views registers the service through which the
 * core reaches these functions.
 */
#include "modules/state/named_views/named_views.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/history/edit_transaction.h"
#include "core/services/named_views.h"
#include "dxf/errors.h"
#include "core/services/object_names.h"
#include "modules/state/cad_names/cad_names.h"

namespace pelmio::named_views {

namespace {

/// Kept tags and attributes that point at other objects of the drawing an
/// entry came from; a copy into another drawing leaves them out.
constexpr int POINTER_CODES[] = {5, 330, 345, 346, 332, 334, 348, 361};
constexpr std::string_view POINTER_ATTRS[] = {"ucs_handle",          "base_ucs_handle",     "background_handle",
                                              "live_section_handle", "visual_style_handle"};

const dxf::Table* table_of(const dxf::Document& doc) { return doc.find_table("VIEW"); }

// Reuses the const lookup; the cast only gives back the write access that the caller's non-const
// document already grants.
dxf::Table* table_of(dxf::Document& doc) { return const_cast<dxf::Table*>(table_of(std::as_const(doc))); }

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

/// A stored value as a real number; 0 when missing, not a number or not finite.
double real_of(const std::optional<dxf::DxfValue>& v) {
    if (!v) return 0.0;
    if (const auto* d = std::get_if<double>(&*v)) return finite_or_zero(*d);
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&*v)) {
        const char* begin = s->c_str();
        char* end = nullptr;
        const double d = std::strtod(begin, &end);
        while (end && (*end == ' ' || *end == '\t')) ++end;
        // Text counts only when all of it is a number, blanks or tabs at the end aside: "12.5 "
        // gives 12.5, while "12.5m" and an empty text give 0.
        return (end != begin && end && *end == '\0') ? finite_or_zero(d) : 0.0;
    }
    return 0.0;
}

/// A stored point with each coordinate finite; `fallback` when missing or not a point.
dxf::Vec3 point_of(const std::optional<dxf::DxfValue>& v, dxf::Vec3 fallback) {
    const auto* p = v ? std::get_if<dxf::Vec3>(&*v) : nullptr;
    if (!p) return fallback;
    return {finite_or_zero(p->x), finite_or_zero(p->y), finite_or_zero(p->z)};
}

dxf::DxfKeyError not_found(std::string_view name) { return dxf::DxfKeyError("'" + std::string(name) + "'"); }

// Gives the table only if it holds the name, so detach and rename can use the entry without a
// further test. A missing table and a missing entry raise the same error.
dxf::Table& table_with(dxf::Document& doc, std::string_view name) {
    dxf::Table* table = table_of(doc);
    if (!table || !table->find(name)) throw not_found(name);
    return *table;
}

bool is_pointer_attr(std::string_view attr) {
    for (std::string_view p : POINTER_ATTRS) {
        if (attr == p) return true;
    }
    return false;
}

bool is_pointer_code(int code) {
    for (int c : POINTER_CODES) {
        if (code == c) return true;
    }
    return false;
}

/// A copy of the entry's fields under its name in `target`.
void copy_entry(const dxf::TableRow& source, dxf::Table& target, const std::string& name) {
    // The row has to be in the target before its fields can be set. The rollback step takes it out
    // again if something throws before the commit, so no partly filled view remains.
    dxf::RowPtr copy = target.add(name);
    EditTransaction edit("named_views");
    edit.on_rollback("a half-made view", [&] { target.remove(copy->name()); });
    for (const auto& [attr, value] : source.all_set()) {
        // The name was given by add and must not be overwritten; handles of the source drawing
        // would point at nothing or at a wrong object in the target.
        if (attr == "name" || is_pointer_attr(attr)) continue;
        try {
            copy->set(attr, value);
        } catch (const dxf::DxfError&) {
            // a field the target's version lacks
            log_caught("named_views", "the field " + std::string(attr) + " of view " + name + " was not copied");
        }
    }
    for (const auto& [subclass, tag] : source.unknown_tags()) {
        if (!is_pointer_code(tag.code)) copy->add_unknown_tag(subclass, tag);
    }
    // The handles of the coordinate system were left out above, so the flag that announces one has
    // to be cleared as well.
    if (copy->is_supported("ucs")) copy->set("ucs", std::int64_t{0});
    edit.commit();
}

// Forwards the core's calls to the free functions. The namespace is spelled out because the
// members have the same names and would otherwise call themselves.
class ModuleNamedViews : public NamedViewsService {
public:
    dxf::RowPtr add(dxf::Document& doc, std::string_view name, double cx, double cy, double width,
                    double height) override {
        return named_views::add(doc, name, cx, cy, width, height);
    }
    dxf::RowPtr detach(dxf::Document& doc, std::string_view name) override { return named_views::detach(doc, name); }
    void attach(dxf::Document& doc, const dxf::RowPtr& entry) override { named_views::attach(doc, entry); }
    std::string rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name,
                       bool check) override {
        return named_views::rename(doc, old_name, new_name, check);
    }
};

} // namespace

std::optional<ViewInfo> info(const dxf::TableRow& entry) {
    try {
        ViewInfo v;
        v.name = entry.name();
        const auto flags_value = entry.get("flags");
        // Flags stored as anything but an integer are ignored, and the view then counts as model
        // space.
        const auto* flags = flags_value ? std::get_if<std::int64_t>(&*flags_value) : nullptr;
        // Tests the one bit and leaves the others aside: flags of 65 mean paper space, 64 do not.
        v.paper = flags && (*flags & PAPER_FLAG);
        v.width = real_of(entry.get("width"));
        v.height = real_of(entry.get("height"));
        const dxf::Vec3 centre = point_of(entry.get("center"), {0, 0, 0});
        const dxf::Vec3 target = point_of(entry.get("target"), {0, 0, 0});
        // A missing direction is read as straight down, which keeps such a view usable.
        const dxf::Vec3 direction = point_of(entry.get("direction"), {0, 0, 1});
        const double twist = real_of(entry.get("view_twist"));
        // Looking straight down without twist, display coordinates are world
        // coordinates shifted by the target.
        v.cx = target.x + centre.x;
        v.cy = target.y + centre.y;
        // The first reason that applies is the one reported. The direction need not have unit
        // length: (0, 0, 5) passes, (0, 0, -1) does not. A twisted or oblique view still gets its
        // cx and cy, but they are not true world positions.
        if (v.paper) {
            v.reason = REASON_PAPER;
        } else if (std::abs(direction.x) > 1e-9 || std::abs(direction.y) > 1e-9 || !(direction.z > 0.0)) {
            v.reason = REASON_OBLIQUE;
        } else if (std::abs(std::remainder(twist, 360.0)) > 1e-6) {
            // The remainder folds whole turns away, so a twist of 360 or 720 counts as none, and
            // 359.9999999 is within the tolerance as well.
            v.reason = REASON_TWISTED;
        } else if (!(v.width > 0.0) || !(v.height > 0.0)) {
            v.reason = REASON_NO_SIZE;
        }
        return v;
    } catch (const std::exception& e) {
        std::cerr << "[named_views] ビューを読めませんでした: " << e.what() << '\n';
        return std::nullopt;
    }
}

std::vector<ViewInfo> list_views(const dxf::Document& doc) {
    std::vector<ViewInfo> out;
    const dxf::Table* table = table_of(doc);
    if (!table) return out;
    for (const dxf::RowPtr& row : *table) {
        // Null rows and rows that info cannot read are skipped, so one broken entry does not hide
        // the others.
        if (auto v = row ? info(*row) : std::nullopt) out.push_back(std::move(*v));
    }
    return out;
}

std::vector<std::string> view_names(const dxf::Document& doc) {
    std::vector<std::string> out;
    for (const ViewInfo& v : list_views(doc)) out.push_back(v.name);
    return out;
}

// Searches what list_views could read, so an unreadable entry is not found here although detach
// and rename still reach it through the table.
std::optional<ViewInfo> get(const dxf::Document& doc, std::string_view name) {
    for (ViewInfo& v : list_views(doc)) {
        if (cad_names::same_name(v.name, name)) return std::move(v);
    }
    return std::nullopt;
}

// The names compared come from the readable views alone.
std::string check_name(const dxf::Document& doc, std::string_view name, std::optional<std::string_view> current) {
    return cad_names::check_name(name, view_names(doc), current);
}

std::string next_name(const dxf::Document& doc) { return cad_names::next_free_name(AUTO_NAME_PREFIX, view_names(doc)); }

dxf::RowPtr add(dxf::Document& doc, std::string_view name, double cx, double cy, double width, double height) {
    dxf::Table* table = table_of(doc);
    if (!table) throw UserError("この図面にはビューを残せません");
    // The table, the name and the size are all checked before the row is added, since nothing here
    // would take it out again.
    if (std::string problem = check_name(doc, name); !problem.empty()) throw UserError(problem);
    const bool finite = std::isfinite(cx) && std::isfinite(cy) && std::isfinite(width) && std::isfinite(height);
    // Infinite values need their own test, because an infinite width would pass the comparison
    // with zero.
    if (!finite || !(width > 0.0) || !(height > 0.0)) throw UserError("表示範囲の大きさが正しくありません");
    dxf::RowPtr view = table->add(cad_names::trim(name));
    view->set("flags", std::int64_t{0});
    view->set("center", dxf::Vec3{cx, cy, 0.0});
    view->set("width", width);
    view->set("height", height);
    view->set("direction", dxf::Vec3{0.0, 0.0, 1.0});
    // With the target at the origin, the stored centre equals the world centre, so info returns
    // the same cx and cy that were given here.
    view->set("target", dxf::Vec3{0.0, 0.0, 0.0});
    view->set("view_twist", 0.0);
    // Set only where the drawing's version has the field.
    if (view->is_supported("ucs")) view->set("ucs", std::int64_t{0});
    return view;
}

// The caller must keep the returned row: it is what attach needs to put the view back.
dxf::RowPtr detach(dxf::Document& doc, std::string_view name) { return table_with(doc, name).take(name); }

void attach(dxf::Document& doc, const dxf::RowPtr& entry) {
    dxf::Table* table = table_of(doc);
    if (!table) throw UserError("この図面にはビューを残せません");
    const std::string name = entry->name();
    // The name may have been taken by another view while this entry was out of the table.
    if (table->find(name)) throw UserError("「" + name + "」という名前がすでにあります");
    table->add_row(entry);
}

std::string rename(dxf::Document& doc, std::string_view old_name, std::string_view new_name, bool check) {
    dxf::Table& table = table_with(doc, old_name);
    dxf::RowPtr entry = table.find(old_name);
    // Copied before the rename, because it is the return value with which a caller can undo the
    // change.
    const std::string stored = entry->name();
    const std::string wanted = cad_names::trim(new_name);
    if (check) {
        // The present name is passed along so that the view does not collide with itself.
        if (std::string problem = check_name(doc, new_name, stored); !problem.empty()) throw UserError(problem);
    } else {
        if (wanted.empty()) throw UserError("名前が空です");
        dxf::RowPtr other = table.find(wanted);
        // Finding the entry itself, or a name that differs from the stored one only in case or
        // outer blanks, is no conflict.
        if (other && other != entry && !cad_names::same_name(wanted, stored)) {
            throw UserError("「" + std::string(new_name) + "」という名前がすでにあります");
        }
    }
    try {
        table.rename(stored, wanted, false);
    } catch (const dxf::DxfTableNameError& e) {
        // A name can pass the tests above and still be refused by the table; the user then gets a
        // sentence in place of the library's error.
        throw UserError("「" + wanted + "」という名前にはできません");
    }
    return stored;
}

std::pair<int, int> copy_views(const dxf::Document& source, dxf::Document& target) {
    std::pair<int, int> out{0, 0};
    const dxf::Table* from = table_of(source);
    dxf::Table* to = table_of(target);
    if (!from || !to) return out;
    for (const dxf::RowPtr& row : *from) {
        const std::optional<ViewInfo> v = row ? info(*row) : std::nullopt;
        // Paper-space views are left before either count goes up, so the two numbers need not add
        // up to the size of the source table.
        if (v && v->paper) continue;
        // A name the target already holds counts as failed, and the target's own view is not
        // overwritten.
        if (!v || v->name.empty() || to->find(v->name)) {
            ++out.second;
            continue;
        }
        try {
            copy_entry(*row, *to, v->name);
            ++out.first;
        } catch (const std::exception& e) {
            std::cerr << "[named_views] ビュー「" << v->name << "」を写せませんでした: " << e.what() << '\n';
            // A view that fails does not stop the loop; copy_entry has its rollback for the row,
            // and the next view is tried.
            ++out.second;
        }
    }
    return out;
}

void install_named_views() {
    // The core gets the same trim that add and rename use here, so both sides agree on the form of
    // a stored name.
    set_name_trim(cad_names::trim);
    set_named_views_service(std::make_shared<ModuleNamedViews>());
}

} // namespace pelmio::named_views
