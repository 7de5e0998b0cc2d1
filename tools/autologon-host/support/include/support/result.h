// How every part of the host says that something failed: a Result holds what
// was made or the Error that stopped it, and the Error carries the status
// the host exits with and the message it prints. A Result that nobody looks
// at is a failure nobody hears of, so the compiler insists it be looked at.
#ifndef AUTOLOGON_HOST_RESULT_H
#define AUTOLOGON_HOST_RESULT_H

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace outcome {

// The statuses the host exits with.
enum ExitStatus {
   kHandlerTrue = 0,
   kHandlerFalse = 1,
   kUsageError = 2,
   kModuleError = 3,
   kMachineError = 4,
   kOutputError = 5,    // standard output could not be written
   kInternalError = 6,  // the host itself failed, out of memory for one
   // doctor found nothing that blocks automatic logon or is unsafe, but
   // could not rule a finding out: what it needs could not be read
   kDoctorCannotTell = 7,
};

// Why something failed: the status the host exits with for it, and what it
// says.
struct Error {
   int exitStatus = kInternalError;
   std::string message;
};

// A T, or the Error that kept it from being made. Test it (true on success)
// before taking the value; value() of a failure, or error() of a success, is
// a fault of the caller.
template <class T>
class [[nodiscard]] Result {
   static_assert(!std::is_same<T, Error>::value, "a Result of an Error says nothing");

 public:
   // NOLINTBEGIN(google-explicit-constructor): a function returns its value
   // or its Error as it is.
   Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
   Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
   // NOLINTEND(google-explicit-constructor)

   bool ok() const { return state_.index() == 0; }
   explicit operator bool() const { return ok(); }

   T &value() & { return std::get<0>(state_); }
   const T &value() const & { return std::get<0>(state_); }
   T &&value() && { return std::get<0>(std::move(state_)); }
   T &operator*() & { return value(); }
   const T &operator*() const & { return value(); }
   T *operator->() { return &value(); }
   const T *operator->() const { return &value(); }

   const Error &error() const & { return std::get<1>(state_); }
   Error &&error() && { return std::get<1>(std::move(state_)); }

 private:
   std::variant<T, Error> state_;
};

// Success with nothing to hand back, or the Error.
template <>
class [[nodiscard]] Result<void> {
 public:
   Result() = default;
   // NOLINTNEXTLINE(google-explicit-constructor): as Result<T>'s.
   Result(Error error) : failed_(true), error_(std::move(error)) {}

   bool ok() const { return !failed_; }
   explicit operator bool() const { return ok(); }

   const Error &error() const & { return error_; }
   Error &&error() && { return std::move(error_); }

 private:
   bool failed_ = false;
   Error error_;
};

}  // namespace outcome

#endif
