// The designer's names of the design variables, with their units, as every part of the
// report writes them.
#pragma once

#include <string>
#include <vector>

namespace designopt {

struct VariableInfo {
  std::string name;       // in tables
  std::string axisLabel;  // on axes, with the unit
  int decimals;           // in tables and tooltips
};

// The grille's three variables; x1, x2, ... for a problem of another size.
inline std::vector<VariableInfo> variableInfo(int n) {
  if (n == 3) {
    return {{"Length", "Length (in)", 3}, {"Tolerance", "Tolerance", 6}, {"Tc", "Tc (°F)", 3}};
  }
  std::vector<VariableInfo> out;
  for (int j = 1; j <= n; ++j) out.push_back({"x" + std::to_string(j), "x" + std::to_string(j), 6});
  return out;
}

}  // namespace designopt
