// Times score-only calls of the affine-gap kernel for tools/peer_align.py.
//
//   peer_align_driver MATRIX PAIRS REPEATS
//
// MATRIX is a "#SIMILARITY" file of ours (20 codes, then 20 rows). PAIRS
// holds pairs of sequences, two lines each. For every pair and for the
// global and the local mode, the program builds the position-position
// matrix from the two sequences and runs the kernel, REPEATS times with
// the widest SIMD lanes and then with the scalar column fill; the matrix
// is built inside the timed region, as a peer builds its scores (its query
// profile) from the sequences inside its call. One line a pair and mode:
//   <mode> <length1> <length2> <score> <lanes: median min max s> <scalar: median min max s>
// Gap costs: g_o = -9, g_e = -1 (a gap of k costs 9 + k).
#include "alignment/sequence/compare_routines.hpp"
#include "objects/memory_array.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace cr = trv::compare_routines;

using Table = std::array<std::array<float, 20>, 20>;

struct Spread {
  double median, least, most;
};

// The position-position matrix of a and b (codes' order in `table`), then
// the kernel on it, timed together.
Spread timed_runs(int repeats, const std::string& a, const std::string& b, const std::string& codes,
                  const Table& table, const cr::lingp_settings& settings, cr::lingp_fill fill, float& score)
{
  const int l1 = static_cast<int>(a.size()), l2 = static_cast<int>(b.size());
  trv::Array<std::int32_t, 2> ialn;
  cr::expand_ialn(ialn, 2);
  std::int32_t npos = 0;
  std::vector<double> times;
  std::vector<float> s;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    s.assign(static_cast<std::size_t>(std::max(1, l1)) * static_cast<std::size_t>(std::max(1, l2)), 0.0f);
    std::vector<std::size_t> index_a(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) index_a[i] = codes.find(a[i]);
    for (int j = 0; j < l2; ++j) {
      const std::size_t jb = codes.find(b[static_cast<std::size_t>(j)]);
      float* column = &s[static_cast<std::size_t>(j) * static_cast<std::size_t>(l1)];
      for (int i = 0; i < l1; ++i) column[i] = table[index_a[static_cast<std::size_t>(i)]][jb];
    }
    cr::align_lingp(s, l1, l1, l2, -9.0f, -1.0f, score, ialn, 1, 2, npos, settings, fill);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front(), times.back()};
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MATRIX PAIRS REPEATS\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::string codes, line;
  Table value{};
  int row = 0;
  while (row < 20 && std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (codes.empty()) {
      codes = line.substr(0, 20);
      continue;
    }
    std::istringstream values(line);
    for (auto& x : value[static_cast<std::size_t>(row)]) values >> x;
    ++row;
  }
  if (row != 20) {
    std::fprintf(stderr, "%s: not a 20 x 20 similarity matrix\n", argv[1]);
    return 1;
  }
  const int repeats = std::max(1, std::atoi(argv[3]));
  std::ifstream pairs(argv[2]);
  std::string a, b;
  while (std::getline(pairs, a) && std::getline(pairs, b)) {
    const int l1 = static_cast<int>(a.size()), l2 = static_cast<int>(b.size());
    for (const bool local : {false, true}) {
      const cr::lingp_settings settings{.local = local, .want_alignment = false};
      float score = 0.0f, scalar_score = 0.0f;
      const Spread lanes = timed_runs(repeats, a, b, codes, value, settings, cr::lingp_fill::fast, score);
      const Spread scalar = timed_runs(repeats, a, b, codes, value, settings, cr::lingp_fill::scalar, scalar_score);
      if (score != scalar_score) {
        std::fprintf(stderr, "the fills differ: %g and %g\n", score, scalar_score);
        return 1;
      }
      std::printf("%s %d %d %.1f %.9f %.9f %.9f %.9f %.9f %.9f\n", local ? "local" : "global", l1, l2, score,
                  lanes.median, lanes.least, lanes.most, scalar.median, scalar.least, scalar.most);
    }
  }
  return 0;
}
