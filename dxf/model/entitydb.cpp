#include "dxf/model/entitydb.h"

namespace pelmio::dxf {

ObjectPtr EntityDB::get(Handle h) const {
    auto it = _objects.find(h);
    return it == _objects.end() ? nullptr : it->second;
}

ObjectPtr EntityDB::get(std::string_view hex) const {
    auto h = parse_handle(hex);
    return h ? get(*h) : nullptr;
}

bool EntityDB::contains(std::string_view hex) const {
    auto h = parse_handle(hex);
    return h && contains(*h);
}

Handle EntityDB::add(const ObjectPtr& obj) {
    while (_objects.count(_next)) ++_next;
    Handle h = _next++;
    obj->set_handle(h);
    _objects.emplace(h, obj);
    return h;
}

Handle EntityDB::readd(const ObjectPtr& obj) {
    Handle h = obj->handle_value();
    if (h != 0) {
        auto [it, fresh] = _objects.emplace(h, obj);
        if (fresh) {
            if (h >= _next) _next = h + 1;
            return h;
        }
        if (it->second == obj) return h;
    }
    return add(obj);
}

ObjectPtr EntityDB::remove_handle(Handle h) {
    auto it = _objects.find(h);
    if (it == _objects.end()) return nullptr;
    ObjectPtr obj = std::move(it->second);
    _objects.erase(it);
    return obj;
}

void EntityDB::destroy(const ObjectPtr& obj) {
    if (!obj) return;
    auto it = _objects.find(obj->handle_value());
    if (it != _objects.end() && it->second == obj) _objects.erase(it);
    obj->destroy();
}

} // namespace pelmio::dxf
