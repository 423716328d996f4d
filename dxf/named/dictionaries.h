#pragma once
// Working with DICTIONARY and XRECORD objects: entries added, removed, taken
// out and re-filed under another key; XRECORD data as typed tags.
#include <string_view>

#include "dxf/document/document.h"

namespace pelmio::dxf {

/// The dictionary under `key` in the root dictionary, created when missing.
DictionaryPtr get_required_dict(Document& doc, std::string_view key);

/// Files a new dictionary under `key`, owned by `parent`; DxfKeyError when the key is taken.
DictionaryPtr add_dict(Dictionary& parent, std::string_view key, bool hard_owner = false);
/// Files a new XRECORD under `key`, owned by `parent`; DxfKeyError when the key is taken.
std::shared_ptr<XRecord> add_xrecord(Dictionary& parent, std::string_view key);
/// Files an object of the same document under `key` (stored when it is not yet).
void add_object(Dictionary& parent, std::string_view key, const ObjectPtr& obj);
/// Removes the entry; an object the dictionary owns is deleted with it. DxfKeyError when absent.
void remove_entry(Dictionary& parent, std::string_view key);
/// Removes the entry and returns its object, which stays in the document without owner.
ObjectPtr take_entry(Dictionary& parent, std::string_view key);
/// Re-files an entry under another key at the same place; DxfKeyError when
/// `key` is absent or `new_key` taken.
void rename_entry(Dictionary& parent, std::string_view key, std::string_view new_key);
/// Sets the hard-owner flag; the entries are written with 360 (hard) or 350.
void set_hard_owner(Dictionary& dict, bool hard);

/// Replaces the data of an XRECORD. Every code must lie in 1–369 and not be
/// one of the object's own (5, 100, 102, 105, 330, 360); DxfValueError
/// otherwise, and nothing changes.
void set_xrecord_data(XRecord& xrecord, Tags data);

} // namespace pelmio::dxf
