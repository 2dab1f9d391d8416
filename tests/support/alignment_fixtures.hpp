// Test fixtures of the alignment engine: position-position score matrices
// built in memory, alignments as lists of position pairs, and a scope that
// works in another directory (for the reports written to the current one).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace trv::test {

// S(i, j) at s[(i - 1) + (j - 1) * ld], as the kernels read it.
struct Matrix {
  std::int32_t l1 = 0, l2 = 0, ld = 1;
  std::vector<float> s;

  Matrix() = default;
  // Values column by column, ld = l1.
  Matrix(std::int32_t rows, std::int32_t cols, std::vector<float> values)
      : l1(rows), l2(cols), ld(std::max(1, rows)), s(std::move(values))
  {
  }
  // S(i, j) = fn(i, j) with the given leading dimension (at least l1);
  // rows beyond l1 hold a value that must never be read as a score.
  template <class Fn>
  static Matrix from(std::int32_t rows, std::int32_t cols, Fn fn, std::int32_t ld = 0)
  {
    Matrix m;
    m.l1 = rows;
    m.l2 = cols;
    m.ld = std::max({1, rows, ld});
    m.s.assign(static_cast<std::size_t>(m.ld) * std::max(1, cols), 1.0e30f);
    for (std::int32_t j = 1; j <= cols; ++j)
      for (std::int32_t i = 1; i <= rows; ++i) m.s[(i - 1) + static_cast<std::size_t>(j - 1) * m.ld] = fn(i, j);
    return m;
  }
};

// An alignment of two sequences: (position of sequence 1, position of
// sequence 2) at each alignment position, 0 for a gap.
using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Makes `dir` the current directory for the life of the object.
class InDirectory {
public:
  explicit InDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path())
  {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

private:
  std::filesystem::path old_;
};

}  // namespace trv::test
