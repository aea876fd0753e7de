// binding/registry_check.h: the rule the export registry's positions follow, apart from
// Node-API so the native tests can check it: positions 1 to kRegistryPositions, each taken by
// exactly one registrar. The module entry refuses to load when the rule is broken.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace binding {

inline constexpr int kRegistryPositions = 18;

struct Registration {
  int position;
  const char* name;  // the export or class it adds to
};

// Empty when every position 1..count is taken exactly once; otherwise the faults, one per
// position, separated by "; ".
inline std::string registry_faults(const std::vector<Registration>& taken, int count) {
  std::map<int, std::vector<const char*>> at;
  for (const Registration& r : taken) at[r.position].push_back(r.name);
  std::string out;
  auto add = [&out](const std::string& fault) {
    if (!out.empty()) out += "; ";
    out += fault;
  };
  for (const auto& [position, names] : at) {
    if (position < 1 || position > count) {
      add("position " + std::to_string(position) + " (" + names.front() + ") is outside 1-" +
          std::to_string(count));
    } else if (names.size() > 1) {
      std::string list;
      for (const char* n : names) list += (list.empty() ? "" : ", ") + std::string(n);
      add("position " + std::to_string(position) + " is taken " + std::to_string(names.size()) +
          " times (" + list + ")");
    }
  }
  for (int p = 1; p <= count; ++p) {
    if (!at.count(p)) add("position " + std::to_string(p) + " is not taken");
  }
  return out;
}

}  // namespace binding
