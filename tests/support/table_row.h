// How a row of a parameterised table shows: by its `label` (or its `name`),
// both in a failure message and as the test's name, never as its bytes, which
// may hold a password. A test file takes it with `using table_row::operator<<;`
// in the namespace of its rows, where GoogleTest's printer finds it, and names
// its instantiations with `table_row::Name()`.
#ifndef AUTOLOGON_TESTS_TABLE_ROW_H
#define AUTOLOGON_TESTS_TABLE_ROW_H

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace table_row {

template <typename Row>
auto NameOf(const Row &row) -> decltype(std::string(row.label)) {
   return std::string(row.label);
}

template <typename Row>
auto NameOf(const Row &row) -> decltype(std::string(row.name)) {
   return std::string(row.name);
}

// Only for types with a label or a name; any other type prints as it would.
template <typename Row>
auto operator<<(std::ostream &out, const Row &row) -> decltype(NameOf(row), out) {
   return out << NameOf(row);
}

// The name generator of INSTANTIATE_TEST_SUITE_P.
struct Name {
   template <typename Row>
   std::string operator()(const ::testing::TestParamInfo<Row> &info) const {
      return NameOf(info.param);
   }
};

}  // namespace table_row

#endif
