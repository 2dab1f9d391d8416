// The structure-dependent gap function: the alignment profile from the
// templates' secondary structure, accessibility and bend, the gap matrix
// from their CA distances and the profile, and its ends; templates from a
// PDB fixture and built in memory.
#include "alignment/sequence/align2d_routines.hpp"

#include "modelio/read_model_module.hpp"
#include "objects/memory_structure.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace a2 = trv::align2d_routines;
using trv::test::EntrySpec;
using trv::test::ResidueSpec;

class Align2d : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }

  // Entry e's per-residue data: secondary structure, accessibility, bend.
  void set_data(int e, const std::vector<int>& ss, const std::vector<float>& acc, const std::vector<float>& bend)
  {
    trv::structure& s = aln->struc(e);
    for (std::size_t r = 0; r < ss.size(); ++r) {
      s.isstruc(static_cast<int>(r) + 1) = ss[r];
      s.acc(static_cast<int>(r) + 1) = acc[r];
      s.curvn(static_cast<int>(r) + 1) = bend[r];
    }
  }

  trv::test::Alignment aln;
  trv::Array<float, 2> m;
};

// Residues of type 1 with one CA at each point (an empty point list
// element gives a residue with a CB only).
std::vector<ResidueSpec> ca_residues(const std::vector<std::vector<float>>& points)
{
  std::vector<ResidueSpec> out;
  for (const auto& p : points) {
    if (p.empty())
      out.push_back({1, {{"CB", {0.0f, 0.0f, 0.0f}}}});
    else
      out.push_back({1, {{"N", {p[0] - 1.0f, p[1], p[2]}}, {"CA", {p[0], p[1], p[2]}}}});
  }
  return out;
}

TEST_F(Align2d, WithoutStructuresOnlyTheDefaultDistanceCounts)
{
  trv::test::build_alignment(*aln, {EntrySpec{"a", {1, 2, 3}, {1, 2, 0, 3}}, EntrySpec{"b", {4, 5}, {0, 1, 2, 0}}});
  a2::make_aln_prof(*aln, 4, 2);
  for (int p = 1; p <= 4; ++p)
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(aln->prof(p, k), 0.0f);
  const a2::gap_function f{.c_burial = 3, .c_strand = 4, .c_dist = 2, .c_helix = 5, .c_bend = 6, .d_off = 5, .d_pow = 2};
  a2::calc_gapdst(f, 4, 2, m, *aln);
  EXPECT_EQ(m.bounds()[0], (trv::Bounds{0, aln->maxaln + 1}));
  EXPECT_EQ(m.bounds()[1], (trv::Bounds{0, aln->maxaln + 1}));
  for (int q = 0; q <= 5; ++q)
    for (int p = 0; p <= 5; ++p) {
      SCOPED_TRACE(testing::Message() << p << ", " << q);
      float want = 0.0f;
      if (p >= 1 && q <= 4 && p <= q) want = 2.0f * 100.0f + 1.0f;
      if ((p == 0 && q >= 1) || (p >= 1 && q == 5)) want = 1.0f;
      EXPECT_EQ(m(p, q), want);
    }
}

// A 20-residue helix read from a PDB fixture as the template of entry 1,
// entry 2 a sequence aligned residue by residue.
TEST_F(Align2d, TemplateFromAPdbFileGivesItsCaDistances)
{
  trv::test::Libraries libs;
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  trv::test::build_alignment(*aln, {EntrySpec{"tmpl", {}, std::vector<int>(20, 0)},
                                    EntrySpec{"target", std::vector<int>(20, 1), std::vector<int>(20, 0)}});
  for (int p = 1; p <= 20; ++p) aln->ialn(p, 1) = aln->ialn(p, 2) = p;
  trv::structure& s = aln->struc(1);
  trv::alloc_routines::amaxstructure(s, aln->seq(1));  // the reader grows what it finds sized together
  {
    trv::OpenFile fh(std::string(TRV_TEST_DATA_DIR) + "/psa/helix.pdb", "r");
    trv::FixedText<14> res[2];
    trv::FixedText<20> chain[2];
    res[0] = "FIRST";
    res[1] = "LAST";
    chain[0] = "@";
    ASSERT_EQ(trv::read_model_module::rdpdb(fh, trv::io_data{}, s.cd, aln->seq(1), false, res, chain, *libs), 0);
  }
  ASSERT_EQ(aln->seq(1).nres, 20);
  trv::alloc_routines::amaxstructure(s, aln->seq(1));
  s.struc_read = true;
  set_data(1, std::vector<int>(20, 2), std::vector<float>(20, 30.0f), std::vector<float>(20, 20.0f));

  a2::make_aln_prof(*aln, 20, 2);
  a2::calc_gapdst({.c_dist = 1, .d_off = 0, .d_pow = 1}, 20, 2, m, *aln);
  const auto ca = [&](int r) { return trv::atom_residue_routines::find_atom_name(s.cd, 20, r, "CA"); };
  for (int r = 1; r <= 20; ++r) EXPECT_EQ(s.idsta1(r), ca(r)) << r;
  const auto distance = [&](int p, int q) {
    const int i = ca(p), j = ca(q);
    const float dx = s.cd.x(j) - s.cd.x(i), dy = s.cd.y(j) - s.cd.y(i), dz = s.cd.z(j) - s.cd.z(i);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  EXPECT_NEAR(distance(1, 2), 3.8f, 0.05f);
  EXPECT_NEAR(distance(1, 4), 5.0f, 0.5f);
  EXPECT_EQ(m(1, 4), distance(1, 4) + 1.0f);
  EXPECT_EQ(m(5, 5), 1.0f);  // a position against itself is 0 Angstrom apart

  // With the offset 8 and the power 2, residues 5 Angstrom apart add
  // nothing; 16 positions apart they do.
  a2::calc_gapdst({.c_dist = 1, .d_off = 8, .d_pow = 2}, 20, 2, m, *aln);
  EXPECT_EQ(m(1, 4), 1.0f);
  EXPECT_EQ(m(1, 17), std::pow(distance(1, 17) - 8.0f, 2.0f) + 1.0f);
  EXPECT_GT(m(1, 17), 100.0f);

  // The environment of the all-helix template: helix 1, burial 0.7,
  // straightness 8/9.
  EXPECT_EQ(aln->prof(7, 1), 1.0f);
  EXPECT_EQ(aln->prof(7, 2), 0.0f);
  EXPECT_FLOAT_EQ(aln->prof(7, 3), 0.7f);
  EXPECT_FLOAT_EQ(aln->prof(7, 4), 1.0f - 20.0f / 180.0f);
}

TEST_F(Align2d, ProfileClipsItsDataAndFollowsTheSegmentRule)
{
  // Entry 2 has a gap at position 3 and entry 3 no structure.
  trv::test::build_alignment(*aln, {EntrySpec{"a", {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}},
                                    EntrySpec{"b", {1, 1, 1, 1}, {1, 2, 0, 3, 4}},
                                    EntrySpec{"c", {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}}});
  trv::test::set_template_structure(*aln, 1, ca_residues({{0, 0, 0}, {3, 0, 0}, {6, 0, 0}, {9, 0, 0}, {12, 0, 0}}));
  trv::test::set_template_structure(*aln, 2, ca_residues({{0, 1, 0}, {3, 1, 0}, {9, 1, 0}, {12, 1, 0}}));
  // a: helix, kink after the helix, none, kink before a strand, strand.
  set_data(1, {2, -2, 0, -2, 1}, {150, -5, 50, 100, 30}, {-10, 90, 200, 0, 45});
  // b: helix, terminus after the helix, strand, terminus after the strand.
  set_data(2, {2, -1, 1, -1}, {20, 40, 60, 80}, {0, 0, 0, 180});
  a2::make_aln_prof(*aln, 5, 3);
  struct Row {
    float helix, strand, burial, straight;
  };
  const Row want[] = {
      {1.0f, 0.0f, (0.0f + 0.8f) / 2, (1.0f + 1.0f) / 2},
      {1.0f, 0.0f, (1.0f + 0.6f) / 2, (0.5f + 1.0f) / 2},  // a kink and a terminus after a helix
      {0.0f, 0.0f, 0.5f, 0.0f},  // entry a alone
      {0.0f, 1.0f, (0.0f + 0.4f) / 2, (1.0f + 1.0f) / 2},  // a kink before a strand
      {0.0f, 1.0f, (0.7f + 0.2f) / 2, (0.75f + 0.0f) / 2},  // a terminus after a strand
  };
  for (int p = 1; p <= 5; ++p) {
    SCOPED_TRACE(p);
    const Row& r = want[p - 1];
    EXPECT_FLOAT_EQ(aln->prof(p, 1), r.helix);
    EXPECT_FLOAT_EQ(aln->prof(p, 2), r.strand);
    EXPECT_FLOAT_EQ(aln->prof(p, 3), r.burial);
    EXPECT_FLOAT_EQ(aln->prof(p, 4), r.straight);
  }

  // Minima and means over spans, and the ends.
  const a2::gap_function f{.c_burial = 2, .c_strand = 3, .c_helix = 5, .c_bend = 7, .d_off = 100};
  a2::calc_gapdst(f, 5, 3, m, *aln);
  const auto& prof = aln->prof;
  const float burial12 = (prof(1, 3) + prof(2, 3)) / 2, bend12 = (prof(1, 4) + prof(2, 4)) / 2;
  EXPECT_FLOAT_EQ(m(1, 2), 1.0f + 2 * burial12 + 7 * bend12 + 5 * 1.0f + 3 * 0.0f);
  EXPECT_FLOAT_EQ(m(4, 5), 1.0f + 2 * (prof(4, 3) + prof(5, 3)) / 2 + 7 * (prof(4, 4) + prof(5, 4)) / 2 + 0 + 3 * 1.0f);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_FLOAT_EQ(m(0, k), 2 * prof(1, 3) + 1.0f + 7 * prof(1, 4));
    EXPECT_FLOAT_EQ(m(k, 6), 2 * prof(5, 3) + 1.0f + 7 * prof(5, 4));
  }
  EXPECT_EQ(m(0, 0), 0.0f);
  EXPECT_EQ(m(3, 2), 0.0f);

  // The extra term adds its weighted mean over the span.
  trv::Array<float, 2> plain;
  a2::calc_gapdst(f, 5, 3, plain, *aln);
  const std::vector<float> extra = {1, 2, 3, 4, 5};
  a2::gap_function with_extra = f;
  with_extra.c_extra = 0.5f;
  a2::calc_gapdst(with_extra, 5, 3, m, *aln, extra);
  EXPECT_FLOAT_EQ(m(2, 4), plain(2, 4) + 0.5f * 9.0f / 3.0f);
  EXPECT_FLOAT_EQ(m(5, 5), plain(5, 5) + 0.5f * 5.0f);
  EXPECT_EQ(m(0, 3), plain(0, 3));
}

TEST_F(Align2d, CaLookupFillsIdsta1AndItsErrorLeavesTheMatrix)
{
  trv::test::build_alignment(*aln, {EntrySpec{"a", {1, 1, 1}, {1, 2, 3}}, EntrySpec{"b", {1, 1, 1}, {1, 2, 3}}});
  trv::test::set_template_structure(*aln, 1, ca_residues({{0, 0, 0}, {}, {7, 0, 0}}));
  a2::make_aln_prof(*aln, 3, 2);
  {
    trv::test::LogCapture log;
    a2::calc_gapdst({.c_dist = 1, .d_off = 0, .d_pow = 1}, 3, 2, m, *aln);
    EXPECT_EQ(log.count_message(285), 1) << log.text();  // residue 2 has no CA
  }
  trv::structure& s = aln->struc(1);
  EXPECT_EQ(s.idsta1(1), 2);
  EXPECT_EQ(s.idsta1(2), 0);
  EXPECT_EQ(s.idsta1(3), 5);
  EXPECT_EQ(m(1, 3), 8.0f);   // 7 Angstrom
  EXPECT_EQ(m(1, 2), 16.0f);  // no CA at position 2: 15 Angstrom

  // A residue whose first atom lies beyond the structure's atoms.
  for (auto& x : m.elements()) x = 42.0f;
  s.cd.iatmr1(3) = s.cd.natm + 5;
  trv::test::LogCapture log;
  EXPECT_EQ(trv::flag_of([&] { a2::calc_gapdst({.c_dist = 1}, 3, 2, m, *aln); }), 1);
  EXPECT_EQ(log.count_message(284), 1) << log.text();
  for (const float x : m.elements()) ASSERT_EQ(x, 42.0f);
}

// The running sums and minima give every cell exactly what a fresh
// computation of that pair alone gives.
TEST_F(Align2d, RunningSumsEqualADirectComputationOfEachPair)
{
  std::mt19937 gen(77);
  std::uniform_real_distribution<float> coord(-20.0f, 20.0f), acc(-20.0f, 130.0f), bend(-10.0f, 200.0f),
      unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> ss(-2, 2);
  const int npos = 30, nseq = 4;
  std::vector<EntrySpec> entries;
  std::vector<int> counts;
  for (int e = 1; e <= nseq; ++e) {
    EntrySpec spec{"e" + std::to_string(e), {}, {}};
    int r = 0;
    for (int p = 1; p <= npos; ++p) spec.column.push_back(unit(gen) < 0.2f ? 0 : ++r);
    spec.types.assign(static_cast<std::size_t>(r), 1);
    counts.push_back(r);
    entries.push_back(spec);
  }
  trv::test::build_alignment(*aln, entries);
  for (int e = 1; e <= 3; ++e) {  // entry 4 has no structure
    std::vector<std::vector<float>> points;
    std::vector<int> codes;
    std::vector<float> accs, bends;
    for (int r = 0; r < counts[e - 1]; ++r) {
      points.push_back(unit(gen) < 0.1f ? std::vector<float>{} : std::vector<float>{coord(gen), coord(gen), coord(gen)});
      codes.push_back(ss(gen));
      accs.push_back(acc(gen));
      bends.push_back(bend(gen));
    }
    trv::test::set_template_structure(*aln, e, ca_residues(points));
    set_data(e, codes, accs, bends);
  }
  std::vector<float> extra;
  for (int p = 0; p < npos; ++p) extra.push_back(coord(gen));
  const a2::gap_function f{.c_burial = 1.3f, .c_strand = 2.1f, .c_dist = 0.7f, .c_helix = 1.9f, .c_bend = 0.45f,
                           .c_extra = 0.3f, .d_off = 6.5f, .d_pow = 1.7f};
  a2::make_aln_prof(*aln, npos, nseq);
  a2::calc_gapdst(f, npos, nseq, m, *aln, extra);

  const auto& prof = aln->prof;
  for (int p = 1; p <= npos; ++p)
    for (int q = p; q <= npos; ++q) {
      float sum = 0.0f;
      int n = 0;
      for (int e = 1; e <= 3; ++e) {
        const trv::structure& s = aln->struc(e);
        const int r = aln->ialn(p, e), t = aln->ialn(q, e);
        if (r < 1 || t < 1 || s.idsta1(r) < 1 || s.idsta1(t) < 1) continue;
        const int i = s.idsta1(r), j = s.idsta1(t);
        const float dx = s.cd.x(j) - s.cd.x(i), dy = s.cd.y(j) - s.cd.y(i), dz = s.cd.z(j) - s.cd.z(i);
        sum += std::sqrt(dx * dx + dy * dy + dz * dz);
        ++n;
      }
      const float d = n > 0 ? sum / static_cast<float>(n) : 15.0f;
      float burial = 0.0f, straight = 0.0f, added = 0.0f;
      float helix = std::numeric_limits<float>::max(), strand = helix;
      for (int k = p; k <= q; ++k) {
        burial += prof(k, 3);
        straight += prof(k, 4);
        added += extra[static_cast<std::size_t>(k - 1)];
        helix = std::min(helix, prof(k, 1));
        strand = std::min(strand, prof(k, 2));
      }
      const float length = static_cast<float>(q - p + 1);
      float want = f.c_dist * std::pow(std::max(0.0f, d - f.d_off), f.d_pow) + 1.0f + f.c_burial * burial / length +
                   f.c_bend * straight / length + f.c_helix * helix + f.c_strand * strand;
      want += f.c_extra * added / length;
      ASSERT_EQ(m(p, q), want) << p << ", " << q;
    }
}

}  // namespace
