// The three messages' XDR decoders on arbitrary bytes, each followed by
// xdr_free, whether the decode succeeded or stopped half way. A message that
// decodes must be one a peer could have sent: version 1, strings within the
// bound; encoding it again must succeed, and decoding that encoding must
// give the same fields back. The set request's decode with lengths must
// decode exactly what its routine decodes, with lengths that the texts fit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages/autologon_messages.h"

namespace {

[[noreturn]] void Violation(const char *message, const char *what) {
   std::fprintf(stderr, "messages_fuzzer: %s: %s\n", message, what);
   std::abort();
}

// The largest encoding of any of the three: version, presence, two strings
// of 256 bytes with their length units.
constexpr unsigned kMaxEncoded = 4 + 4 + 2 * (4 + AUTOLOGON_MAX_STRING);

// The routines are called through their own types: a call through the
// generic xdrproc_t is what the sanitizer's function check refuses.
template <typename Msg>
bool_t Decode(bool_t (*routine)(XDR *, Msg *), const uint8_t *bytes, size_t size, Msg *msg) {
   XDR xdrs;
   xdrmem_create(&xdrs, reinterpret_cast<char *>(const_cast<uint8_t *>(bytes)),
                 static_cast<u_int>(size), XDR_DECODE);
   const bool_t ok = routine(&xdrs, msg);
   xdr_destroy(&xdrs);
   return ok;
}

// Encodes `msg` into `buffer`; the encoded length, or 0 when it fails.
template <typename Msg>
u_int Encode(bool_t (*routine)(XDR *, Msg *), Msg *msg, char *buffer) {
   XDR xdrs;
   xdrmem_create(&xdrs, buffer, kMaxEncoded, XDR_ENCODE);
   const u_int length = routine(&xdrs, msg) ? xdr_getpos(&xdrs) : 0;
   xdr_destroy(&xdrs);
   return length;
}

void CheckString(const char *message, const char *text) {
   if (text == nullptr) {
      Violation(message, "a decoded string is null");
   }
   if (std::strlen(text) > AUTOLOGON_MAX_STRING) {
      Violation(message, "a decoded string is longer than the bound");
   }
}

bool SameText(const char *a, const char *b) {
   return std::strcmp(a, b) == 0;
}

// What each message needs for the checks: its routine, the fields to
// validate, and the comparison of two decodes.
struct Requirements {
   using Msg = AutologonRequirementsMsg;
   static constexpr const char *kName = "AutologonRequirementsMsg";
   static constexpr bool_t (*kRoutine)(XDR *, Msg *) = xdr_AutologonRequirementsMsg;
   static void Check(const Msg &) {}
   static bool Same(const Msg &a, const Msg &b) {
      return a.body->requirementFlag == b.body->requirementFlag;
   }
};

struct Set {
   using Msg = AutologonSetMsg;
   static constexpr const char *kName = "AutologonSetMsg";
   static constexpr bool_t (*kRoutine)(XDR *, Msg *) = xdr_AutologonSetMsg;
   static void Check(const Msg &msg) {
      CheckString(kName, msg.body->userName);
      CheckString(kName, msg.body->password);
   }
   static bool Same(const Msg &a, const Msg &b) {
      return SameText(a.body->userName, b.body->userName) &&
             SameText(a.body->password, b.body->password);
   }
};

struct Query {
   using Msg = AutologonQueryMsg;
   static constexpr const char *kName = "AutologonQueryMsg";
   static constexpr bool_t (*kRoutine)(XDR *, Msg *) = xdr_AutologonQueryMsg;
   static void Check(const Msg &msg) { CheckString(kName, msg.body->userName); }
   static bool Same(const Msg &a, const Msg &b) {
      return a.body->enabled == b.body->enabled && SameText(a.body->userName, b.body->userName);
   }
};

template <typename M>
void Exercise(const uint8_t *bytes, size_t size) {
   typename M::Msg msg = {};
   if (Decode(M::kRoutine, bytes, size, &msg)) {
      if (msg.version != AUTOLOGON_V1) {
         Violation(M::kName, "decoded a version other than 1");
      }
      if (msg.body != nullptr) {
         M::Check(msg);
      }
      char encoded[kMaxEncoded];
      const u_int length = Encode(M::kRoutine, &msg, encoded);
      if (length == 0) {
         Violation(M::kName, "a decoded message does not encode again");
      }
      typename M::Msg again = {};
      if (!Decode(M::kRoutine, reinterpret_cast<const uint8_t *>(encoded), length, &again)) {
         Violation(M::kName, "its own encoding does not decode");
      }
      if ((msg.body == nullptr) != (again.body == nullptr) ||
          (msg.body != nullptr && !M::Same(msg, again))) {
         Violation(M::kName, "decoding its own encoding changed the fields");
      }
      xdr_free(AsXdrProc(M::kRoutine), reinterpret_cast<char *>(&again));
   }
   xdr_free(AsXdrProc(M::kRoutine), reinterpret_cast<char *>(&msg));
}

void ExerciseSetLengths(const uint8_t *bytes, size_t size) {
   AutologonSetMsg plain = {};
   const bool plainOk = Decode(xdr_AutologonSetMsg, bytes, size, &plain) != FALSE;
   AutologonSetMsg counted = {};
   AutologonSetLengths lengths = {0, 0};
   XDR xdrs;
   xdrmem_create(&xdrs, reinterpret_cast<char *>(const_cast<uint8_t *>(bytes)),
                 static_cast<u_int>(size), XDR_DECODE);
   const bool countedOk = AutologonDecodeSetMsg(&xdrs, &counted, &lengths) != FALSE;
   xdr_destroy(&xdrs);
   if (plainOk != countedOk) {
      Violation("AutologonDecodeSetMsg",
                "succeeds where the routine does not, or fails where it does");
   }
   if (countedOk && (plain.body == nullptr) != (counted.body == nullptr)) {
      Violation("AutologonDecodeSetMsg", "disagrees with the routine on the body's presence");
   }
   if (countedOk && counted.body != nullptr) {
      const AutologonSetV1 &a = *plain.body;
      const AutologonSetV1 &b = *counted.body;
      if (lengths.userName > AUTOLOGON_MAX_STRING || lengths.password > AUTOLOGON_MAX_STRING ||
          std::strlen(b.userName) > lengths.userName ||
          std::strlen(b.password) > lengths.password) {
         Violation("AutologonDecodeSetMsg", "a recorded length does not cover its text");
      }
      if (std::memcmp(a.userName, b.userName, lengths.userName + 1) != 0 ||
          std::memcmp(a.password, b.password, lengths.password + 1) != 0) {
         Violation("AutologonDecodeSetMsg", "decoded other bytes than the routine");
      }
   }
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), reinterpret_cast<char *>(&plain));
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), reinterpret_cast<char *>(&counted));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
   Exercise<Requirements>(bytes, size);
   Exercise<Set>(bytes, size);
   Exercise<Query>(bytes, size);
   ExerciseSetLengths(bytes, size);
   return 0;
}
