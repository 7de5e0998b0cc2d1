// Argument bytes of a set request, written by hand as XDR units: one leading
// byte that the module skips, then an AutologonSetMsg. Tests build well-formed
// requests and deliberately broken ones (other versions, an absent body, a
// cut-off message) from the same pieces.
#ifndef AUTOLOGON_TESTS_SET_MESSAGE_H
#define AUTOLOGON_TESTS_SET_MESSAGE_H

#include <cstdint>
#include <string>

namespace set_message {

// One 4-byte big-endian XDR unit.
inline std::string Unit(uint32_t value) {
   return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
           static_cast<char>(value >> 8), static_cast<char>(value)};
}

// An XDR string: length unit, the bytes, zero padding to a multiple of four.
inline std::string String(const std::string &text) {
   return Unit(static_cast<uint32_t>(text.size())) + text +
          std::string((4 - text.size() % 4) % 4, '\0');
}

struct Request {
   std::string userName;
   std::string password;
   uint32_t version = 1;
   bool bodyPresent = true;
   char leadingByte = '\0';
};

inline std::string Argument(const Request &request) {
   std::string bytes(1, request.leadingByte);
   bytes += Unit(request.version);
   bytes += Unit(request.bodyPresent ? 1 : 0);
   if (request.bodyPresent) {
      bytes += String(request.userName) + String(request.password);
   }
   return bytes;
}

inline std::string Argument(const std::string &userName, const std::string &password) {
   return Argument(Request{userName, password});
}

}  // namespace set_message

#endif
