// The baseline of the whole-run benchmark: reads the 38 numbers of the two
// input files (plain formatted input, comments skipped) and writes nine
// lines to "TAC.out". Nothing of the procedure or the kit.
#include <fstream>
#include <string>
#include <vector>

static std::vector<double> read_numbers(const char* name) {
  std::ifstream in(name);
  std::vector<double> v;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::size_t pos = 0;
    while (pos < line.size()) {
      std::size_t used = 0;
      try {
        v.push_back(std::stod(line.substr(pos), &used));
      } catch (...) {
        break;
      }
      pos += used;
    }
  }
  return v;
}

int main() {
  const auto c = read_numbers("TIDRA_Constraints.dat");
  const auto s = read_numbers("TIDRA_Survey.dat");
  std::ofstream out("TAC.out");
  const char* labels[] = {"Sardine TAC: ",
                          "Initial anchovy TAC: ",
                          "Revised anchovy TAC: ",
                          "Final anchovy TAC: ",
                          "Additional season anchovy TAC: ",
                          "Initial sardine TAB: ",
                          "Revised sardine TAB: ",
                          "Final sardine TAB: ",
                          "Additional season sardine TAB: "};
  for (int i = 0; i < 9; ++i)
    out << labels[i] << (c.size() + s.size() + static_cast<std::size_t>(i)) << '\n' << std::flush;
  return c.size() == 26 && s.size() == 12 ? 0 : 1;
}
