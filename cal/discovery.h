// Interface discovery: a descriptor filled from what the remote system says
// about a function module and the structures of its parameters.
#ifndef TOLVEX_CAL_DISCOVERY_H
#define TOLVEX_CAL_DISCOVERY_H

#include "cal/cal.h"

// Sets the descriptor's release and Unicode flag from RFC_SYSTEM_INFO; on a
// failing call both keep their values.
void __cal_system_info(cal_fce *fce, RFC_HANDLE handle);

// Fills a new descriptor (created with the module's name, no interfaces).
// 0, or -1 with the text in cal_message.
int __cal_discover_interface(cal_fce *fce, RFC_HANDLE handle);

// Adds the fields of one dictionary structure as items of an interface.
int __cal_discover_structure(cal_fce *fce, RFC_HANDLE handle, int kind, const char *iface_name,
                             const char *structure_name);

// A new descriptor of a discovery module (RFC_SYSTEM_INFO,
// RFC_GET_FUNCTION_INTERFACE_P, the structure query) as discovery asks it of a
// system of this release and character type, for a program that answers it
// in that system's place; nullptr for another module or when it cannot be made.
cal_fce *cal_discovery_query_new(const char *module, const char *release, const char *chartype);

// Frees the query descriptors that discovery keeps for its next use; their
// memory is the request's, so the request's end calls this.
void __cal_discovery_forget();

#endif
