// One build of the codec of xdr_conformance_codec.h: against libtirpc, or,
// with XDR_CONFORMANCE_OURS, against the primitives of ostrel.dll.
#include "xdr_conformance_codec.h"

#include <cstring>

#include "messages/autologon_messages.h"

namespace xdr_conformance {

namespace {

// Each wrapper turns plain arguments into a message on its own stack and hands it to Encode, which
// runs the message's XDR routine over a memory stream and copies out the bytes that were produced.
// DecodeSet goes the other way and copies the decoded strings before it releases the message. The
// helpers have internal linkage, so the two builds can be linked together and meet only through
// the Codec table each defines at the end.
template <typename Message>
Encoded Encode(bool_t (*routine)(XDR *, Message *), Message &msg) {
   std::vector<char> buffer(2048);
   XDR xdrs;
   xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
   Encoded result;
   result.ok = routine(&xdrs, &msg) != FALSE;
   // The position is read whether or not the routine succeeded, and before the stream is
   // destroyed, so a failed encode still reports the units it got out.
   const u_int length = xdr_getpos(&xdrs);
   xdr_destroy(&xdrs);
   result.written.assign(buffer.begin(), buffer.begin() + length);
   return result;
}

Encoded EncodeRequirements(int32_t version, bool withBody, bool requirementFlag) {
   AutologonRequirementsV1 body = {requirementFlag ? TRUE : FALSE};
   AutologonRequirementsMsg msg = {static_cast<AutologonVersion>(version),
                                   withBody ? &body : nullptr};
   return Encode(xdr_AutologonRequirementsMsg, msg);
}

Encoded EncodeQuery(int32_t version, bool withBody, bool enabled, const std::string &userName) {
   // The message takes a pointer to writable characters, so the const argument is copied. The copy
   // has to outlive the Encode call, which reads through that pointer.
   std::string name = userName;
   AutologonQueryV1 body = {enabled ? TRUE : FALSE, name.data()};
   AutologonQueryMsg msg = {static_cast<AutologonVersion>(version), withBody ? &body : nullptr};
   return Encode(xdr_AutologonQueryMsg, msg);
}

Encoded EncodeSet(int32_t version, bool withBody, const std::string &userName,
                  const std::string &password) {
   std::string name = userName;
   std::string secret = password;
   AutologonSetV1 body = {name.data(), secret.data()};
   AutologonSetMsg msg = {static_cast<AutologonVersion>(version), withBody ? &body : nullptr};
   return Encode(xdr_AutologonSetMsg, msg);
}

std::optional<std::string> Copy(const char *text) {
   return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

DecodedSet DecodeSet(const Bytes &bytes) {
   std::vector<char> input(bytes.begin(), bytes.end());
   AutologonSetMsg msg;
   // XDR decoding allocates only where it finds a null pointer and writes through one that is not
   // null, so the message must start zeroed. Zeroing also keeps the reads below defined when the
   // decode stops early.
   std::memset(&msg, 0, sizeof msg);
   XDR xdrs;
   xdrmem_create(&xdrs, input.data(), static_cast<u_int>(input.size()), XDR_DECODE);
   DecodedSet result;
   result.ok = xdr_AutologonSetMsg(&xdrs, &msg) != FALSE;
   xdr_destroy(&xdrs);
   result.version = msg.version;
   result.bodyPresent = msg.body != nullptr;
   if (msg.body != nullptr) {
      // The strings are copied out here because xdr_free below releases the memory they point to.
      result.userName = Copy(msg.body->userName);
      result.password = Copy(msg.body->password);
   }
   // Runs after a failed decode too, since a body or a user name may have been allocated before
   // the failure.
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &msg);
   result.bodyNullAfterFree = msg.body == nullptr;
   return result;
}

}  // namespace

#ifdef XDR_CONFORMANCE_OURS
extern const Codec kOurCodec = {"ostrel.dll", EncodeRequirements, EncodeQuery, EncodeSet,
                                DecodeSet};
#else
extern const Codec kTirpcCodec = {"libtirpc", EncodeRequirements, EncodeQuery, EncodeSet,
                                  DecodeSet};
#endif

}  // namespace xdr_conformance
