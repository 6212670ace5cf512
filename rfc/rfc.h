/*
 * The RFC library API as the extension uses it: handles, return codes, the
 * records passed in and out, and every operation, with C linkage.
 *
 * Any library that implements these declarations can be linked in place of the
 * bundled rfclib. Handles of every kind are opaque 32-bit values; 0 is none.
 */
#ifndef TOLVEX_RFC_RFC_H
#define TOLVEX_RFC_RFC_H

/* A shared library that implements this API is built with hidden visibility and
 * defines TOLVEX_RFC_EXPORTS, so that these operations are all it exports. */
#if defined(TOLVEX_RFC_EXPORTS) && defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int RFC_HANDLE;     /* connection */
typedef unsigned int RFC_TYPEHANDLE; /* installed structure, or a type code */
typedef unsigned int ITAB_H;         /* internal table */

#define RFC_HANDLE_NULL 0u
#define ITAB_NULL 0u

/* Return codes. */
typedef enum {
  RFC_OK = 0,
  RFC_FAILURE = 1,
  RFC_EXCEPTION = 2,
  RFC_SYS_EXCEPTION = 3,
  RFC_CALL = 4,
  RFC_INTERNAL_COM = 5,
  RFC_CLOSED = 6,
  RFC_RETRY = 7,
  RFC_NO_TID = 8,
  RFC_EXECUTED = 9,
  RFC_SYNCHRONIZE = 10,
  RFC_MEMORY_INSUFFICIENT = 11,
  RFC_VERSION_MISMATCH = 12,
  RFC_NOT_FOUND = 13,
  RFC_CALL_NOT_SUPPORTED = 14,
  RFC_NOT_OWNER = 15,
  RFC_NOT_INITIALIZED = 16,
  RFC_SYSTEM_CALLED = 17,
  RFC_INVALID_HANDLE = 18,
  RFC_INVALID_PARAMETER = 19,
  RFC_CANCELED = 20
} RFC_RC;

/* Field type codes. Type handles of installed structures are never below
 * RFC_TYPE_HANDLE_BASE, so a parameter's type field tells the two apart. */
enum {
  TYPC = 0,     /* character text */
  TYPDATE = 1,  /* date, 8 characters YYYYMMDD */
  TYPP = 2,     /* packed decimal */
  TYPTIME = 3,  /* time, 6 characters HHMMSS */
  TYPX = 4,     /* raw bytes */
  TYPTABH = 5,  /* table */
  TYPNUM = 6,   /* numeric text */
  TYPFLOAT = 7, /* 8-byte floating point */
  TYPINT = 8,   /* 4-byte signed integer */
  TYPINT2 = 9,  /* 2-byte signed integer */
  TYPINT1 = 10  /* 1-byte unsigned integer */
};
#define RFC_TYPE_HANDLE_BASE 64u

/* Transaction ID: 24 characters and a NUL. */
#define RFC_TID_LN 24
typedef char RFC_TID[RFC_TID_LN + 1];

/* Size of the buffer that RfcGetTicket writes into. */
#define RFC_TICKET_SIZE 1024

/* Longest function module name that RfcGetNameEx writes (plus a NUL). */
#define RFC_FUNCTIONNAME_LN 30

/* One import or export parameter of a call. A list ends with an all-zero entry. */
typedef struct {
  const char *name;
  unsigned int nlen;
  RFC_TYPEHANDLE type; /* a type code, or an installed structure's handle */
  unsigned int leng;   /* bytes at addr */
  void *addr;
} RFC_PARAMETER;

/* One table of a call. A list ends with an all-zero entry. */
typedef struct {
  const char *name;
  unsigned int nlen;
  RFC_TYPEHANDLE type;
  unsigned int leng;  /* row length; 0 leaves it to the library */
  ITAB_H ithandle;    /* in: the rows to send; out: the table received */
  unsigned int itmode;
  int newitab;
} RFC_TABLE;

/* One field of a structure handed to RfcInstallStructure. */
typedef struct {
  const char *name;
  unsigned int type;
  unsigned int length;
  unsigned int decimals;
  unsigned int offset; /* 0: the library places the field */
} RFC_TYPE_ELEMENT;

/* The last error of the calling thread. */
typedef struct {
  char key[33];
  char status[128];
  char message[256];
  char intstat[128];
} RFC_ERROR_INFO;

/* Why an open or a registration query failed. */
typedef struct {
  int group;
  char key[33];
  char message[512];
} RFC_ERROR_INFO_EX;

/* Groups of RFC_ERROR_INFO_EX. */
enum {
  RFC_ERROR_PROGRAM = 101,       /* the caller's arguments are wrong */
  RFC_ERROR_COMMUNICATION = 102, /* host, port or network */
  RFC_ERROR_LOGON_FAILURE = 103, /* user or password refused */
  RFC_ERROR_SYSTEM_FAILURE = 104,
  RFC_ERROR_APPLICATION_EXCEPTION = 105,
  RFC_ERROR_RESOURCE = 106,
  RFC_ERROR_PROTOCOL = 107,
  RFC_ERROR_INTERNAL = 108,
  RFC_ERROR_CANCELLED = 109,
  RFC_ERROR_BUSY = 110
};

/* Attributes of a connection: 556 bytes, text fields NUL-terminated within
 * their width, one-byte fields as they are. */
typedef struct {
  char dest[65];              /* 0 */
  char own_host[101];         /* 65 */
  char partner_host[101];     /* 166 */
  char systnr[3];             /* 267 */
  char sysid[9];              /* 270 */
  char client[4];             /* 279 */
  char user[13];              /* 283 */
  char language[2];           /* 296 */
  char trace;                 /* 298: 'X' on, ' ' off */
  char ISO_language[3];       /* 299 */
  char own_codepage[5];       /* 302 */
  char partner_codepage[5];   /* 307 */
  char rfc_role;              /* 312: 'C' client, 'S' server */
  char own_type;              /* 313: 'E' external program */
  char own_rel[5];            /* 314 */
  char partner_type;          /* 319: '3' application server, 'E' external */
  char partner_rel[5];        /* 320 */
  char kernel_rel[5];         /* 325 */
  char CPIC_convid[9];        /* 330 */
  char reserved[217];         /* 339 */
} RFC_ATTRIBUTES;

/* Callbacks of a server program. */
typedef RFC_RC (*RFC_ONCALL)(RFC_HANDLE handle);
typedef int (*RFC_ON_CHECK_TID)(RFC_TID tid); /* 0: execute; else already done */
typedef void (*RFC_ON_COMMIT)(RFC_TID tid);
typedef void (*RFC_ON_ROLLBACK)(RFC_TID tid);
typedef void (*RFC_ON_CONFIRM_TID)(RFC_TID tid);

/* ---- Connections -------------------------------------------------------- */
RFC_HANDLE RfcOpenEx(const char *connect_param, RFC_ERROR_INFO_EX *error_info);
void RfcClose(RFC_HANDLE handle);
void RfcAbort(RFC_HANDLE handle, const char *text);
RFC_RC RfcSetCodePage(RFC_HANDLE handle, const char *codepage);
RFC_RC RfcGetAttributes(RFC_HANDLE handle, RFC_ATTRIBUTES *attributes);
RFC_RC RfcGetTicket(RFC_HANDLE handle, char *ticket); /* RFC_TICKET_SIZE bytes */
RFC_RC RfcSetTrace(RFC_HANDLE handle, int on); /* handle 0: the library-wide switch */

/* ---- Client calls -------------------------------------------------------- */
RFC_RC RfcCallReceive(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                      RFC_PARAMETER *importing, RFC_TABLE *tables, char **exception);
RFC_RC RfcCreateTransID(RFC_HANDLE handle, RFC_TID tid);
RFC_RC RfcIndirectCallEx(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting,
                         RFC_TABLE *tables, RFC_TID tid);
RFC_RC RfcConfirmTransID(RFC_HANDLE handle, RFC_TID tid);

/* ---- Server programs ----------------------------------------------------- */
RFC_HANDLE RfcAccept(char **argv);
RFC_HANDLE RfcAcceptExt(const char *command_line);
RFC_RC RfcWaitForRequest(RFC_HANDLE handle, int wait_seconds);
RFC_RC RfcGetNameEx(RFC_HANDLE handle, char *function_name); /* 31 bytes */
RFC_RC RfcGetData(RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_TABLE *tables);
RFC_RC RfcSendData(RFC_HANDLE handle, RFC_PARAMETER *exporting, RFC_TABLE *tables);
RFC_RC RfcRaise(RFC_HANDLE handle, const char *exception);
RFC_RC RfcRaiseTables(RFC_HANDLE handle, const char *exception, RFC_TABLE *tables);
/* function NULL or "" installs the global server function, called for every
 * function module that has no function of its own. */
RFC_RC RfcInstallFunction(const char *function, RFC_ONCALL f, const char *docu);
RFC_RC RfcInstallTransactionControl(RFC_ON_CHECK_TID onCheckTid, RFC_ON_COMMIT onCommit,
                                    RFC_ON_ROLLBACK onRollback, RFC_ON_CONFIRM_TID onConfirmTid);
RFC_RC RfcCheckRegisterServer(const char *tpid, const char *gwhost, const char *gwserv,
                              int *ntotal, int *ninit, int *nready, int *nbusy,
                              RFC_ERROR_INFO_EX *error_info);
RFC_RC RfcCancelRegisterServer(const char *tpid, const char *gwhost, const char *gwserv,
                               int *ntotal, int *ncancel, RFC_ERROR_INFO_EX *error_info);
RFC_RC RfcAllowStartProgram(const char *program_names); /* NULL: any program */

/* ---- Structures and internal tables ---------------------------------------- */
RFC_RC RfcInstallStructure(const char *name, RFC_TYPE_ELEMENT *elements, unsigned int entries,
                           RFC_TYPEHANDLE *type_handle);
/* Rows are numbered from 1. Row addresses stay valid until that row is deleted,
 * the table is emptied or freed. */
ITAB_H ItCreate(const char *name, unsigned int leng, unsigned int occurs, unsigned int memory);
int ItDelete(ITAB_H itab);
void *ItGetLine(ITAB_H itab, unsigned int line);
void *ItAppLine(ITAB_H itab);
void *ItInsLine(ITAB_H itab, unsigned int line); /* 1 .. rows+1 */
int ItPutLine(ITAB_H itab, unsigned int line, const void *data);
int ItDelLine(ITAB_H itab, unsigned int line);
unsigned int ItFill(ITAB_H itab);
int ItFree(ITAB_H itab);
unsigned int ItLeng(ITAB_H itab);

/* ---- Packed numbers --------------------------------------------------------- */
RFC_RC RfcConvertCharToBcd(const char *in, int in_length, int *decimals, void *out, int out_length);
RFC_RC RfcConvertBcdToChar(const void *in, int in_length, int decimals, char *out, int out_length);

/* ---- Errors and versions ------------------------------------------------------ */
int RfcLastError(RFC_ERROR_INFO *error_info);
int RfcGetAllLibVersions(char *buffer, int size);

/* ==== Extensions of this library ================================================
 * Not part of the classic API: a library without them serves the rest. Callers
 * that may run against such a library declare them weak and test for them. */

/* One call of a unit: the function module, its imports and its tables, as
 * RfcIndirectCallEx takes them. */
typedef struct {
  const char *function;
  RFC_PARAMETER *exporting;
  RFC_TABLE *tables;
} RFC_UNIT_CALL;

/* Sends count calls under one TID; the partner executes them in order and as
 * one (all or none), once for the TID however often it is sent. Answered like
 * RfcIndirectCallEx; confirm the TID with RfcConfirmTransID. */
RFC_RC RfcIndirectCallUnit(RFC_HANDLE handle, RFC_TID tid, unsigned int count, const RFC_UNIT_CALL *calls);

/* A synchronous call in two halves, so that one thread keeps calls in flight
 * on several connections. RfcCallSend sends what RfcCallReceive would and
 * returns without waiting; the lists must stay as they are until the answer
 * is read. Until then the connection takes no other request. */
RFC_RC RfcCallSend(RFC_HANDLE handle, const char *function, RFC_PARAMETER *exporting, RFC_PARAMETER *importing,
                   RFC_TABLE *tables);
/* Reads the answer of the call in flight into the same lists, as
 * RfcCallReceive would, waiting at most what is left of the login's TIMEOUT
 * for it to start. The connection then takes requests again. */
RFC_RC RfcCallReceiveAnswer(RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_TABLE *tables, char **exception);
/* Waits up to timeout_ms (-1: without end) until at least one of the handles
 * has something to read: ready[i] is set to 1 for each that has (an answer,
 * a call past its TIMEOUT, a connection that ended, or a handle that is not
 * open), else 0. No wait goes past the TIMEOUT of a call in flight. Returns
 * how many are ready, 0 when the time passed, -1 with the last error. An idle
 * connection that is ready has ended: nothing is sent to it unasked. */
int RfcWaitForAnswers(const RFC_HANDLE *handles, unsigned int count, int timeout_ms, int *ready);

/* RfcCheckRegisterServer and RfcCancelRegisterServer with a connect string:
 * GWHOST (127.0.0.1 when not given) and GWSERV name the gateway, the TLS keys
 * secure the query (TLS_CERT shows the certificate a program registered
 * with), and with USER, PASSWD, CLIENT and LANG the query logs on first, as a
 * user that the gateway's rules may name (TIMEOUT and TRACE count for that logon);
 * any other key is refused, naming it. */
RFC_RC RfcCheckRegisterServerEx(const char *connect_string, const char *tpid, int *ntotal, int *ninit, int *nready,
                                int *nbusy, RFC_ERROR_INFO_EX *error_info);
RFC_RC RfcCancelRegisterServerEx(const char *connect_string, const char *tpid, int *ntotal, int *ncancel,
                                 RFC_ERROR_INFO_EX *error_info);

/* Whether RfcCallReceiveAnswer would return at once, without waiting: 1 once
 * the whole answer of the call in flight has arrived (or the call is past its
 * TIMEOUT, the connection ended, or the handle is not open: reading tells
 * why), 0 while more of it is to come. Reads what has arrived, so that a
 * caller that asks again and again sees the answer whole however large it is. */
int RfcAnswerArrived(RFC_HANDLE handle);

/* Whether an idle client connection is still open, without a round trip:
 * RFC_OK when nothing arrived on it, RFC_CLOSED when the partner closed it or
 * sent what no call asked for (it cannot be used any more). */
RFC_RC RfcCheckConnection(RFC_HANDLE handle);

/* The bytes a connection has sent and received on the wire since it was
 * opened, its protocol's framing included (TLS: what went through it). */
RFC_RC RfcGetTraffic(RFC_HANDLE handle, unsigned long long *sent, unsigned long long *received);

/* The kind of the calling thread's last error, by its name in the failure
 * table ("timeout", "connect_failed", ...; "ok" after a success): what the
 * failure says about the call, which its key alone does not. */
const char *RfcLastErrorKind(void);

/* Bounds an operation of several requests on a client connection (a call
 * with the discovery of its interface, say): from now, the requests together
 * wait at most timeout_ms, which replaces the login's TIMEOUT meanwhile; a
 * call sent meanwhile keeps its end. timeout_ms 0 ends the bound. */
RFC_RC RfcSetOperationTimeout(RFC_HANDLE handle, int timeout_ms);

/* The TIMEOUT, in seconds, of a login that gives none. */
#define RFC_DEFAULT_TIMEOUT_SECONDS 60

/* A connection's TIMEOUT in seconds: its login's, or the default when the
 * login gave none. An operation's bound (RfcSetOperationTimeout) leaves it as
 * it is. */
RFC_RC RfcGetTimeout(RFC_HANDLE handle, int *seconds);

#ifdef __cplusplus
}
#endif

#if defined(TOLVEX_RFC_EXPORTS) && defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif
