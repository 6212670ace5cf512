// Interface descriptions: what a descriptor says about a module, kept in
// process memory so that every request and connection to the same system can
// build its descriptors without asking the remote system again.
#include <list>
#include <mutex>

#include "module/definition.h"
#include "objects/objects.h"

// Copies names and numbers out of the descriptor's interface table, so the description stays valid
// after both the table and the descriptor are freed. The table ends at the entry whose name is
// null.
meta_ptr tolvex_meta_from_fce(cal_fce *fce) {
  cal_iinfo *info = __cal_fce_getinterface(fce, nullptr, CAL_KIND_ANY);
  if (info == nullptr) return nullptr;
  auto meta = std::make_shared<meta_function>();
  meta->name = cal_fce_name(fce);
  meta->release = cal_fce_release(fce);
  meta->unicode = cal_fce_unicode(fce);
  for (cal_iinfo *i = info; i->name != nullptr; ++i) {
    meta_param p{i->name, i->kind, i->optional, {}};
    for (int k = 0; k < i->item_count; ++k) {
      const cal_typeinfo &t = i->typeinfo[k];
      p.items.push_back({t.name, t.letter, t.length, t.decimals, t.offset});
    }
    meta->params.push_back(std::move(p));
  }
  __cal_fce_freeinterface(info);
  return meta;
}

// Runs the definition through a temporary descriptor, so that defined and discovered interfaces
// are read by the same code. The descriptor is freed whether or not reading it back worked.
meta_ptr tolvex_meta_from_definition(const char *name, size_t length, HashTable *definition) {
  if (length == 0 || length > CAL_NAME_LEN) {
    tolvex_throw(types::failure::invalid_argument, "A function module name has 1 to 30 characters");
    return nullptr;
  }
  cal_fce *fce = __cal_fce_new(name);
  if (fce == nullptr) {
    tolvex_throw(types::failure::out_of_memory, std::string(name) + ": out of memory");
    return nullptr;
  }
  tolvex_define_parameters(fce, definition);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  meta_ptr meta = tolvex_meta_from_fce(fce);
  __cal_fce_free(fce);
  if (meta == nullptr) tolvex_throw(types::failure::invalid_argument, std::string(name) + ": " + __cal_get_message());
  return meta;
}

cal_fce *tolvex_fce_from_meta(const meta_function &meta) {
  cal_fce *fce = __cal_fce_new(meta.name.c_str());
  if (fce == nullptr) return nullptr;
  cal_fce_set_release(fce, meta.release.c_str());
  cal_fce_set_unicode(fce, meta.unicode);
  for (const meta_param &p : meta.params) {
    // Each item is added by a call of its own under the parameter's name: a parameter with three
    // items takes three calls. The offset is put back to -1 before the return code is checked, so
    // it never carries over to the next item.
    for (const meta_item &item : p.items) {
      // Offsets as described: a discovered record keeps the remote system's layout.
      cal_fce_next_offset(fce, item.offset);
      int rc = __cal_fce_interface(fce, p.kind, p.name.c_str(), item.name.c_str(), item.letter, item.length,
                                   item.decimals);
      cal_fce_next_offset(fce, -1);
      if (rc != 0) {
        __cal_fce_free(fce);
        return nullptr;
      }
    }
    if (!p.items.empty()) __cal_fce_optional(fce, p.kind, p.name.c_str(), p.optional);
  }
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  return fce;
}

namespace {

// The list holds the entries and the index points into it. List iterators survive splicing and the
// removal of other nodes, so moving an entry to the front needs no index update. The mutex guards
// both, which must hold the same keys.
struct Cache {
  std::mutex mutex;
  std::list<std::pair<std::string, meta_ptr>> order;  // most recently used first
  std::unordered_map<std::string, std::list<std::pair<std::string, meta_ptr>>::iterator> index;
};

Cache &cache() {
  static Cache c;
  return c;
}

}  // namespace

meta_ptr tolvex_cache_find(const std::string &key) {
  Cache &c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.index.find(key);
  if (it == c.index.end()) return nullptr;
  // A lookup changes the order too, so it needs the full lock. The returned shared_ptr keeps the
  // description alive even if the entry is evicted right afterwards.
  c.order.splice(c.order.begin(), c.order, it->second);
  return it->second->second;
}

void tolvex_cache_store(const std::string &key, meta_ptr meta) {
  // tolvex.cached_interfaces: a module that falls out is discovered again on
  // its next use; 0 keeps none.
  std::size_t capacity = static_cast<std::size_t>(TOLVEX_G(cached_interfaces) > 0 ? TOLVEX_G(cached_interfaces) : 0);
  if (capacity == 0) return;
  Cache &c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.index.find(key);
  if (it != c.index.end()) {
    it->second->second = std::move(meta);
    c.order.splice(c.order.begin(), c.order, it->second);
    return;
  }
  c.order.emplace_front(key, std::move(meta));
  c.index[key] = c.order.begin();
  // With a capacity of 2, storing A, B and C leaves C, B and drops A. It is a loop because the
  // capacity may be smaller than when the entries came in. The index entry goes first, since its
  // key is read from the list node.
  while (c.order.size() > capacity) {
    c.index.erase(c.order.back().first);
    c.order.pop_back();
  }
}

void tolvex_cache_clear() {
  Cache &c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.index.clear();
  c.order.clear();
}

size_t tolvex_cache_size() {
  Cache &c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.order.size();
}
