// The partner's failures are wire::Status values (wire/status.h). What keeps
// it from starting (a file it cannot load, a port it cannot listen on) and
// what fails one call is a system failure; a wrong command line is an invalid
// argument (config.cpp).
#ifndef TOLVEX_PARTNER_FAILURE_H
#define TOLVEX_PARTNER_FAILURE_H

#include <string>
#include <utility>

#include "wire/status.h"
#include "wire/types.h"

namespace partner {

inline wire::Status failed(std::string text) { return wire::Status::SystemFailure(std::move(text)); }

}  // namespace partner

#endif
