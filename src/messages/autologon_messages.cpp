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

}  // namespace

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
