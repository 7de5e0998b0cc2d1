// The one owner of a file descriptor in the state file's code: it closes the
// descriptor when it goes, so that no return between an open and its close
// leaks one. Move-only; release() gives the descriptor up.
#ifndef AUTOLOGON_HOST_STATE_FILE_UNIQUE_FD_H
#define AUTOLOGON_HOST_STATE_FILE_UNIQUE_FD_H

#include <unistd.h>

#include <cerrno>

namespace state_file {

class UniqueFd {
 public:
   UniqueFd() = default;
   // Takes `fd`, which may be -1 (none), as open returns it.
   explicit UniqueFd(int fd) : fd_(fd) {}
   ~UniqueFd() { reset(); }
   UniqueFd(const UniqueFd &) = delete;
   UniqueFd &operator=(const UniqueFd &) = delete;
   UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
   UniqueFd &operator=(UniqueFd &&other) noexcept {
      if (this != &other) {
         reset(other.release());
      }
      return *this;
   }

   int get() const { return fd_; }
   explicit operator bool() const { return fd_ >= 0; }

   // Closes the descriptor held, if any, and holds `fd` instead. errno is
   // kept as it was, so that a failure can be said after its descriptors
   // are closed.
   void reset(int fd = -1) {
      const int old = fd_;
      fd_ = fd;
      if (old >= 0) {
         const int saved = errno;
         (void)::close(old);
         errno = saved;
      }
   }
   // The descriptor, which the caller now closes; this holds none.
   [[nodiscard]] int release() {
      const int fd = fd_;
      fd_ = -1;
      return fd;
   }
   // Closes now, for a caller that must know whether the close worked (a
   // written file's close can report a failed write): close's result, with
   // errno as close left it. Holds none afterwards either way.
   [[nodiscard]] int Close() { return ::close(release()); }

 private:
   int fd_ = -1;
};

}  // namespace state_file

#endif
