// The fields of the logon and the registration, by the names both ends use:
// rfclib writes them, rfc-partner reads them (and the other way for the
// answer). A login key that goes to the partner travels under its own name,
// so a key's row and the field it fills are one name.
#ifndef TOLVEX_WIRE_LOGON_H
#define TOLVEX_WIRE_LOGON_H

namespace wire {
namespace logon {

// The Logon frame: the login keys that go to the partner...
constexpr const char *USER = "USER";
constexpr const char *CLIENT = "CLIENT";
constexpr const char *PASSWD = "PASSWD";
constexpr const char *TICKET = "TICKET";        // a logon ticket instead of a password
constexpr const char *LANG = "LANG";
constexpr const char *GETTICKET = "GETTICKET";  // "1": the answer carries a new TICKET
constexpr const char *TPNAME = "TPNAME";        // a caller routed to a server program
// ...and what the library tells of itself.
constexpr const char *OWN_HOST = "OWN_HOST";
constexpr const char *OWN_CODEPAGE = "OWN_CODEPAGE";

// The LogonOk frame: the system the logon reached (TICKET too, when asked for).
constexpr const char *HOST = "HOST";
constexpr const char *SYSID = "SYSID";
constexpr const char *SYSNR = "SYSNR";
constexpr const char *LANGUAGE = "LANGUAGE";
constexpr const char *CODEPAGE = "CODEPAGE";
constexpr const char *TYPE = "TYPE";
constexpr const char *RELEASE = "RELEASE";
constexpr const char *KERNEL = "KERNEL";
constexpr const char *UNICODE = "UNICODE";
constexpr const char *CONVID = "CONVID";

// The Register frame of a server program.
constexpr const char *PROGRAM_ID = "PROGRAM_ID";
constexpr const char *GWHOST = "GWHOST";
constexpr const char *GWSERV = "GWSERV";

}  // namespace logon
}  // namespace wire

#endif
