// The seed corpora of the fuzz harnesses are written by fuzz/make_seeds.py,
// which builds its XDR by hand; every message seed is held here to the wire
// builder, so the two cannot drift apart without a test failing.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repeated.h"
#include "wire_messages.h"

namespace {

using wire::SetMessage;
using wire::Unit;

struct Seed {
   std::string harness;
   std::string name;
   std::string bytes;
};

std::ostream &operator<<(std::ostream &out, const Seed &seed) {
   return out << seed.harness << "/" << seed.name;
}

std::filesystem::path SeedPath(const std::string &harness) {
   return std::filesystem::path(AUTOLOGON_FUZZ_CORPUS) / harness;
}

std::string ReadFile(const std::filesystem::path &path) {
   std::ifstream in(path, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

wire::SetRequest Request(std::string userName, std::string password, uint32_t version = 1,
                         bool bodyPresent = true) {
   wire::SetRequest request{std::move(userName), std::move(password), version, bodyPresent};
   return request;
}

// A length unit over the 256-byte bound, followed by more bytes than it names.
const std::string kLength257 = Unit(1) + Unit(1) + Unit(257) + std::string(260, 'a');
const std::string kCorpAlice = SetMessage("CORP\\alice", "s3cret");

// The set harness reads the skipped first byte as its failure selector.
std::string Selected(int selector, const std::string &message) {
   return std::string(1, static_cast<char>(selector)) + message;
}

std::vector<Seed> SetSeeds() {
   std::vector<Seed> seeds = {
       {"set_command", "domain_backslash_user", Selected(0, kCorpAlice)},
       {"set_command", "user_at_domain", Selected(0, SetMessage("alice@corp.example", "s3cret"))},
       {"set_command", "plain_user", Selected(0, SetMessage("alice", "s3cret"))},
       {"set_command", "two_separators", Selected(0, SetMessage("A\\B@C", "pw"))},
       {"set_command", "empty_parts", Selected(0, SetMessage("\\", ""))},
       {"set_command", "empty_password", Selected(0, SetMessage("bob", ""))},
       {"set_command", "non_ascii",
        Selected(0, SetMessage("D\xC3\xB6m\\\xC3\xBCser", "p\xC3\xA4ss\xF0\x9F\x94\x91"))},
       {"set_command", "max_length",
        Selected(0, SetMessage(std::string(256, 'u'), std::string(256, 'p')))},
       {"set_command", "max_bytes_two_byte_chars",
        Selected(0, SetMessage(Repeated("\xC3\xA9", 128), "x"))},
       {"set_command", "invalid_utf8", Selected(0, SetMessage("\xFF\xFE", "\xC3"))},
       {"set_command", "length_257", Selected(0, kLength257)},
       {"set_command", "version_2", Selected(0, SetMessage(Request("alice", "pw", 2)))},
       {"set_command", "absent_body", Selected(0, wire::AbsentBody())},
       {"set_command", "truncated", Selected(0, SetMessage("alice", "s3cret").substr(0, 13))},
       {"set_command", "trailing_bytes", Selected(0, SetMessage("alice", "pw") + "junk")},
       {"set_command", "leading_byte_any", Selected(0xA5, SetMessage("alice", "pw"))},
       {"set_command", "empty_argument", ""},
       {"set_command", "leading_byte_only", std::string(1, '\0')},
       {"set_command", "stale_values", Selected(0x80, kCorpAlice)},
   };
   const char *const faults[] = {"user_conversion",    "password_conversion", "open_key",
                                 "set_autoadminlogon", "set_domain",          "set_user",
                                 "delete_count",       "delete_password",     "open_policy",
                                 "store_secret"};
   int selector = 1;
   for (const char *fault : faults) {
      seeds.push_back(
          {"set_command", std::string("fault_") + fault, Selected(0x80 | selector++, kCorpAlice)});
   }
   return seeds;
}

std::vector<Seed> MessageSeeds() {
   return {
       {"messages", "requirements", wire::RequirementsReply(true)},
       {"messages", "query_abc", wire::QueryReply(true, "abc")},
       {"messages", "query_empty", wire::QueryReply(false, "")},
       {"messages", "query_max", wire::QueryReply(true, std::string(256, 'q'))},
       {"messages", "set_domain_user", kCorpAlice},
       {"messages", "set_four_byte_string", SetMessage("abcd", "efgh")},
       {"messages", "set_version_2", SetMessage(Request("a", "b", 2))},
       {"messages", "set_absent_body", wire::AbsentBody()},
       {"messages", "set_length_257", kLength257},
       {"messages", "empty", ""},
   };
}

std::vector<Seed> AllSeeds() {
   std::vector<Seed> seeds = SetSeeds();
   for (Seed &seed : MessageSeeds()) {
      seeds.push_back(std::move(seed));
   }
   return seeds;
}

class FuzzSeedTest : public ::testing::TestWithParam<Seed> {};

TEST_P(FuzzSeedTest, HoldsTheBytesTheWireBuilderWrites) {
   const Seed &seed = GetParam();
   const std::filesystem::path path = SeedPath(seed.harness) / seed.name;
   ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
   EXPECT_EQ(wire::AsBytes(ReadFile(path)), wire::AsBytes(seed.bytes));
}

INSTANTIATE_TEST_SUITE_P(Corpora, FuzzSeedTest, ::testing::ValuesIn(AllSeeds()),
                         [](const auto &info) {
                            return info.param.harness + "_" + info.param.name;
                         });

// A seed the generator adds must be added to the table above too.
TEST(FuzzSeeds, EveryMessageSeedIsHeldToTheBuilder) {
   for (const std::string harness : {"set_command", "messages"}) {
      std::set<std::string> listed;
      for (const Seed &seed : AllSeeds()) {
         if (seed.harness == harness) {
            listed.insert(seed.name);
         }
      }
      std::set<std::string> present;
      for (const auto &entry : std::filesystem::directory_iterator(SeedPath(harness))) {
         present.insert(entry.path().filename().string());
      }
      EXPECT_EQ(present, listed) << harness;
   }
}

}  // namespace
