#include "rfclib/itab.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "rfclib/errors.h"

namespace rfclib {
namespace {

// Blocks start small so that the many small tables of a call cost little, and
// double up to a cap so that a big table wastes at most one partly used block.
constexpr std::size_t FIRST_BLOCK_BYTES = 4096;
constexpr std::size_t MAX_BLOCK_BYTES = 1u << 20;
// ItFill reports an unsigned int.
constexpr std::size_t MAX_ROWS = UINT_MAX;
// Blocks from this size on are mapped on their own, aligned for huge pages
// where the system offers them: fewer faults when the rows first arrive.
constexpr std::size_t HUGE_PAGE = 2u << 20;
// The largest block that rows written in place (itab_append_filled) grow to.
constexpr std::size_t GROWN_BLOCK_BYTES = 64u << 20;

// A zero-filled block of rows.
class Block {
 public:
  Block() = default;
  explicit Block(std::size_t bytes) {
    if (bytes >= HUGE_PAGE) {
      std::size_t length = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE + HUGE_PAGE;
      void *base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (base == MAP_FAILED) return;
      // Keep the aligned part only; the ends go back at once.
      auto start = reinterpret_cast<std::uintptr_t>(base);
      std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
      std::size_t used = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
      if (aligned > start) ::munmap(base, aligned - start);
      std::uintptr_t end = start + length;
      if (end > aligned + used) ::munmap(reinterpret_cast<void *>(aligned + used), end - (aligned + used));
#ifdef MADV_HUGEPAGE
      ::madvise(reinterpret_cast<void *>(aligned), used, MADV_HUGEPAGE);
#endif
      data_ = reinterpret_cast<char *>(aligned);
      mapped_ = used;
    } else {
      data_ = static_cast<char *>(std::calloc(1, bytes ? bytes : 1));
    }
  }
  Block(Block &&o) noexcept : data_(o.data_), mapped_(o.mapped_) { o.data_ = nullptr; }
  Block &operator=(Block &&o) noexcept {
    std::swap(data_, o.data_);
    std::swap(mapped_, o.mapped_);
    return *this;
  }
  Block(const Block &) = delete;
  ~Block() {
    if (!data_) return;
    if (mapped_) ::munmap(data_, mapped_);
    else std::free(data_);
  }
  char *get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  char *data_ = nullptr;
  std::size_t mapped_ = 0;
};

struct Table {
  ITAB_H handle = 0;
  std::string name;
  std::size_t leng = 0;
  std::size_t occurs = 0;  // the creator's row-count hint, for the first block
  std::mutex mutex;

  // Rows that were only ever appended lie in runs, back to back, and are
  // found by their run: no pointer per row. The first insert or delete
  // gives every row a pointer (indexed), in row order; emptying the table
  // goes back to runs.
  struct Run {
    std::size_t first;  // row index (from 0) of the run's first row
    char *data;
  };
  bool indexed = false;
  std::vector<Run> runs;   // while not indexed
  std::size_t count = 0;   // rows, while not indexed
  mutable std::size_t last_run = 0;  // where the last lookup ended
  std::vector<char *> rows;  // while indexed: row i+1 is at rows[i]
  std::vector<Block> blocks;
  std::vector<char *> free_slots;  // slots of deleted rows, zero-filled on reuse
  char *bump = nullptr;            // the next never-used slot of the last block
  std::size_t bump_left = 0;       // never-used slots from bump on

  std::string describe() const {
    return name.empty() ? "table with handle " + std::to_string(handle) : "table " + name;
  }

  std::size_t size() const { return indexed ? rows.size() : count; }

  // The address of row i (from 0); i < size().
  char *row(std::size_t i) const {
    if (indexed) return rows[i];
    std::size_t r = last_run < runs.size() ? last_run : 0;
    // Reads mostly go forward: the run of the last lookup or the next one.
    if (!(runs[r].first <= i && (r + 1 == runs.size() || i < runs[r + 1].first))) {
      if (r + 1 < runs.size() && runs[r + 1].first <= i && (r + 2 == runs.size() || i < runs[r + 2].first)) {
        ++r;
      } else {
        auto it = std::upper_bound(runs.begin(), runs.end(), i, [](std::size_t v, const Run &run) { return v < run.first; });
        r = static_cast<std::size_t>(it - runs.begin()) - 1;
      }
    }
    last_run = r;
    return runs[r].data + (i - runs[r].first) * leng;
  }

  // Room to record `more` new rows without throwing afterwards. Throws
  // bad_alloc with nothing changed.
  void reserve_rows(std::size_t more) {
    if (indexed) {
      std::size_t need = rows.size() + more;
      if (need <= rows.capacity()) return;
      rows.reserve(std::max({need, rows.capacity() * 2, std::size_t{16}}));
    } else if (runs.size() + 2 > runs.capacity()) {
      runs.reserve(std::max<std::size_t>(8, runs.capacity() * 2));
    }
  }

  // Records n new last rows lying back to back at p. Call reserve_rows(n) first.
  void push_rows(char *p, std::size_t n) {
    if (n == 0) return;
    if (indexed) {
      for (std::size_t i = 0; i < n; ++i) rows.push_back(p + i * leng);
      return;
    }
    if (runs.empty() || runs.back().data + (count - runs.back().first) * leng != p) runs.push_back(Run{count, p});
    count += n;
  }

  // Gives every row its pointer, for inserts and deletes. Throws bad_alloc
  // with nothing changed.
  void make_indexed() {
    if (indexed) return;
    std::vector<char *> all;
    all.reserve(std::max<std::size_t>(count + 1, 16));
    for (std::size_t r = 0; r < runs.size(); ++r) {
      std::size_t end = r + 1 < runs.size() ? runs[r + 1].first : count;
      for (std::size_t i = runs[r].first; i < end; ++i) all.push_back(runs[r].data + (i - runs[r].first) * leng);
    }
    rows.swap(all);
    std::vector<Run>().swap(runs);
    count = 0;
    indexed = true;
  }

  // Rows per new block: growing with the number of blocks, at least `at_least`.
  std::size_t next_block_rows(std::size_t at_least) const {
    std::size_t shift = std::min<std::size_t>(blocks.size(), 8);
    std::size_t bytes = std::min(MAX_BLOCK_BYTES, FIRST_BLOCK_BYTES << shift);
    std::size_t n = std::max<std::size_t>(1, bytes / leng);
    if (blocks.empty() && occurs > n) n = std::min(occurs, std::max<std::size_t>(1, MAX_BLOCK_BYTES / leng));
    return std::max(n, at_least);
  }

  // A zero-filled block of n slots; throws bad_alloc.
  Block new_block(std::size_t n) {
    if (n > SIZE_MAX / leng) throw std::bad_alloc();
    if (blocks.size() == blocks.capacity()) blocks.reserve(blocks.empty() ? 8 : blocks.size() * 2);
    Block b(n * leng);
    if (!b) throw std::bad_alloc();
    return b;
  }

  // Adds a zero-filled block of n slots as the bump area. Throws bad_alloc;
  // on a throw nothing has changed.
  void add_block(std::size_t n) {
    Block b = new_block(n);
    bump = b.get();
    bump_left = n;
    blocks.push_back(std::move(b));
  }

  // A zero-filled slot for one new row. Call reserve_rows(1) first.
  char *take_slot() {
    if (!free_slots.empty()) {
      char *p = free_slots.back();
      free_slots.pop_back();
      std::memset(p, 0, leng);
      return p;
    }
    if (bump_left == 0) add_block(next_block_rows(1));
    char *p = bump;
    bump += leng;
    --bump_left;
    return p;
  }

  void clear() {
    // Give the memory back: swap, since clear() keeps the capacity.
    std::vector<char *>().swap(rows);
    std::vector<Run>().swap(runs);
    std::vector<char *>().swap(free_slots);
    std::vector<Block>().swap(blocks);
    count = 0;
    last_run = 0;
    indexed = false;
    bump = nullptr;
    bump_left = 0;
  }

  std::size_t memory_bytes() const {
    std::size_t total = rows.capacity() * sizeof(char *) + runs.capacity() * sizeof(Run) +
                        free_slots.capacity() * sizeof(char *) + blocks.capacity() * sizeof(Block) + sizeof(Table) +
                        name.capacity();
    // Block sizes are not kept; every slot ever handed out is in a row, on the
    // free list or still in the bump area.
    total += (size() + free_slots.size() + bump_left) * leng;
    return total;
  }

  // Calls visit(data, n) for each run of rows back to back, in row order.
  template <class F>
  bool each_run(F &&visit) const {
    if (!indexed) {
      for (std::size_t r = 0; r < runs.size(); ++r) {
        std::size_t end = r + 1 < runs.size() ? runs[r + 1].first : count;
        if (!visit(runs[r].data, end - runs[r].first)) return false;
      }
      return true;
    }
    for (std::size_t i = 0; i < rows.size();) {
      std::size_t j = i + 1;
      while (j < rows.size() && rows[j] == rows[j - 1] + leng) ++j;
      if (!visit(rows[i], j - i)) return false;
      i = j;
    }
    return true;
  }

  // Appends count rows from data. All or nothing; throws bad_alloc.
  void append(const char *data, std::size_t n) {
    if (n == 0) return;
    reserve_rows(n);
    std::size_t from_free = std::min(free_slots.size(), n);
    std::size_t need = n - from_free;
    std::size_t from_bump = std::min(bump_left, need);
    std::size_t rest = need - from_bump;
    // Allocate before copying anything so that a failure changes nothing.
    Block fresh;
    std::size_t fresh_rows = 0;
    if (rest > 0) {
      fresh_rows = next_block_rows(rest);
      fresh = new_block(fresh_rows);
    }
    for (std::size_t i = 0; i < from_free; ++i) {
      char *p = free_slots.back();
      free_slots.pop_back();
      std::memcpy(p, data, leng);
      data += leng;
      push_rows(p, 1);  // free slots exist only once indexed
    }
    auto run = [&](char *dst, std::size_t k) {
      std::memcpy(dst, data, k * leng);
      data += k * leng;
      push_rows(dst, k);
    };
    if (from_bump > 0) {
      run(bump, from_bump);
      bump += from_bump * leng;
      bump_left -= from_bump;
    }
    if (rest > 0) {
      char *p = fresh.get();
      blocks.push_back(std::move(fresh));
      run(p, rest);
      bump = p + rest * leng;
      bump_left = fresh_rows - rest;
    }
  }
};

struct Registry {
  std::shared_mutex mutex;
  std::unordered_map<ITAB_H, std::shared_ptr<Table>> tables;
  ITAB_H next = 1;
};

// Never destroyed: a table may be used from a module's shutdown after static
// destructors have run.
Registry &registry() {
  static Registry *r = new Registry;
  return *r;
}

std::shared_ptr<Table> find_table(ITAB_H itab, const char *operation) {
  Registry &r = registry();
  {
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    auto it = r.tables.find(itab);
    if (it != r.tables.end()) return it->second;
  }
  fail(types::failure::invalid_handle, std::string(operation) + " failed",
                 std::string(operation) + ": internal table handle " + std::to_string(itab) +
                     " is not open (never created, or deleted)");
  return nullptr;
}

// Runs work(table) with the table locked, for the operations on one row that
// every row of a script passes through. The registry stays locked for
// reading meanwhile, so the table cannot be deleted and no reference to it
// is counted. work must not call any It* function.
template <class R, class F>
R in_table(ITAB_H itab, const char *operation, R failure, F &&work) {
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> lock(r.mutex);
  auto it = r.tables.find(itab);
  if (it == r.tables.end()) {
    lock.unlock();
    find_table(itab, operation);  // sets the last error
    return failure;
  }
  Table &t = *it->second;
  std::lock_guard<std::mutex> table_lock(t.mutex);
  return work(t);
}

void memory_error(const char *operation, const Table *t) {
  fail(types::failure::out_of_memory, std::string(operation) + " failed",
                 std::string(operation) + ": out of memory" + (t ? " for " + t->describe() : std::string()));
}

// Says why a row number is outside 1 .. rows + extra.
[[gnu::noinline, gnu::cold]] bool row_error(const Table &t, unsigned int line, std::size_t extra,
                                            const char *operation) {
  std::string range =
      t.size() + extra == 0 ? "no row number is valid" : "valid are 1 to " + std::to_string(t.size() + extra);
  fail(types::failure::invalid_argument, std::string(operation) + " failed",
                 std::string(operation) + ": row " + std::to_string(line) + " is outside " + t.describe() + " with " +
                     std::to_string(t.size()) + " rows (" + range + ")");
  return false;
}

// Checks a row number against 1 .. rows + extra (extra 1 for an insert); the
// check comes with every row, the message only with a failure.
inline bool row_ok(const Table &t, unsigned int line, std::size_t extra, const char *operation) {
  return (line >= 1 && line <= t.size() + extra) || row_error(t, line, extra, operation);
}

[[gnu::noinline, gnu::cold]] bool room_error(const Table &t, const char *operation) {
  fail(
      types::failure::invalid_argument, std::string(operation) + " failed",
      std::string(operation) + ": " + t.describe() + " cannot hold more than " + std::to_string(MAX_ROWS) + " rows");
  return false;
}

inline bool room_for(const Table &t, std::size_t count, const char *operation) {
  return count <= MAX_ROWS - t.size() || room_error(t, operation);
}

}  // namespace

static bool itab_append_rows_unguarded(ITAB_H itab, const char *rows, std::size_t count) {
  auto t = find_table(itab, "itab_append_rows");
  if (!t) return false;
  std::lock_guard<std::mutex> lock(t->mutex);
  if (count > 0 && rows == nullptr) {
    fail(types::failure::invalid_argument, "itab_append_rows failed",
                   "itab_append_rows: no row data for " + std::to_string(count) + " rows of " + t->describe());
    return false;
  }
  if (!room_for(*t, count, "itab_append_rows")) return false;
  try {
    t->append(rows, count);
  } catch (const std::bad_alloc &) {
    memory_error("itab_append_rows", t.get());
    return false;
  }
  return true;
}

static bool itab_append_filled_unguarded(ITAB_H itab, std::size_t count,
                                         const std::function<bool(char *, std::size_t)> &fill) {
  auto t = find_table(itab, "itab_append_filled");
  if (!t) return false;
  std::lock_guard<std::mutex> lock(t->mutex);
  if (!room_for(*t, count, "itab_append_filled")) return false;
  if (count == 0) return true;
  Table &tab = *t;
  try {
    tab.reserve_rows(count);
    // One run for all rows: the rest of the last block, or a new block. Rows
    // that arrive in steps get blocks that grow with the table, so that they
    // lie in few runs and big blocks get huge pages; a block's pages are
    // only touched as rows are written into them.
    bool fresh = tab.bump_left < count;
    Block block;
    char *dst = tab.bump;
    std::size_t block_rows = count;
    if (fresh) {
      block_rows = std::max(count, std::min(tab.size(), std::max<std::size_t>(1, GROWN_BLOCK_BYTES / tab.leng)));
      block = tab.new_block(block_rows);
      dst = block.get();
    }
    if (!fill(dst, count)) {
      if (!fresh) std::memset(dst, 0, count * tab.leng);  // the slots go back unused and clean
      return false;
    }
    if (fresh) {
      tab.blocks.push_back(std::move(block));
      // What is left of the new block takes the next rows; a block made for
      // these rows alone leaves the rest of the last one usable.
      if (block_rows > count) {
        tab.bump = dst + count * tab.leng;
        tab.bump_left = block_rows - count;
      }
    } else {
      tab.bump += count * tab.leng;
      tab.bump_left -= count;
    }
    tab.push_rows(dst, count);
  } catch (const std::bad_alloc &) {
    memory_error("itab_append_filled", t.get());
    return false;
  }
  return true;
}

static bool itab_copy_rows_unguarded(ITAB_H itab, std::string &out) {
  auto t = find_table(itab, "itab_copy_rows");
  if (!t) return false;
  std::lock_guard<std::mutex> lock(t->mutex);
  try {
    out.reserve(out.size() + t->size() * t->leng);
    const std::size_t leng = t->leng;
    t->each_run([&](const char *data, std::size_t n) {
      out.append(data, n * leng);
      return true;
    });
  } catch (const std::exception &) {
    memory_error("itab_copy_rows", t.get());
    return false;
  }
  return true;
}

static bool itab_shape_unguarded(ITAB_H itab, unsigned int &leng, unsigned int &rows) {
  auto t = find_table(itab, "itab_shape");
  if (!t) return false;
  std::lock_guard<std::mutex> lock(t->mutex);
  leng = static_cast<unsigned int>(t->leng);
  rows = static_cast<unsigned int>(t->size());
  return true;
}

static std::size_t itab_memory_bytes_unguarded(ITAB_H itab) {
  auto t = find_table(itab, "itab_memory_bytes");
  if (!t) return 0;
  std::lock_guard<std::mutex> lock(t->mutex);
  return t->memory_bytes();
}

bool itab_append_rows(ITAB_H itab, const char *rows, std::size_t count) {
  return guarded("itab_append_rows", false, [&]() { return itab_append_rows_unguarded(itab, rows, count); });
}

bool itab_append_filled(ITAB_H itab, std::size_t count, const std::function<bool(char *, std::size_t)> &fill) {
  return guarded("itab_append_filled", false, [&]() { return itab_append_filled_unguarded(itab, count, fill); });
}

bool itab_copy_rows(ITAB_H itab, std::string &out) {
  return guarded("itab_copy_rows", false, [&]() { return itab_copy_rows_unguarded(itab, out); });
}

bool itab_shape(ITAB_H itab, unsigned int &leng, unsigned int &rows) {
  return guarded("itab_shape", false, [&]() { return itab_shape_unguarded(itab, leng, rows); });
}

std::size_t itab_memory_bytes(ITAB_H itab) {
  return guarded("itab_memory_bytes", std::size_t{0}, [&]() { return itab_memory_bytes_unguarded(itab); });
}

}  // namespace rfclib

using namespace rfclib;

extern "C" ITAB_H ItCreate(const char *name, unsigned int leng, unsigned int occurs, unsigned int /*memory*/) {
  return guarded("ItCreate", ITAB_NULL, [&]() -> ITAB_H {
    std::string table_name = name ? name : "";
    if (leng == 0) {
      fail(types::failure::invalid_argument, "ItCreate failed",
                     "ItCreate: row length 0 for table " + (table_name.empty() ? "(unnamed)" : table_name) +
                         "; a row needs at least one byte");
      return ITAB_NULL;
    }
    auto t = std::make_shared<Table>();
    t->name = std::move(table_name);
    t->leng = leng;
    t->occurs = occurs;
    Registry &r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    // Handles count up and are not reused soon, so a deleted table's handle
    // stays invalid instead of reaching some newer table.
    while (r.next == ITAB_NULL || r.tables.count(r.next)) ++r.next;
    t->handle = r.next++;
    r.tables.emplace(t->handle, t);
    return t->handle;
  });
}

extern "C" int ItDelete(ITAB_H itab) {
  return guarded("ItDelete", 1, [&]() -> int {
    std::shared_ptr<Table> t;
    {
      Registry &r = registry();
      std::unique_lock<std::shared_mutex> lock(r.mutex);
      auto it = r.tables.find(itab);
      if (it != r.tables.end()) {
        t = std::move(it->second);
        r.tables.erase(it);
      }
    }
    if (!t) {
      find_table(itab, "ItDelete");  // sets the last error
      return 1;
    }
    // The rows go when the last user lets go of the table, normally right here.
    return 0;
  });
}

extern "C" void *ItGetLine(ITAB_H itab, unsigned int line) {
  return guarded("ItGetLine", static_cast<void *>(nullptr), [&]() -> void * {
    return in_table(itab, "ItGetLine", static_cast<void *>(nullptr), [&](Table &t) -> void * {
      if (!row_ok(t, line, 0, "ItGetLine")) return nullptr;
      return t.row(line - 1);
    });
  });
}

extern "C" void *ItAppLine(ITAB_H itab) {
  return guarded("ItAppLine", static_cast<void *>(nullptr), [&]() -> void * {
    return in_table(itab, "ItAppLine", static_cast<void *>(nullptr), [&](Table &t) -> void * {
      if (!room_for(t, 1, "ItAppLine")) return nullptr;
      try {
        t.reserve_rows(1);
        char *p = t.take_slot();
        t.push_rows(p, 1);  // cannot throw: reserved
        return p;
      } catch (const std::bad_alloc &) {
        memory_error("ItAppLine", &t);
        return nullptr;
      }
    });
  });
}

extern "C" void *ItInsLine(ITAB_H itab, unsigned int line) {
  return guarded("ItInsLine", static_cast<void *>(nullptr), [&]() -> void * {
    auto t = find_table(itab, "ItInsLine");
    if (!t) return nullptr;
    std::lock_guard<std::mutex> lock(t->mutex);
    if (!row_ok(*t, line, 1, "ItInsLine") || !room_for(*t, 1, "ItInsLine")) return nullptr;
    try {
      t->make_indexed();
      t->reserve_rows(1);
      char *p = t->take_slot();
      t->rows.insert(t->rows.begin() + (line - 1), p);  // cannot throw: reserved
      return p;
    } catch (const std::bad_alloc &) {
      memory_error("ItInsLine", t.get());
      return nullptr;
    }
  });
}

extern "C" int ItPutLine(ITAB_H itab, unsigned int line, const void *data) {
  return guarded("ItPutLine", 1, [&]() -> int {
    auto t = find_table(itab, "ItPutLine");
    if (!t) return 1;
    std::lock_guard<std::mutex> lock(t->mutex);
    if (!row_ok(*t, line, 0, "ItPutLine")) return 1;
    if (data == nullptr) {
      fail(types::failure::invalid_argument, "ItPutLine failed",
                     "ItPutLine: no data for row " + std::to_string(line) + " of " + t->describe());
      return 1;
    }
    std::memmove(t->row(line - 1), data, t->leng);
    return 0;
  });
}

extern "C" int ItDelLine(ITAB_H itab, unsigned int line) {
  return guarded("ItDelLine", 1, [&]() -> int {
    auto t = find_table(itab, "ItDelLine");
    if (!t) return 1;
    std::lock_guard<std::mutex> lock(t->mutex);
    if (!row_ok(*t, line, 0, "ItDelLine")) return 1;
    if (t->size() == 1) {
      t->clear();  // the last row: give all memory back
      return 0;
    }
    try {
      t->make_indexed();
      if (t->free_slots.size() == t->free_slots.capacity())
        t->free_slots.reserve(std::max<std::size_t>(16, t->free_slots.capacity() * 2));
    } catch (const std::bad_alloc &) {
      memory_error("ItDelLine", t.get());
      return 1;
    }
    char *p = t->rows[line - 1];
    t->rows.erase(t->rows.begin() + (line - 1));
    t->free_slots.push_back(p);
    return 0;
  });
}

extern "C" unsigned int ItFill(ITAB_H itab) {
  return guarded("ItFill", 0u, [&]() -> unsigned int {
    return in_table(itab, "ItFill", 0u, [](Table &t) { return static_cast<unsigned int>(t.size()); });
  });
}

extern "C" int ItFree(ITAB_H itab) {
  return guarded("ItFree", 1, [&]() -> int {
    auto t = find_table(itab, "ItFree");
    if (!t) return 1;
    std::lock_guard<std::mutex> lock(t->mutex);
    t->clear();
    return 0;
  });
}

extern "C" unsigned int ItLeng(ITAB_H itab) {
  return guarded("ItLeng", 0u, [&]() -> unsigned int {
    auto t = find_table(itab, "ItLeng");
    if (!t) return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    return static_cast<unsigned int>(t->leng);
  });
}
