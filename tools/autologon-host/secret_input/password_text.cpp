// Typed UTF-16 password units to UTF-8 (see password_text.h).
#include "secret_input/password_text.h"

#include "names/number_text.h"
#include "names/winlogon_names.h"
#include "utf_codec.h"

namespace cli {

const char kPasswordTooLong[] = "the password is longer than " AUTOLOGON_NUMBER_TEXT(
    AUTOLOGON_MAX_STRING_BYTES) " bytes (UTF-8), the most the service accepts";

PasswordResult TypedPasswordToUtf8(const char16_t *units, std::size_t count, std::size_t maxBytes) {
   auto password = std::make_unique<SecretBuffer>(maxBytes);
   const char16_t *p = units;
   const char16_t *const end = units + count;
   while (p < end) {
      char32_t c = utf::DecodeUtf16(p, end);
      if (c == utf::kInvalid) {
         return PasswordRefused(
             "the password typed holds half of a UTF-16 surrogate pair, which is no character "
             "(the keyboard or input method sent it alone): type it again, or pipe it in as "
             "UTF-8 with --password-stdin");
      }
      char bytes[4];
      const char *const bytesEnd = utf::EncodeUtf8(c, bytes);
      const bool fits = password->Append(bytes, static_cast<std::size_t>(bytesEnd - bytes));
      WipeMemory(bytes, sizeof bytes);
      WipeMemory(&c, sizeof c);
      if (!fits) {
         return PasswordRefused(kPasswordTooLong);
      }
   }
   return PasswordResult(std::move(password));
}

void DropByteOrderMark(SecretBuffer &password) {
   static const char kMark[] = "\xEF\xBB\xBF";
   if (password.size() >= 3 && password.data()[0] == kMark[0] && password.data()[1] == kMark[1] &&
       password.data()[2] == kMark[2]) {
      password.RemoveFirst(3);
   }
}

outcome::Result<void> CheckPasswordText(const SecretBuffer &password, bool allowEmpty) {
   if (password.size() == 0 && !allowEmpty) {
      return PasswordRefused(
          "the password is empty: Winlogon signs in with an empty password once and then turns "
          "automatic logon off, and in a script an empty password is most often a variable "
          "that was never set. Give the password, or add --allow-empty-password if one "
          "logon without a password is what you want");
   }
   const unsigned char *p = reinterpret_cast<const unsigned char *>(password.data());
   const unsigned char *const end = p + password.size();
   while (p < end) {
      if (*p == 0) {
         return PasswordRefused(
             "the password holds a zero byte, which would cut it short: pipe in the password "
             "alone, as one line of UTF-8 text");
      }
      if (utf::DecodeUtf8(p, end) == utf::kInvalid) {
         return PasswordRefused(
             "the password is not UTF-8 text, the only form the service takes: convert it to "
             "UTF-8 (for example with iconv) before piping it in");
      }
   }
   return {};
}

}  // namespace cli
