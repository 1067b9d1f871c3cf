// SPDX-License-Identifier: GPL-2.0-or-later
// Names for table-driven test cases: the case's own name, letters and digits only.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace zkv::testing {

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name;
    bool upper = true;
    for (const char* c = info.param.name; *c; ++c) {
      if (std::isalnum(static_cast<unsigned char>(*c))) {
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
      } else {
        upper = true;
      }
    }
    return name + "_" + std::to_string(info.index);
  }
};

// A case prints as its name, in the test list and in a failure's "where GetParam() = ...", the
// same in every build (its bytes would hold pointers). A file of table cases brings it into its
// own namespace with `using testing::PrintTo;` so that GoogleTest finds it.
template <typename Case>
requires requires(const Case& c) {
  std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace zkv::testing
