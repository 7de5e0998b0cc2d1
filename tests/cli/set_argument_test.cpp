// The set request as the host builds it: exactly the wire builder's bytes,
// and nothing at all where the memory taken for it is too small, never a
// request cut short with part of the password in it.
#include <cstddef>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "module/wire_format.h"
#include "secret_input/secret_buffer.h"
#include "wire/wire_messages.h"

namespace {

const std::string kUser = "CORP\\ann";
const std::string kPassword = "hunter2-correct-horse";

std::unique_ptr<cli::SecretBuffer> Password() {
   auto password = std::make_unique<cli::SecretBuffer>(kPassword.size());
   EXPECT_TRUE(password->Append(kPassword.data(), kPassword.size()));
   return password;
}

TEST(SetArgumentTest, IsTheWireBuildersRequestInAnExactBuffer) {
   std::string expected = " ";
   wire::StringSink sink(expected);
   ASSERT_TRUE(wire::AppendSetMessage(sink, kUser, kPassword));

   const outcome::Result<std::unique_ptr<cli::SecretBuffer>> argument =
       cli::EncodeSetArgument(kUser, *Password());
   ASSERT_TRUE(argument) << argument.error().message;
   EXPECT_EQ(std::string((*argument)->data(), (*argument)->size()), expected);
   EXPECT_EQ((*argument)->capacity(), expected.size());
}

// Short by one byte (the password's padding), by the middle of the password,
// or with no room at all.
class ShortBufferTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ShortBufferTest, FailsAsOutOfMemoryAndHoldsNoByteOfThePassword) {
   const std::size_t full = wire::SetArgumentSize(kUser.size(), kPassword.size());
   ASSERT_EQ(full, 49u) << "the shortfalls below are chosen for this size";
   cli::SecretBuffer argument(full - GetParam());
   const outcome::Result<void> written = cli::WriteSetArgument(argument, kUser, *Password());
   ASSERT_FALSE(written);
   EXPECT_EQ(written.error().exitStatus, outcome::kInternalError);
   EXPECT_EQ(written.error().message,
             "out of memory: the set request did not fit the memory taken for it, and was not "
             "sent");
   EXPECT_EQ(argument.size(), 0u) << "nothing is left to send";
   EXPECT_EQ(std::string(argument.data(), argument.capacity()).find("hunter"), std::string::npos)
       << "the part of the password written is wiped";
}

INSTANTIATE_TEST_SUITE_P(Shortfalls, ShortBufferTest, ::testing::Values(1u, 12u, 49u));

}  // namespace
