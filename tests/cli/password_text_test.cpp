// The typed password's conversion to UTF-8: every character width arrives
// as the service's bytes, an unpaired surrogate anywhere is refused with an
// explanation instead of being dropped or passed on as broken UTF-8, and the
// 256-byte limit counts UTF-8 bytes.
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "secret_input/password_text.h"
#include "table_row.h"

namespace {

using table_row::operator<<;

struct ConversionCase {
   const char *name;
   std::u16string units;
   const char *utf8;  // null: refused
};

class TypedPasswordTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(TypedPasswordTest, ConvertsOrRefuses) {
   const ConversionCase &c = GetParam();
   const cli::PasswordResult converted =
       cli::TypedPasswordToUtf8(c.units.data(), c.units.size(), 256);
   if (c.utf8 == nullptr) {
      ASSERT_FALSE(converted);
      const std::string &error = converted.error().message;
      EXPECT_NE(error.find("surrogate"), std::string::npos) << error;
      EXPECT_NE(error.find("--password-stdin"), std::string::npos) << error;
      EXPECT_EQ(converted.error().exitStatus, outcome::kUsageError);
      return;
   }
   ASSERT_TRUE(converted) << converted.error().message;
   const cli::SecretBuffer &password = **converted;
   EXPECT_EQ(std::string(password.data(), password.size()), c.utf8);
   EXPECT_EQ(password.data()[password.size()], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Units, TypedPasswordTest,
    testing::Values(ConversionCase{"ascii", u"Secret1!", "Secret1!"},
                    ConversionCase{"empty", u"", ""},
                    ConversionCase{"two_byte", u"p\u00e4ss", "p\xc3\xa4ss"},
                    ConversionCase{"three_byte", u"\u20ac\uffee", "\xe2\x82\xac\xef\xbf\xae"},
                    ConversionCase{"four_byte", u"a\U0001F511z", "a\xf0\x9f\x94\x91z"},
                    ConversionCase{"lone_high", std::u16string{u'a', 0xD83D, u'b'}, nullptr},
                    ConversionCase{"lone_low", std::u16string{u'a', 0xDD11, u'b'}, nullptr},
                    ConversionCase{"high_at_end", std::u16string{u'a', 0xD83D}, nullptr},
                    ConversionCase{"pair_reversed", std::u16string{0xDD11, 0xD83D}, nullptr}),
    table_row::Name());

// The limit is in UTF-8 bytes, not in characters or units typed.
TEST(TypedPasswordLimitTest, CountsUtf8Bytes) {
   const std::u16string fits(128, u'\u00e4');  // 256 bytes
   const cli::PasswordResult password = cli::TypedPasswordToUtf8(fits.data(), fits.size(), 256);
   ASSERT_TRUE(password) << password.error().message;
   EXPECT_EQ((*password)->size(), 256u);

   const std::u16string tooLong = fits + u"a";
   const cli::PasswordResult refused =
       cli::TypedPasswordToUtf8(tooLong.data(), tooLong.size(), 256);
   ASSERT_FALSE(refused);
   EXPECT_EQ(refused.error().message, cli::kPasswordTooLong);
}

}  // namespace
