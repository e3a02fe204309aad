/*
 * libWTClient: the station's OPC client library. It offers the operations
 * of the plant's OPC client ("WTClient") to the station module, and speaks
 * OPC UA (binary protocol over TCP, security policy None, anonymous user)
 * to the conveyor controller's server.
 *
 * The module loads the library at run time from the host program's folder
 * and resolves the functions by name. Every function is exported under its
 * plain name (ConnectOPC) and with a leading underscore (_ConnectOPC), the
 * name the plant's library was known by.
 *
 * Names and handles
 *   server   the endpoint URL, "opc.tcp://host:port" (port 4840 when left out)
 *   item     a node id ("ns=1;s=Line1.DSR", "ns=2;i=17") or a browse path under
 *            the server's Objects folder ("Line1/DSR"; a segment may name its
 *            namespace: "1:Line1/1:DSR")
 *   handles  connections, groups and items are positive integers; -1 is
 *            "failed"
 *
 * Results: every function returns -1 when it failed, and then
 * GetOPCLastError() tells the OPC UA status code and a text. Every request
 * to the server waits at most the time-out (SetOPCTimeout; the environment
 * variable WTCLIENT_TIMEOUT_MS; 5000 ms when neither is set). A connection
 * that broke (server stopped, time-out, malformed message) fails the call
 * that saw it; the next call on it tries once to connect again (items keep
 * their handles) and fails within the time-out when the server is still
 * away.
 *
 * Threads: calls on one connection are serialised by the library; a caller
 * that holds one lock around every call is always safe. The library keeps
 * an idle connection alive on a thread of its own (channel renewal,
 * session keep-alive).
 */
#ifndef WTCLIENT_H
#define WTCLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define WTCLIENT_API __attribute__((visibility("default")))
#else
#define WTCLIENT_API
#endif

/* Value types of a WTVariant (the codes of OLE variants). */
enum {
    WT_VT_EMPTY = 0,
    WT_VT_I2 = 2,
    WT_VT_I4 = 3,
    WT_VT_R4 = 4,
    WT_VT_R8 = 5,
    WT_VT_DATE = 7,
    WT_VT_BSTR = 8,
    WT_VT_BOOL = 11,
    WT_VT_I1 = 16,
    WT_VT_UI1 = 17,
    WT_VT_UI2 = 18,
    WT_VT_UI4 = 19,
    WT_VT_I8 = 20,
    WT_VT_UI8 = 21
};

#define WT_TEXT_SIZE 256

/* A value read or to be written, in the manner of an OLE variant. A value
 * read always carries its text too ("" for an empty value; Booleans as
 * "1"/"0"; texts longer than WT_TEXT_SIZE - 1 bytes are cut). To write,
 * set vt = WT_VT_BSTR and the text, or a number type and its field. */
typedef struct WTVariant {
    uint16_t vt;
    uint16_t reserved1, reserved2, reserved3;
    union {
        int8_t cVal;
        uint8_t bVal;
        int16_t iVal;
        uint16_t uiVal;
        int32_t lVal;
        uint32_t ulVal;
        int64_t llVal;
        uint64_t ullVal;
        float fltVal;
        double dblVal;
        int16_t boolVal; /* -1 true, 0 false */
        double date;     /* days since 1899-12-30, local time */
    };
    char text[WT_TEXT_SIZE]; /* UTF-8, zero-terminated */
} WTVariant;

/* Connects to the server; machine name and buffering flag are not used
 * (the URL names the machine). Returns the connection handle, -1 for any
 * failure to connect. */
WTCLIENT_API int32_t ConnectOPC(const char *machine, const char *server, int32_t buffering);
/* A group of items on the connection; rate and dead band are not used and
 * may be null. Returns the group handle. */
WTCLIENT_API int32_t AddOPCGroup(int32_t connection, const char *group, int32_t *rate, float *deadband);
/* Browses the server once (the result is kept) for its variables under
 * the Objects folder, the server's own namespace-0 nodes left out. Returns
 * how many there are. */
WTCLIENT_API int32_t NumberOfOPCItems(int32_t connection);
/* Item `index` (0-based) of that list, as its node id text, zero-terminated
 * and cut to size - 1 bytes. Returns 0. */
WTCLIENT_API int32_t GetOPCItemName(int32_t connection, int32_t index, char *name, int32_t size);
/* Finds the item on the server and learns the type of value it holds.
 * Returns the item handle; -1 when the server has no such variable. */
WTCLIENT_API int32_t AddOPCItem(int32_t connection, int32_t group, const char *item);
/* Reads the item's value with its time stamp (UTC file time: 100 ns since
 * 1601) and quality (192 good, 64 uncertain, 0 bad); any pointer but value
 * may be null. Returns 0; -1 when the read failed or the server reported a
 * bad value (value then empty, quality 0). */
WTCLIENT_API int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant *value,
                                 int64_t *fileTime, int32_t *quality);
/* File time (UTC) to a date-time in days since 1899-12-30, in local time. */
WTCLIENT_API int32_t ConvertFileTimeToVBDate(const int64_t *fileTime, double *date);
/* Writes the value, converted to the type the server holds for the item
 * ("1"/"0" to a Boolean or an integer, "3,5" to a Double...). Returns 0;
 * -1 when the value does not convert or the server refused it. `flags` is
 * not used. */
WTCLIENT_API int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item, const WTVariant *value,
                                  int32_t flags);
WTCLIENT_API int32_t RemoveOPCItem(int32_t connection, int32_t group, int32_t item);
/* Removes the group and every item still in it. */
WTCLIENT_API int32_t RemoveOPCGroup(int32_t connection, int32_t group);
/* Closes the session and the channel; the handle is no longer valid. */
WTCLIENT_API int32_t DisconnectOPC(int32_t connection);

/* --- Additions of this library ------------------------------------------ */

/* Reads `count` items in one request to the server. values[k] (and
 * fileTimes[k], qualities[k], statuses[k] when not null) receive what
 * ReadOPCItem would give for items[k]; statuses[k] is the item's OPC UA
 * status code. Returns -1 when the request failed as a whole (nothing
 * filled), otherwise the number of items whose read failed. */
WTCLIENT_API int32_t ReadOPCItems(int32_t connection, int32_t group, int32_t count, const int32_t *items,
                                  WTVariant *values, int64_t *fileTimes, int32_t *qualities, uint32_t *statuses);
/* The time-out of every request, in milliseconds (100 to 600000), for the
 * connection; connection 0 sets it for connections made afterwards. */
WTCLIENT_API int32_t SetOPCTimeout(int32_t connection, int32_t milliseconds);
/* The OPC UA status code of the last call on this thread that failed (0
 * when it succeeded) and, when text is not null, its description. */
WTCLIENT_API uint32_t GetOPCLastError(char *text, int32_t size);

/* Pointer types for a caller that resolves the functions at run time. */
typedef int32_t (*WTConnectOPC)(const char *, const char *, int32_t);
typedef int32_t (*WTAddOPCGroup)(int32_t, const char *, int32_t *, float *);
typedef int32_t (*WTNumberOfOPCItems)(int32_t);
typedef int32_t (*WTGetOPCItemName)(int32_t, int32_t, char *, int32_t);
typedef int32_t (*WTAddOPCItem)(int32_t, int32_t, const char *);
typedef int32_t (*WTReadOPCItem)(int32_t, int32_t, int32_t, WTVariant *, int64_t *, int32_t *);
typedef int32_t (*WTConvertFileTimeToVBDate)(const int64_t *, double *);
typedef int32_t (*WTWriteOPCItem)(int32_t, int32_t, int32_t, const WTVariant *, int32_t);
typedef int32_t (*WTRemoveOPCItem)(int32_t, int32_t, int32_t);
typedef int32_t (*WTRemoveOPCGroup)(int32_t, int32_t);
typedef int32_t (*WTDisconnectOPC)(int32_t);
typedef int32_t (*WTReadOPCItems)(int32_t, int32_t, int32_t, const int32_t *, WTVariant *, int64_t *, int32_t *,
                                  uint32_t *);
typedef int32_t (*WTSetOPCTimeout)(int32_t, int32_t);
typedef uint32_t (*WTGetOPCLastError)(char *, int32_t);

#ifdef __cplusplus
}
#endif

#endif
