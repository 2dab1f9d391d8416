// Colouring a model by a two-entry alignment: the value of each residue
// from the gaps around it, every atom of a residue, and the refusals that
// leave the B factors untouched.
#include "alignment/sequence/color_aln_model_module.hpp"

#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trv {
namespace {

class ColorAlnModel : public testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    // Four residues of types 1..4 with two atoms each.
    std::vector<test::ResidueSpec> residues;
    // Residue r has type r + 1 and two atoms, CA and CB, so each residue owns atoms 2r + 1 and 2r
    // + 2.
    for (int r = 0; r < 4; ++r)
      residues.push_back({r + 1, {{"CA", {float(r), 0, 0}}, {"CB", {float(r), 1, 0}}}});
    test::build_model(*mdl, residues);
  }
  // Colours from an alignment of the given entries; B starts at 9.
  std::vector<float> colour(const std::vector<test::EntrySpec>& entries)
  {
    test::build_alignment(*aln, entries);
    // Every B factor starts at 9, so any value left unwritten shows up in the comparison.
    std::vector<float> b(8, 9.0f);
    color_aln_model_module::color_aln_model(*aln, mdl->seq.nres, mdl->seq.irestyp.elements().first(4),
                                            mdl->cd.iatmr1.elements().first(4), mdl->cd.natm, b);
    return b;
  }
  // Per-atom values of the per-residue ones.
  static std::vector<float> per_atom(const std::vector<float>& residues)
  {
    std::vector<float> atoms;
    for (const float v : residues) atoms.insert(atoms.end(), {v, v});
    return atoms;
  }

  test::Model mdl;
  test::Alignment aln;
};

const std::vector<int> model_types = {1, 2, 3, 4};

TEST_F(ColorAlnModel, ValuesFromTheGapsAroundEachResidue)
{
  // Entry 1 is the model's own row; in "entry 2 gapped at residue 2", residue 2 of the model faces
  // a gap, gets 2, and the others get 0.
  const struct {
    const char* what;
    std::vector<int> entry1, entry2;
    std::vector<float> expected;
  } cases[] = {
      {"identical rows", {1, 2, 3, 4}, {1, 2, 3, 4}, {0, 0, 0, 0}},
      {"entry 2 gapped at residue 2", {1, 2, 3, 4}, {1, 0, 2, 3}, {0, 2, 0, 0}},
      {"entry 1 gap at the first position", {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, {1, 0, 0, 0}},
      {"entry 1 gap at the last position", {1, 2, 3, 4, 0}, {1, 2, 3, 4, 5}, {0, 0, 0, 1}},
      {"a gap of entry 1 replaces 2", {1, 2, 0, 3, 4}, {1, 0, 2, 3, 4}, {0, 1, 1, 0}},
      {"unaligned ends", {1, 2, 3, 4}, {0, 1, 2, 0}, {2, 0, 0, 2}},
  };
  for (const auto& c : cases) {
    int n2 = 0;
    // Entry 2 needs as many residues as its largest index, all typed 5.
    for (const int r : c.entry2) n2 = std::max(n2, r);
    const std::vector<float> b =
        colour({{"model", model_types, c.entry1}, {"other", std::vector<int>(static_cast<std::size_t>(n2), 5), c.entry2}});
    EXPECT_EQ(b, per_atom(c.expected)) << c.what;
  }
}

TEST_F(ColorAlnModel, RefusalsLeaveTheBFactorsUntouched)
{
  const std::vector<int> column = {1, 2, 3, 4};
  const struct {
    const char* what;
    std::vector<test::EntrySpec> entries;
    int number;
  } cases[] = {
      {"one entry", {{"model", model_types, column}}, 345},
      {"three entries", {{"model", model_types, column}, {"b", model_types, column}, {"c", model_types, column}}, 345},
      {"no positions", {{"model", {}, {}}, {"b", {}, {}}}, 345},
      {"residue counts (4, 3)", {{"model", {1, 2, 3}, {1, 2, 3}}, {"b", {1, 2, 3}, {1, 2, 3}}}, 346},
      {"residue type 3 (3, 9)", {{"model", {1, 2, 9, 4}, column}, {"b", model_types, column}}, 347},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    std::vector<float> b;
    EXPECT_NE(flag_of([&] { b = colour(c.entries); }), 0) << c.what;
    EXPECT_EQ(log.count_message(c.number), 1) << c.what << "\n" << log.text();
    EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR) << c.what;
    trv_error_clear();
  }
  // The caller's array is untouched on failure.
  test::build_alignment(*aln, {{"model", {1, 2, 9, 4}, column}, {"b", model_types, column}});
  std::vector<float> b(8, 9.0f);
  EXPECT_NE(flag_of([&] {
              color_aln_model_module::color_aln_model(*aln, 4, mdl->seq.irestyp.elements().first(4),
                                                      mdl->cd.iatmr1.elements().first(4), 8, b);
            }),
            0);
  EXPECT_EQ(b, std::vector<float>(8, 9.0f));
}

}  // namespace
}  // namespace trv
