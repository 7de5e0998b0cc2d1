// The committed seed corpora of the fuzz harnesses (fuzz/corpus) hold exactly
// the seed table's bytes (fuzz/seed_table.cpp, which builds its messages with
// the wire builder): a seed file edited by hand, a table changed without
// writing the corpus again, or a file the table does not name fails here.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seed_table.h"
#include "wire/wire_messages.h"

namespace fuzz_seeds {

std::ostream &operator<<(std::ostream &out, const Seed &seed) {
   return out << seed.harness << "/" << seed.name;
}

}  // namespace fuzz_seeds

namespace {

using fuzz_seeds::Seed;

std::filesystem::path SeedPath(const std::string &harness) {
   return std::filesystem::path(AUTOLOGON_FUZZ_CORPUS) / harness;
}

std::string ReadFile(const std::filesystem::path &path) {
   std::ifstream in(path, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzSeedTest : public ::testing::TestWithParam<Seed> {};

TEST_P(FuzzSeedTest, HoldsTheBytesOfTheTable) {
   const Seed &seed = GetParam();
   const std::filesystem::path path = SeedPath(seed.harness) / seed.name;
   ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
   EXPECT_EQ(wire::AsBytes(ReadFile(path)), wire::AsBytes(seed.bytes));
}

INSTANTIATE_TEST_SUITE_P(Corpora, FuzzSeedTest, ::testing::ValuesIn(fuzz_seeds::AllSeeds()),
                         [](const auto &seedInfo) {
                            std::string name = seedInfo.param.harness + "_" + seedInfo.param.name;
                            for (char &c : name) {
                               c = c == '.' ? '_' : c;
                            }
                            return name;
                         });

// A seed file the table does not name is a seed nobody keeps.
TEST(FuzzSeeds, EachCorpusHoldsTheTableSeedsOnly) {
   for (const std::string &harness : fuzz_seeds::Harnesses()) {
      std::set<std::string> listed;
      for (const Seed &seed : fuzz_seeds::AllSeeds()) {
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
