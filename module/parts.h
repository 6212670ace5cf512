// Parts of the module that sit in layers above it (the object API) join the
// module's life without the module naming them: each part registers itself
// from a static initializer of its own file, which runs when the module is
// loaded, before PHP starts it.
#ifndef TOLVEX_MODULE_PARTS_H
#define TOLVEX_MODULE_PARTS_H

struct tolvex_part {
  void (*startup)();   // at MINIT, after the module's functions and constants
  void (*shutdown)();  // at MSHUTDOWN, before the module's own
  void (*info)();      // rows of the module's second information table
};

// Keeps part (static storage) for the module's life; returns true, so a part
// can register as the initializer of a constant.
bool tolvex_register_part(const tolvex_part *part);

#endif
