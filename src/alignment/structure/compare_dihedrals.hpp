// The dihedral share of the structure comparison command: the preparation
// of each template's angles and classes, the angle RMS matrices and class
// substitution tables of every pair, their reports, the plot file
// "dihs.kplt" and the residue-by-residue listing.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace trv::compare_module {

// The one-character labels of the dihedral classes 1..K: the digit, "*"
// for a number of two digits.
class class_labels {
public:
  explicit class_labels(int capacity);
  // The label of class c, "?" outside 1..K.
  char operator()(int c) const;
  // All K labels as texts of one character.
  std::span<const std::string> texts() const { return texts_; }

private:
  std::vector<std::string> texts_;
};

// The letters of the main-chain classes 1..6.
inline constexpr std::string_view mainchain_letters = "APBLEU";

// Folds the defined negative angles of the symmetric side chains of entry
// e by a half turn (an undefined angle stays undefined), then recomputes
// its dihedral classes (1..C, C + 1 unclassified) of types 1..ntypes and
// its main-chain classes from phi (type 2) and psi (type 3).
void prepare_dihedrals(alignment& aln, std::int32_t e, int ntypes, int nclasses, const libraries& libs);

// The angle RMS matrices Gk (n x n per type), the class substitution tables
// Tk (K x K per type) and the main-chain table (6 x 6).
class dihedral_tables {
public:
  dihedral_tables(std::int32_t n, int ntypes, int capacity);
  void clear_diagonal(std::int32_t i);
  // Adds the pair i < j: class substitutions at the positions where both
  // have a residue, and Gk(i, j), Gk(j, i) from the angle differences within
  // cutoffs[k + 1] (cutoffs[0] and [1] are the position and distance ones).
  void compare_pair(const alignment& aln, std::int32_t i, std::int32_t j, std::span<const float> cutoffs);
  // The angle blocks, the main-chain table (M + 1 classes) and the class
  // tables (C + 1 classes) to the log.
  void report(const alignment& aln, std::span<const float> cutoffs, std::span<const FixedText<4>> names,
              int nclasses, int nmainchain, const class_labels& labels) const;

private:
  float& g(int k, std::int32_t i, std::int32_t j);
  std::int32_t n_;
  int ntypes_, capacity_;
  std::vector<std::vector<float>> g_;        // per type, n x n
  std::vector<std::vector<int>> classes_;    // per type, K x K
  std::vector<int> mainchain_;               // 6 x 6
};

// "dihs.kplt": the angles of entries n - 1 and n at every position where
// either has a residue (0.0 for undefined angles and for the missing side).
void write_dihedral_plot(const alignment& aln);

// The listing of the last three entries (or all, when fewer), position by
// position: residue numbers, residue codes, main-chain and dihedral class
// letters.
void detailed_listing(const alignment& aln, const class_labels& labels, const libraries& libs);

}  // namespace trv::compare_module
