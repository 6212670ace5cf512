// The one way the layer finds a record by its name: a hash of the names of a
// list's records (interfaces of a descriptor, items of an interface), kept
// beside the list and brought up to date at the one place that links a
// record into it. Records that share a name are met in the order in which
// they were linked, so "the first of that name (that fits)" is answered here
// as a walk of the list would answer it.
#ifndef TOLVEX_CAL_INDEX_H
#define TOLVEX_CAL_INDEX_H

#include <cstddef>
#include <cstring>

#include "cal/cal.h"
#include "cal/owner.h"

namespace cal {

inline unsigned name_hash(const char *name) {
  unsigned h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

// T has a NUL-terminated name and a next link.
template <class T>
class name_index {
 public:
  // Room for count records of the list that starts at first (the ones
  // there and those about to be linked): the only step that allocates, so
  // it comes before the list changes. Throws std::bad_alloc and leaves the
  // index as it was when there is no memory.
  void make_room(T *first, std::size_t count) {
    if (2 * count <= slots_.size()) return;
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    vector<T *> fresh(size, nullptr);
    slots_.swap(fresh);
    for (T *record = first; record; record = record->next) place(record);
  }

  // Indexes a record just linked at the end of its list, after make_room.
  // false when the list has a record of that name already.
  bool add(T *record) { return place(record); }

  // The first record of that name that accept takes, or nullptr.
  template <class Accept>
  T *find(const char *name, Accept accept) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = name_hash(name) & mask; slots_[i]; i = (i + 1) & mask)
      if (std::strcmp(slots_[i]->name, name) == 0 && accept(slots_[i])) return slots_[i];
    return nullptr;
  }
  T *find(const char *name) const {
    return find(name, [](const T *) { return true; });
  }

  bool empty() const { return slots_.empty(); }

 private:
  bool place(T *record) {
    const std::size_t mask = slots_.size() - 1;
    bool first_of_name = true;
    std::size_t i = name_hash(record->name) & mask;
    for (; slots_[i]; i = (i + 1) & mask)
      if (std::strcmp(slots_[i]->name, record->name) == 0) first_of_name = false;
    slots_[i] = record;
    return first_of_name;
  }

  vector<T *> slots_;  // at most half full, so that every probe ends
};

// A descriptor's interfaces by name, and the end of their list.
class iface_index {
 public:
  // The first interface of that name whose kind is kind or, unless exact,
  // 0: the lookup rule of every operation that names an interface.
  cal_iface *find(const char *name, int kind, bool exact) const {
    return names_.find(name, [=](const cal_iface *i) { return i->kind == kind || (!exact && i->kind == 0); });
  }
  // Room for one interface more (throws std::bad_alloc, nothing changed).
  void make_room(cal_fce *fce) { names_.make_room(fce->ifaces, count_ + 1); }
  // Links the interface at the end of the descriptor's list.
  void link(cal_fce *fce, cal_iface *iface) {
    *(last_ ? &last_->next : &fce->ifaces) = iface;
    last_ = iface;
    ++count_;
    names_.add(iface);
  }

 private:
  name_index<cal_iface> names_;
  cal_iface *last_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace cal

#endif
