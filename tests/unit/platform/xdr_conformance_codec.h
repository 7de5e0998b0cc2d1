// The module's messages encoded and decoded through one set of XDR
// primitives, behind an interface of standard types only. The same source is
// built twice, against libtirpc and against the primitives of ostrel.dll, so
// that a test can hold the two side by side.
#ifndef AUTOLOGON_TESTS_XDR_CONFORMANCE_CODEC_H
#define AUTOLOGON_TESTS_XDR_CONFORMANCE_CODEC_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xdr_conformance {

using Bytes = std::vector<uint8_t>;

// What an encode wrote, up to where it stopped, and whether it succeeded.
struct Encoded {
   bool ok = false;
   Bytes written;
};

// A set message as decoded; a string is nullopt when it was not allocated.
// After the decode the codec releases the message with xdr_free and reports
// whether that left the body pointer null.
struct DecodedSet {
   bool ok = false;
   int32_t version = 0;
   bool bodyPresent = false;
   std::optional<std::string> userName;
   std::optional<std::string> password;
   bool bodyNullAfterFree = false;
};

struct Codec {
   const char *name;
   Encoded (*encodeRequirements)(int32_t version, bool withBody, bool requirementFlag);
   Encoded (*encodeQuery)(int32_t version, bool withBody, bool enabled,
                          const std::string &userName);
   Encoded (*encodeSet)(int32_t version, bool withBody, const std::string &userName,
                        const std::string &password);
   DecodedSet (*decodeSet)(const Bytes &bytes);
};

extern const Codec kTirpcCodec;  // libtirpc
extern const Codec kOurCodec;    // the primitives of ostrel.dll

}  // namespace xdr_conformance

#endif
