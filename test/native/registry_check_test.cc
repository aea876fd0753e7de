// test/native/registry_check_test.cc: the export registry's position rule (1 to 18, each
// exactly once) and the faults it reports for repeated, missing and out-of-range positions.
#include "binding/registry_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using binding::Registration;

// Gives the complete set the cases start from: all_of(3) holds positions 3, 2, 1, each named "X",
// so an entry a case adds under another name can be told apart in the message.
std::vector<Registration> all_of(int count) {
  std::vector<Registration> v;
  for (int p = count; p >= 1; --p) v.push_back({p, "X"});  // order of registration is free
  return v;
}

TEST(RegistryCheck, FaultsOfEachKind) {
  struct Case {
    const char* name;
    std::vector<Registration> taken;
    std::string want;
  };
  // Appends last, so the added "Y" follows the "X" already at position 5, as in the expected "(X,
  // Y)".
  auto with = [](std::vector<Registration> v, Registration extra) {
    v.push_back(extra);
    return v;
  };
  auto without = [](std::vector<Registration> v, int position) {
    std::vector<Registration> out;
    for (const auto& r : v) {
      if (r.position != position) out.push_back(r);
    }
    return out;
  };
  // The case with two faults also pins their order and separator: the out-of-range 40 comes before
  // the missing 2, joined by "; ".
  const Case cases[] = {
      {"every position once", all_of(18), ""},
      {"a position twice", with(all_of(18), {5, "Y"}), "position 5 is taken 2 times (X, Y)"},
      {"a position missing", without(all_of(18), 13), "position 13 is not taken"},
      {"above the range", with(all_of(18), {19, "Z"}), "position 19 (Z) is outside 1-18"},
      {"zero", with(all_of(18), {0, "Z"}), "position 0 (Z) is outside 1-18"},
      {"moved out of the range", with(without(all_of(18), 2), {40, "Z"}),
       "position 40 (Z) is outside 1-18; position 2 is not taken"},
      {"nothing registered", {}, ""},
  };
  for (const Case& c : cases) {
    std::string got = binding::registry_faults(c.taken, 18);
    // An empty registry leaves `want` unused; rfind from 0 can match only at the start, so just
    // the first two faults are compared.
    if (c.taken.empty()) {
      EXPECT_EQ(got.rfind("position 1 is not taken; position 2 is not taken", 0), 0u) << c.name;
      continue;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
