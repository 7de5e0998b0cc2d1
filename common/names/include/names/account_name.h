// How an account name splits into a domain and a user: DOMAIN\user at the
// first backslash, else user@domain at the first at sign, else a user alone
// with no domain. The module splits the name it writes to Winlogon so; the
// host checks the user part of a name with the same rule. Both separators
// are ASCII, so the rule reads UTF-8 and UTF-16 alike.
#ifndef AUTOLOGON_NAMES_ACCOUNT_NAME_H
#define AUTOLOGON_NAMES_ACCOUNT_NAME_H

#include <cstddef>

namespace account_name {

struct Split {
   // Where the domain and the user are in the name, each as a start and a
   // length; a name without a separator has a domain of length 0.
   std::size_t domainStart;
   std::size_t domainLength;
   std::size_t userStart;
   std::size_t userLength;
   // The separator's position, or the name's length when there is none.
   std::size_t separator;
};

template <typename Char>
constexpr Split SplitAt(const Char *name, std::size_t length) noexcept {
   for (std::size_t i = 0; i < length; ++i) {
      if (name[i] == static_cast<Char>('\\')) {
         return {0, i, i + 1, length - i - 1, i};
      }
   }
   for (std::size_t i = 0; i < length; ++i) {
      if (name[i] == static_cast<Char>('@')) {
         return {i + 1, length - i - 1, 0, i, i};
      }
   }
   return {length, 0, 0, length, length};
}

}  // namespace account_name

#endif
