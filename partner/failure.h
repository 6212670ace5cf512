// The partner's failures are wire::Status values whose code is an error group
// (wire/types.h). What keeps it from starting (a file it cannot load, a port
// it cannot listen on) and what fails one call is a system failure; a wrong
// command line is the caller's (config.cpp).
#ifndef TOLVEX_PARTNER_FAILURE_H
#define TOLVEX_PARTNER_FAILURE_H

#include <string>
#include <utility>

#include "wire/status.h"
#include "wire/types.h"

namespace partner {

inline wire::Status failed(std::string text) { return wire::Status(wire::GROUP_SYSTEM_FAILURE, std::move(text)); }

}  // namespace partner

#endif
