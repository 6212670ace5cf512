// Installed structures: what RfcInstallStructure records, for the wire layer.
#ifndef TOLVEX_RFCLIB_STRUCTURE_H
#define TOLVEX_RFCLIB_STRUCTURE_H

#include <string>
#include <vector>

#include "rfc/rfc.h"

namespace rfclib {

struct StructureField {
  std::string name;
  unsigned int type = TYPC;  // a type code, never TYPTABH
  unsigned int length = 0;
  unsigned int decimals = 0;
  unsigned int offset = 0;  // as given, or as the library placed the field
};

struct Structure {
  RFC_TYPEHANDLE handle = 0;
  std::string name;
  std::vector<StructureField> fields;  // in the order given
  // Bytes the fields cover: the largest offset + length (0 without fields).
  unsigned int length = 0;
  // A record's length as the function interface layer sizes it: `length`,
  // rounded up to a multiple of 8 when there is more than one field.
  unsigned int record_length = 0;
};

// Copies the structure of a type handle into out. A handle that is not an
// installed structure (a plain type code among them) gives false and sets the
// last error.
bool find_structure(RFC_TYPEHANDLE handle, Structure &out);

}  // namespace rfclib

#endif
