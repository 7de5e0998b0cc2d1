// The password typed at a Windows console, which arrives as UTF-16 units,
// turned into the UTF-8 bytes the service takes. Portable, so the
// conversion is tested natively as well.
#ifndef AUTOLOGON_HOST_PASSWORD_TEXT_H
#define AUTOLOGON_HOST_PASSWORD_TEXT_H

#include <cstddef>
#include <memory>
#include <string>

#include "secret_buffer.h"

namespace host {

extern const char kPasswordTooLong[];

// The UTF-8 form of `count` units in a buffer that is wiped when released.
// Null with `error` when a unit is an unpaired surrogate (no character has
// it, and the service would refuse the bytes it gives) or when the text
// takes more than `maxBytes` bytes.
std::unique_ptr<SecretBuffer> TypedPasswordToUtf8(const char16_t *units, std::size_t count,
                                                  std::size_t maxBytes, std::string &error);

}  // namespace host

#endif
