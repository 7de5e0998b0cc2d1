// XDR routines of the autoLogon messages, built from the host's ONC RPC
// primitives. They keep no state.
#include "messages/autologon_messages.h"

namespace {

// The version unit, checked after the primitive in every direction: on
// encode the caller's value once written, on decode the value just read, and
// on free the value that says whether a body can exist at all.
bool_t VersionIsV1(XDR *xdrs, AutologonVersion *version) {
   enum_t value = *version;
   if (!xdr_enum(xdrs, &value)) {
      return FALSE;
   }
   *version = static_cast<AutologonVersion>(value);
   return *version == AUTOLOGON_V1 ? TRUE : FALSE;
}

// The optional body: a presence unit, then the body. On decode a present
// body is allocated zeroed by the primitive and stays in *body even when its
// decoding fails, so that xdr_free can release it.
template <typename Body>
bool_t OptionalBody(XDR *xdrs, Body **body, bool_t (*routine)(XDR *, Body *)) {
   char *object = reinterpret_cast<char *>(*body);
   const bool_t ok = xdr_pointer(xdrs, &object, sizeof(Body), AsXdrProc(routine));
   *body = reinterpret_cast<Body *>(object);
   return ok;
}

template <typename Message, typename Body>
bool_t Envelope(XDR *xdrs, Message *msg, bool_t (*bodyRoutine)(XDR *, Body *)) {
   if (!VersionIsV1(xdrs, &msg->version)) {
      return FALSE;
   }
   return OptionalBody(xdrs, &msg->body, bodyRoutine);
}

// The body routine for a decode that reads the body's fields itself: the
// pointer primitive then only reads the presence unit and allocates the
// zeroed body.
bool_t NoFields(XDR *, AutologonSetV1 *) {
   return TRUE;
}

// One string of the set body, its length unit read ahead and recorded. The
// unit is read again by the primitive, which checks the bound.
//
// A string within the bound must be there whole, padding included, before
// the primitive reads it: the primitive copies the bytes, and on missing
// padding frees its copy unwiped and drops the pointer, leaving a password
// in freed memory that no wipe can reach.
bool_t StringWithLength(XDR *xdrs, char **text, u_int *length) {
   const u_int start = xdr_getpos(xdrs);
   long unit = 0;
   if (!xdr_getlong(xdrs, &unit)) {
      return FALSE;
   }
   *length = static_cast<u_int>(static_cast<uint32_t>(unit));
   if (*length <= AUTOLOGON_MAX_STRING) {
      const u_int padded =
          (*length + BYTES_PER_XDR_UNIT - 1) / BYTES_PER_XDR_UNIT * BYTES_PER_XDR_UNIT;
      if (!xdr_setpos(xdrs, start + BYTES_PER_XDR_UNIT + padded)) {
         return FALSE;
      }
   }
   if (!xdr_setpos(xdrs, start)) {
      return FALSE;
   }
   return xdr_string(xdrs, text, AUTOLOGON_MAX_STRING);
}

}  // namespace

bool_t AutologonDecodeSetMsg(XDR *xdrs, AutologonSetMsg *msg, AutologonSetLengths *lengths) {
   if (xdrs->x_op != XDR_DECODE) {
      return FALSE;
   }
   if (!Envelope(xdrs, msg, NoFields)) {
      return FALSE;
   }
   if (msg->body == nullptr) {
      return TRUE;
   }
   // The fields of xdr_AutologonSetV1, in its order.
   return StringWithLength(xdrs, &msg->body->userName, &lengths->userName) &&
          StringWithLength(xdrs, &msg->body->password, &lengths->password);
}

bool_t xdr_AutologonRequirementsV1(XDR *xdrs, AutologonRequirementsV1 *body) {
   return xdr_bool(xdrs, &body->requirementFlag);
}

bool_t xdr_AutologonRequirementsMsg(XDR *xdrs, AutologonRequirementsMsg *msg) {
   return Envelope(xdrs, msg, xdr_AutologonRequirementsV1);
}

bool_t xdr_AutologonSetV1(XDR *xdrs, AutologonSetV1 *body) {
   return xdr_string(xdrs, &body->userName, AUTOLOGON_MAX_STRING) &&
          xdr_string(xdrs, &body->password, AUTOLOGON_MAX_STRING);
}

bool_t xdr_AutologonSetMsg(XDR *xdrs, AutologonSetMsg *msg) {
   return Envelope(xdrs, msg, xdr_AutologonSetV1);
}

bool_t xdr_AutologonQueryV1(XDR *xdrs, AutologonQueryV1 *body) {
   return xdr_bool(xdrs, &body->enabled) && xdr_string(xdrs, &body->userName, AUTOLOGON_MAX_STRING);
}

bool_t xdr_AutologonQueryMsg(XDR *xdrs, AutologonQueryMsg *msg) {
   return Envelope(xdrs, msg, xdr_AutologonQueryV1);
}
