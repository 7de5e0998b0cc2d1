// Writes the seed table into a corpus directory, one directory per harness
// holding exactly the table's seeds: files the table no longer names are
// removed. The fuzz_corpus target runs it on fuzz/corpus; run it after
// changing the table and commit the files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "seed_table.h"

namespace {

namespace fs = std::filesystem;

void RemoveUnlisted(const fs::path &directory, const std::set<std::string> &listed) {
   for (const auto &entry : fs::directory_iterator(directory)) {
      if (entry.is_regular_file() && listed.count(entry.path().filename().string()) == 0) {
         std::printf("removing %s\n", entry.path().string().c_str());
         fs::remove(entry.path());
      }
   }
}

bool Write(const fs::path &path, const std::string &bytes) {
   std::ofstream out(path, std::ios::binary | std::ios::trunc);
   out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
   out.close();
   if (!out) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", path.string().c_str());
      return false;
   }
   return true;
}

}  // namespace

int main(int argc, char **argv) {
   if (argc != 2) {
      std::fprintf(stderr, "usage: make_seeds <corpus directory>\n");
      return 2;
   }
   const fs::path root = argv[1];
   const std::vector<fuzz_seeds::Seed> seeds = fuzz_seeds::AllSeeds();
   try {
      for (const std::string &harness : fuzz_seeds::Harnesses()) {
         std::set<std::string> listed;
         for (const fuzz_seeds::Seed &seed : seeds) {
            if (seed.harness == harness) {
               listed.insert(seed.name);
            }
         }
         fs::create_directories(root / harness);
         RemoveUnlisted(root / harness, listed);
      }
      for (const fuzz_seeds::Seed &seed : seeds) {
         if (!Write(root / seed.harness / seed.name, seed.bytes)) {
            return 1;
         }
      }
   } catch (const fs::filesystem_error &error) {
      std::fprintf(stderr, "make_seeds: %s\n", error.what());
      return 1;
   }
   std::printf("%zu seeds written under %s\n", seeds.size(), root.string().c_str());
   return 0;
}
