/*
 * Turns a failure group's number into its key through a single switch; the results are string
 * literals, so callers never free them.
 */
#include "wire/types.h"

namespace wire {

const char *group_key(std::int32_t group) {
  switch (group) {
    case GROUP_PROGRAM: return "RFC_ERROR_PROGRAM";
    case GROUP_COMMUNICATION: return "RFC_ERROR_COMMUNICATION";
    case GROUP_LOGON_FAILURE: return "RFC_ERROR_LOGON_FAILURE";
    case GROUP_SYSTEM_FAILURE: return "RFC_ERROR_SYSTEM_FAILURE";
    case GROUP_APPLICATION_EXCEPTION: return "RFC_ERROR_APPLICATION_EXCEPTION";
    case GROUP_RESOURCE: return "RFC_ERROR_RESOURCE";
    case GROUP_PROTOCOL: return "RFC_ERROR_PROTOCOL";
    case GROUP_CANCELLED: return "RFC_ERROR_CANCELLED";
    case GROUP_BUSY: return "RFC_ERROR_BUSY";
  }
  // GROUP_INTERNAL has no case and arrives here too, as would a new group without one.
  return "RFC_ERROR_INTERNAL";
}

}  // namespace wire
