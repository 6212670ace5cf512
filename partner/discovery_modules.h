// The four function modules through which clients discover interfaces:
// RFC_SYSTEM_INFO, RFC_GET_FUNCTION_INTERFACE_P,
// RFC_GET_STRUCTURE_DEFINITION_P and RFC_GET_UNICODE_STRUCTURE. They answer
// from the repository, in the row layouts that a client of the partner's
// profile builds (widths and columns depend on the release it reports).
#ifndef TOLVEX_PARTNER_DISCOVERY_MODULES_H
#define TOLVEX_PARTNER_DISCOVERY_MODULES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "partner/config.h"
#include "partner/repository.h"

namespace partner {

struct ModuleContext;

// The interfaces of the four modules for one profile. Parameters point at
// the structures held here, so the object is moved, never copied.
class DiscoveryInterfaces {
 public:
  DiscoveryInterfaces() = default;
  explicit DiscoveryInterfaces(const Profile &profile);
  DiscoveryInterfaces(DiscoveryInterfaces &&) = default;
  DiscoveryInterfaces &operator=(DiscoveryInterfaces &&) = default;
  DiscoveryInterfaces(const DiscoveryInterfaces &) = delete;
  DiscoveryInterfaces &operator=(const DiscoveryInterfaces &) = delete;

  const FunctionDef *function(const std::string &name) const;

 private:
  std::map<std::string, Structure> structures_;
  std::map<std::string, FunctionDef> functions_;
};

// A structure as a Unicode system lays it out with 1, 2 or 4 bytes per
// character: C, N, D and T take that many bytes per character and align to
// it, the other types keep their byte lengths and alignment. One byte per
// character is the repository's own layout, offsets as they stand.
struct WidthLayout {
  std::vector<std::uint32_t> offsets, lengths;
  std::uint32_t length = 0;
};
WidthLayout char_width_layout(const Layout &layout, unsigned bytes_per_char);

void rfc_system_info(ModuleContext &c);
void rfc_get_function_interface(ModuleContext &c);
void rfc_get_structure_definition(ModuleContext &c);
void rfc_get_unicode_structure(ModuleContext &c);

}  // namespace partner

#endif
