// The seed inputs of the fuzz harnesses, all in one table: make_seeds writes
// it into corpus/<harness>/ (the fuzz_corpus target), and the messages tests
// hold the committed files to it. Messages are built with the wire builder
// (tools/wire), so every seed is the bytes the service would send.
#ifndef AUTOLOGON_FUZZ_SEED_TABLE_H
#define AUTOLOGON_FUZZ_SEED_TABLE_H

#include <string>
#include <vector>

namespace fuzz_seeds {

struct Seed {
   std::string harness;  // the corpus directory
   std::string name;     // the file name in it
   std::string bytes;
};

// The harnesses that have a corpus; each directory holds exactly its seeds.
std::vector<std::string> Harnesses();

// Every seed of every harness.
std::vector<Seed> AllSeeds();

}  // namespace fuzz_seeds

#endif
