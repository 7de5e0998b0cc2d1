// The password typed at a Windows console, which arrives as UTF-16 units,
// turned into the UTF-8 bytes the service takes. Portable, so the
// conversion is tested natively as well.
#ifndef AUTOLOGON_HOST_PASSWORD_TEXT_H
#define AUTOLOGON_HOST_PASSWORD_TEXT_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "secret_input/secret_buffer.h"
#include "support/result.h"

namespace cli {

extern const char kPasswordTooLong[];

// A password read and held, or why none is: a usage error, said in `message`.
using PasswordResult = outcome::Result<std::unique_ptr<SecretBuffer>>;
inline outcome::Error PasswordRefused(std::string message) {
   return outcome::Error{outcome::kUsageError, std::move(message)};
}

// The UTF-8 form of `count` units in a buffer that is wiped when released.
// An error when a unit is an unpaired surrogate (no character has it, and
// the service would refuse the bytes it gives) or when the text takes more
// than `maxBytes` bytes.
[[nodiscard]] PasswordResult TypedPasswordToUtf8(const char16_t *units, std::size_t count,
                                                 std::size_t maxBytes);

// Drops a leading UTF-8 byte-order mark, which some Windows shells write in
// front of what they pipe: it is no part of the password.
void DropByteOrderMark(SecretBuffer &password);

// A usage error when the password holds a zero byte or is not UTF-8
// (the module refuses both before it changes anything; refusing them here
// says why in the host's own words, before the machine is opened and
// locked), or is empty and `allowEmpty` is not set (Winlogon
// signs in with an empty password once and then turns automatic logon off;
// in a script it is most often a variable that was never set).
[[nodiscard]] outcome::Result<void> CheckPasswordText(const SecretBuffer &password,
                                                      bool allowEmpty);

}  // namespace cli

#endif
