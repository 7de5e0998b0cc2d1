// The versioned XDR messages of the commands: the requirements reply, the
// set request and the query reply, with their XDR routines. Each message is
// a version, which must be AUTOLOGON_V1, and an optional version-1 body.
#ifndef AUTOLOGON_MESSAGES_AUTOLOGON_MESSAGES_H
#define AUTOLOGON_MESSAGES_AUTOLOGON_MESSAGES_H

#include <stdint.h>

#include <rpc/xdr.h>

#include "names/winlogon_names.h"

// A fixed 32-bit type: a decoded version may be any value and must still be
// representable so that it can be refused.
enum AutologonVersion : int32_t {
   AUTOLOGON_V1 = 1,
};

// Every string is bounded in UTF-8 bytes, without the terminator.
constexpr unsigned AUTOLOGON_MAX_STRING = AUTOLOGON_MAX_STRING_BYTES;

struct AutologonRequirementsV1 {
   bool_t requirementFlag;
};

struct AutologonRequirementsMsg {
   AutologonVersion version;
   AutologonRequirementsV1 *body;
};

struct AutologonSetV1 {
   char *userName;
   char *password;
};

struct AutologonSetMsg {
   AutologonVersion version;
   AutologonSetV1 *body;
};

struct AutologonQueryV1 {
   bool_t enabled;
   char *userName;
};

struct AutologonQueryMsg {
   AutologonVersion version;
   AutologonQueryV1 *body;
};

// Each works in the stream's direction (encode, decode, free). A decode must
// start from a zeroed message; xdr_free with the message's routine releases
// what a full or partial decode allocated.
bool_t xdr_AutologonRequirementsV1(XDR *xdrs, AutologonRequirementsV1 *body);
bool_t xdr_AutologonRequirementsMsg(XDR *xdrs, AutologonRequirementsMsg *msg);
bool_t xdr_AutologonSetV1(XDR *xdrs, AutologonSetV1 *body);
bool_t xdr_AutologonSetMsg(XDR *xdrs, AutologonSetMsg *msg);
bool_t xdr_AutologonQueryV1(XDR *xdrs, AutologonQueryV1 *body);
bool_t xdr_AutologonQueryMsg(XDR *xdrs, AutologonQueryMsg *msg);

// The byte count of each string of a set request as its length unit gave
// it. An XDR string may carry zero bytes, which the NUL-terminated text of
// the decoded body hides: a receiver compares the two to refuse such a
// string, and wipes the whole decoded block, not just the text before the
// first zero.
struct AutologonSetLengths {
   u_int userName;
   u_int password;
};

// Decodes a set request from a decode stream, the same bytes into the same
// message as xdr_AutologonSetMsg, and records each string's length as soon
// as its length unit is read, so that it is known also for a string whose
// bytes then fail to decode. A field whose unit was not reached keeps its
// value. What the decode allocated is released with xdr_free and
// xdr_AutologonSetMsg.
bool_t AutologonDecodeSetMsg(XDR *xdrs, AutologonSetMsg *msg, AutologonSetLengths *lengths);

// The routine as the generic xdrproc_t that xdr_free and xdr_pointer take.
template <typename Message>
inline xdrproc_t AsXdrProc(bool_t (*routine)(XDR *, Message *)) noexcept {
   return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)(void)>(routine));
}

#endif
