// SHA-256 (FIPS 180-4), for telling whether the file a save would write has
// changed without holding a copy of it: the file may be an export of a
// whole hive.
#ifndef AUTOLOGON_HOST_STATE_FILE_SHA256_H
#define AUTOLOGON_HOST_STATE_FILE_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace state_file {

class Sha256 {
 public:
   using Digest = std::array<std::uint8_t, 32>;

   void Update(const std::uint8_t *data, std::size_t size);
   // The digest of everything given; the object is spent.
   Digest Finish();

 private:
   void Compress(const std::uint8_t *block);

   std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
   std::array<std::uint8_t, 64> block_ = {};
   std::size_t used_ = 0;      // bytes in block_
   std::uint64_t length_ = 0;  // bytes given in all
};

}  // namespace state_file

#endif
