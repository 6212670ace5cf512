// RfcInstallStructure and the registry of installed structures.
//
// Placement: a field whose offset is 0 goes to the running position, which
// starts at 0 and after each field is that field's end (offset + length),
// however the field was placed, aligned as its type is (types/field_types.h:
// FLOAT to 8, INT to 4, INT2 to 2, every other type unaligned). This matches
// the function layer's placement for the records it describes, where every
// offset is left 0.
#include "rfclib/structure.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "rfclib/errors.h"
#include "types/field_types.h"

namespace rfclib {
namespace {

struct StructureRegistry {
  std::mutex mutex;
  std::vector<Structure> structures;  // handle = RFC_TYPE_HANDLE_BASE + index
  std::unordered_map<std::string, std::size_t> by_name;
};

// Never destroyed, like the table registry: usable during any shutdown.
StructureRegistry &structures_registry() {
  static StructureRegistry *r = new StructureRegistry;
  return *r;
}

const char *type_name(unsigned int type) {
  const types::field_type *t = types::of_code(type);
  return t ? t->name : "unknown";
}

RFC_RC refuse(const std::string &message) {
  fail(types::failure::invalid_argument, "RfcInstallStructure failed", "RfcInstallStructure: " + message);
  return RFC_INVALID_PARAMETER;
}

// ", which is no field type (0 to 10 without 5)": the codes of the table.
std::string no_field_type() {
  std::string text = "which is no field type (0 to " + std::to_string(types::TYPE_COUNT - 1);
  for (const types::field_type &t : types::FIELD_TYPES)
    if (!types::is_field(t)) text += " without " + std::to_string(t.code);
  return text + ")";
}

std::string field_label(const RFC_TYPE_ELEMENT &e, unsigned int index) {
  std::string label = "field " + std::to_string(index + 1);
  if (e.name != nullptr && *e.name) label += " (" + std::string(e.name) + ")";
  return label;
}

// The offset install gives a field: its own, or for 0 the running position
// aligned for its type.
std::uint64_t placed_offset(const RFC_TYPE_ELEMENT &e, std::uint64_t position) {
  if (e.offset != 0) return e.offset;
  const types::field_type *t = types::field_of_code(e.type);
  return t ? types::aligned(*t, position) : position;
}

// Whether installing these elements would give exactly the installed
// structure s: callers install the same description before every call.
bool installed_as(const Structure &s, const RFC_TYPE_ELEMENT *elements, unsigned int entries) {
  if (s.fields.size() != entries) return false;
  std::uint64_t position = 0;
  for (unsigned int i = 0; i < entries; ++i) {
    const RFC_TYPE_ELEMENT &e = elements[i];
    const StructureField &f = s.fields[i];
    std::uint64_t offset = placed_offset(e, position);
    if (f.type != e.type || f.length != e.length || f.decimals != e.decimals || f.offset != offset ||
        std::strcmp(f.name.c_str(), e.name ? e.name : "") != 0)
      return false;
    position = offset + e.length;
  }
  return true;
}

// The structure that the elements describe, each field placed; RFC_OK, or
// the refusal that names the field and why.
RFC_RC describe(const char *name, const RFC_TYPE_ELEMENT *elements, unsigned int entries, Structure &s) {
  s.name = name;
  s.fields.reserve(entries);
  std::uint64_t position = 0, end = 0;
  for (unsigned int i = 0; i < entries; ++i) {
    const RFC_TYPE_ELEMENT &e = elements[i];
    if (!types::field_of_code(e.type))
      return refuse(field_label(e, i) + " of structure " + s.name + " has type code " + std::to_string(e.type) +
                    (e.type == TYPTABH ? ", a table, which cannot be a structure field" : ", " + no_field_type()));
    StructureField f;
    f.name = e.name ? e.name : "";
    f.type = e.type;
    f.length = e.length;
    f.decimals = e.decimals;
    std::uint64_t offset = placed_offset(e, position);
    std::uint64_t field_end = offset + e.length;
    if (field_end > UINT32_MAX)
      return refuse(field_label(e, i) + " of structure " + s.name + " ends at byte " + std::to_string(field_end) +
                    ", beyond the largest record length");
    f.offset = static_cast<unsigned int>(offset);
    position = field_end;
    if (field_end > end) end = field_end;
    s.fields.push_back(std::move(f));
  }
  s.length = static_cast<unsigned int>(end);
  std::uint64_t record = types::record_length(end, s.fields.size());
  if (record > UINT32_MAX) return refuse("structure " + s.name + " is longer than the largest record length");
  s.record_length = static_cast<unsigned int>(record);
  return RFC_OK;
}

// Registers s under its name: a new handle, or the handle of the structure
// of that name, which it replaces.
RFC_RC store(StructureRegistry &r, Structure s, RFC_TYPEHANDLE *type_handle) {
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.by_name.find(s.name);
  std::size_t index;
  if (it != r.by_name.end()) {
    // Same name: the new description replaces the old under the same handle.
    index = it->second;
  } else {
    if (r.structures.size() >= UINT32_MAX - RFC_TYPE_HANDLE_BASE) {
      fail(types::failure::out_of_memory, "RfcInstallStructure failed", "RfcInstallStructure: too many structures");
      return RFC_MEMORY_INSUFFICIENT;
    }
    index = r.structures.size();
    auto named = r.by_name.emplace(s.name, index).first;
    try {
      r.structures.emplace_back();
    } catch (...) {
      r.by_name.erase(named);
      throw;
    }
  }
  s.handle = RFC_TYPE_HANDLE_BASE + static_cast<RFC_TYPEHANDLE>(index);
  r.structures[index] = std::move(s);
  *type_handle = r.structures[index].handle;
  return RFC_OK;
}

RFC_RC install(const char *name, const RFC_TYPE_ELEMENT *elements, unsigned int entries, RFC_TYPEHANDLE *type_handle) {
  if (name == nullptr) return refuse("no structure name");
  if (type_handle == nullptr) return refuse("no place for the type handle of structure " + std::string(name));
  if (elements == nullptr)
    return refuse("no field descriptions for structure " + std::string(name) + " (" + std::to_string(entries) +
                  " fields announced)");

  StructureRegistry &r = structures_registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.by_name.find(name);
    if (it != r.by_name.end() && installed_as(r.structures[it->second], elements, entries)) {
      *type_handle = r.structures[it->second].handle;
      return RFC_OK;
    }
  }

  Structure s;
  RFC_RC described = describe(name, elements, entries, s);
  if (described != RFC_OK) return described;
  return store(r, std::move(s), type_handle);
}

}  // namespace

bool find_structure(RFC_TYPEHANDLE handle, Structure &out) {
  StructureRegistry &r = structures_registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (handle >= RFC_TYPE_HANDLE_BASE && handle - RFC_TYPE_HANDLE_BASE < r.structures.size()) {
      out = r.structures[handle - RFC_TYPE_HANDLE_BASE];
      return true;
    }
  }
  if (handle < RFC_TYPE_HANDLE_BASE)
    fail(
        types::failure::invalid_handle, "no structure",
        "type " + std::to_string(handle) + " is the plain type " + type_name(handle) + ", not an installed structure");
  else
    fail(types::failure::invalid_handle, "no structure",
                   "type handle " + std::to_string(handle) + " belongs to no installed structure");
  return false;
}

}  // namespace rfclib

// Nothing is registered when anything throws (only allocations can).
extern "C" RFC_RC RfcInstallStructure(const char *name, RFC_TYPE_ELEMENT *elements, unsigned int entries,
                                      RFC_TYPEHANDLE *type_handle) {
  return rfclib::guarded("RfcInstallStructure", [&] { return rfclib::install(name, elements, entries, type_handle); });
}
