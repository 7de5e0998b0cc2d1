// Memory for a password and for the request bytes that carry it: a fixed
// capacity taken once, so no copy is ever left behind by a reallocation, and
// wiped when released, by writes the compiler may not drop.
#ifndef AUTOLOGON_HOST_SECRET_BUFFER_H
#define AUTOLOGON_HOST_SECRET_BUFFER_H

#include <cstddef>
#include <memory>

#include "wipe/secure_wipe.h"

namespace cli {

inline void WipeMemory(void *memory, std::size_t count) {
   SecureWipe(memory, count);
}

class SecretBuffer {
 public:
   explicit SecretBuffer(std::size_t capacity)
       : bytes_(new char[capacity + 1]()), capacity_(capacity) {}
   ~SecretBuffer() { WipeMemory(bytes_.get(), capacity_ + 1); }
   SecretBuffer(const SecretBuffer &) = delete;
   SecretBuffer &operator=(const SecretBuffer &) = delete;

   // False, appending nothing, when the bytes do not fit: the capacity never
   // grows, so a caller that drops this would go on with bytes missing.
   [[nodiscard]] bool Append(const void *data, std::size_t count) {
      if (count > capacity_ - size_) {
         return false;
      }
      const unsigned char *from = static_cast<const unsigned char *>(data);
      for (std::size_t i = 0; i < count; ++i) {
         bytes_[size_ + i] = static_cast<char>(from[i]);
      }
      size_ += count;
      return true;
   }
   // Wipes the bytes and holds none; the capacity stays.
   void Clear() { RemoveFirst(size_); }
   void RemoveLast() {
      if (size_ > 0) {
         bytes_[--size_] = 0;
      }
   }
   // Moves the bytes after the first `count` to the front, in place, and
   // wipes the bytes that are left over behind them.
   void RemoveFirst(std::size_t count) {
      if (count > size_) {
         count = size_;
      }
      for (std::size_t i = count; i < size_; ++i) {
         bytes_[i - count] = bytes_[i];
      }
      WipeMemory(bytes_.get() + size_ - count, count);
      size_ -= count;
   }

   // Always followed by a zero byte.
   const char *data() const { return bytes_.get(); }
   std::size_t size() const { return size_; }
   std::size_t capacity() const { return capacity_; }

 private:
   std::unique_ptr<char[]> bytes_;
   std::size_t capacity_;
   std::size_t size_ = 0;
};

}  // namespace cli

#endif
