// Tests of the superpose command, its side-chain swap stage and the check
// of a model against its alignment entry.
#include "alignment/structure/superpose_module.hpp"

#include "modelio/check_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace trv::superpose_module {
namespace {

using test::AtomSpec;
using test::LogCapture;
using test::ResidueSpec;

// Residue type numbers of the shipped residue library; the chk_aln_model test below prints type 4
// as E and 6 as G.
constexpr int ala = 1, asp = 3, glu = 4, gly = 6;

// A residue of type t with its main chain and side chain, placed at the
// k-th step of a zig-zag chain; side-chain atoms spread out so that an
// exchange of two of them always shows in the RMS deviation.
ResidueSpec residue(int t, int k)
{
  // Origin of step k: x advances 3.8 per residue, y alternates 0 and 1.5, and z cycles 0, 0.3,
  // 0.6; for k = 4 that is (15.2, 0, 0.3).
  const float x0 = 3.8f * static_cast<float>(k), y0 = (k % 2 == 0) ? 0.0f : 1.5f, z0 = 0.3f * static_cast<float>(k % 3);
  // Every type gets N, CA, C and O, so gly has 4 atoms; with the side chains below, ala has 5, asp
  // 8 and glu 9, the counts behind the pair totals in the tests.
  ResidueSpec r{t, {{"N", {x0, y0, z0}}, {"CA", {x0 + 1.4f, y0 + 0.3f, z0}}, {"C", {x0 + 2.4f, y0 - 0.8f, z0 + 0.2f}},
                    {"O", {x0 + 2.2f, y0 - 2.0f, z0 + 0.3f}}}};
  const auto side = [&](const char* name, float dx, float dy, float dz) {
    r.atoms.push_back({name, {x0 + dx, y0 + dy, z0 + dz}});
  };
  if (t == ala || t == asp || t == glu) side("CB", 1.6f, 1.2f, 0.9f);
  if (t == asp || t == glu) side("CG", 1.9f, 2.5f, 0.4f);
  if (t == asp) {
    side("OD1", 1.1f, 3.4f, 0.2f);
    side("OD2", 3.0f, 2.7f, -0.4f);
  }
  if (t == glu) {
    side("CD", 2.3f, 3.8f, 1.2f);
    side("OE1", 1.5f, 4.6f, 1.7f);
    side("OE2", 3.5f, 3.9f, 1.4f);
  }
  return r;
}

// Residue k of types goes to step k, counting from 0, so no two residues share an origin.
std::vector<ResidueSpec> chain(const std::vector<int>& types)
{
  std::vector<ResidueSpec> out;
  for (std::size_t k = 0; k < types.size(); ++k) out.push_back(residue(types[k], static_cast<int>(k)));
  return out;
}

// Exchanges the coordinates of two named atoms of residue r (1-based).
void exchange(std::vector<ResidueSpec>& residues, int r, const std::string& a, const std::string& b)
{
  // r counts from 1, hence r - 1; both names must exist in that residue.
  auto& atoms = residues[static_cast<std::size_t>(r - 1)].atoms;
  const auto find = [&](const std::string& n) {
    return std::find_if(atoms.begin(), atoms.end(), [&](const AtomSpec& s) { return s.name == n; });
  };
  auto i = find(a), j = find(b);
  std::swap(i->xyz, j->xyz);
}

// Flattens x, y and z atom by atom, so the z of atom i sits at index 3i - 1 (atom 5: index 14).
std::vector<float> coordinates_of(const model& m)
{
  std::vector<float> v;
  for (int i = 1; i <= m.cd.natm; ++i) {
    v.push_back(m.cd.x(i));
    v.push_back(m.cd.y(i));
    v.push_back(m.cd.z(i));
  }
  return v;
}

// Counts the log records containing what, one per record.
int occurrences(const LogCapture& log, const std::string& what)
{
  int n = 0;
  for (const auto& r : log.records()) n += r.find(what) != std::string::npos ? 1 : 0;
  return n;
}

class Superpose : public testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    trv_log_set(1, 1);  // notes on
    // Every test needs the shipped residue types, so setup stops if they fail to read.
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
  }

  // MODEL and MODEL2 from residue lists; every atom of MODEL selected.
  void build(const std::vector<ResidueSpec>& r1, const std::vector<ResidueSpec>& r2)
  {
    test::build_model(*m1, r1);
    test::build_model(*m2, r2);
    // One pick flag per atom of MODEL, all set, so every MODEL atom can take part.
    pick.assign(static_cast<std::size_t>(m1->cd.natm), logical(true));
  }
  // Passes the atom count of MODEL together with pick, and whatever alignment the test has built
  // in aln.
  superpose_result run(const superpose_settings& settings) { return superpose(*aln, *m1, *m2, pick, m1->cd.natm, settings, *libs); }

  // Default settings except the distance cutoff, which is 1.0 unless given.
  static superpose_settings plain(float cutoff = 1.0f)
  {
    superpose_settings s;
    s.distance_cutoff = cutoff;
    return s;
  }

  test::Libraries libs;
  test::Model m1, m2;
  test::Alignment aln;
  std::vector<logical> pick;
};

// ---- Equivalent residues and the alignment checks ----------------------------------------

TEST_F(Superpose, WithoutPositionsResiduesArePairedUpToTheSmallerCount)
{
  // Five residues against three: only asp, glu and ala pair, giving 8 + 9 + 5 = 22 atoms; every
  // pair of those 22 gives 22 × 21 / 2 = 231 distances.
  build(chain({asp, glu, ala, gly, asp}), chain({asp, glu, ala}));
  LogCapture log;
  const superpose_result r = run(plain());
  EXPECT_EQ(r.npairs, 8 + 9 + 5);
  EXPECT_EQ(r.ndistances, 22 * 21 / 2);
  // Pairing by residue count instead of by alignment is reported with compatm_245W.
  EXPECT_TRUE(log.contains("compatm_245W>")) << log.text();
}

TEST_F(Superpose, AlignmentEntriesAreCheckedAgainstTheirModels)
{
  const std::vector<int> types{asp, glu, ala, gly};
  build(chain(types), chain(types));
  const std::vector<float> before = coordinates_of(*m2);

  // Entry first has three residues for a four-residue MODEL, so the check fails before any swap.
  test::build_alignment(*aln, {{"first", {asp, glu, ala}, {1, 2, 3}}, {"second", types, {1, 2, 3}}});
  superpose_settings settings = plain();
  settings.swap_residue_codes = "DE";
  LogCapture log;
  EXPECT_THROW(run(settings), Failure);
  EXPECT_TRUE(log.contains("chk_aln_340E>")) << log.text();
  EXPECT_EQ(test::current_error().code, TRV_SEQUENCE_MISMATCH_ERROR);
  // No swap-stage message appears: the failure comes before match runs, and MODEL2 is untouched.
  EXPECT_FALSE(log.contains("match___359")) << log.text();
  EXPECT_EQ(coordinates_of(*m2), before);

  // Differing types are only reported; the alignment's own positions are used.
  test::build_alignment(*aln, {{"first", {asp, glu, gly, gly}, {1, 2, 0, 4}}, {"second", types, {1, 2, 3, 4}}});
  log.clear();
  // Position 3 of entry first is 0, so only residues 1, 2 and 4 pair: asp 8 + glu 9 + gly 4 = 21
  // atoms.
  const superpose_result r = run(plain());
  // Entry first has gly where MODEL has ala at position 3, and this only draws a warning.
  EXPECT_TRUE(log.contains("chk_aln_339W>")) << log.text();
  EXPECT_TRUE(log.contains("  1  first")) << log.text();
  EXPECT_TRUE(log.contains("  2  second")) << log.text();
  EXPECT_EQ(r.npairs, 8 + 9 + 4);
}

TEST(ChkAlnModel, ComparesTypesByNumberAndCountsStrictly)
{
  test::load_messages();
  test::Libraries libs;
  ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
  test::Model m;
  test::Alignment aln;
  test::build_model(*m, chain({asp, glu, ala}));
  test::build_alignment(*aln, {{"x", {asp, gly, ala}, {1, 2, 3}}, {"y", {asp, glu}, {1, 2, 0}}});
  LogCapture log;
  // Entry x differs from the model at position 2 only, so exactly one warning record is logged.
  check_routines::chk_aln_model(m->seq, aln->seq(1), *libs);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_THAT(log.records()[0], testing::HasSubstr("position       2: model type       4 E, alignment entry type       6 G"));
  // Entry y has two residues for the three of the model, and a count mismatch throws instead of
  // warning.
  EXPECT_THROW(check_routines::chk_aln_model(m->seq, aln->seq(2), *libs), Failure);
  EXPECT_THAT(test::current_error().message, testing::HasSubstr("The model has       3 residues, its alignment entry       2"));
}

TEST_F(Superpose, BadInputFailsBeforeAnythingChanges)
{
  const std::vector<int> types{asp, glu, ala};
  std::vector<ResidueSpec> swapped = chain(types);
  exchange(swapped, 1, "OD1", "OD2");
  build(chain(types), swapped);
  superpose_settings settings = plain();
  settings.swap_residue_codes = "D";

  // Swap codes with a single alignment entry are refused with superpo_336E.
  test::build_alignment(*aln, {{"only", types, {1, 2, 3}}});  // positions, but one entry
  LogCapture log;
  EXPECT_THROW(run(settings), Failure);
  EXPECT_TRUE(log.contains("superpo_336E>")) << log.text();

  // With an empty alignment the run gets as far as the coordinate check, which fails with
  // superpo_247E below.
  test::build_alignment(*aln, {});
  const std::vector<float> before = coordinates_of(*m2);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    // Atom 5 of MODEL2 is the CB of residue 1; a NaN or an infinity there must stop the run.
    m2->cd.z(5) = bad;
    log.clear();
    EXPECT_THROW(run(settings), Failure);
    EXPECT_TRUE(log.contains("superpo_247E>")) << log.text();
    m2->cd.z(5) = before[14];
    // Residue 1 of MODEL2 still has OD1 and OD2 exchanged, so unchanged coordinates show the swap
    // stage never ran.
    EXPECT_EQ(coordinates_of(*m2), before);
  }
  // A non-finite coordinate in MODEL fails too, and also leaves MODEL2 as it was.
  m1->cd.x(2) = -std::numeric_limits<float>::infinity();
  EXPECT_THROW(run(settings), Failure);
  EXPECT_EQ(coordinates_of(*m2), before);
}

// ---- The swap stage ------------------------------------------------------------------

TEST_F(Superpose, OnlyTheSwapThatLowersTheDeviationStays)
{
  const std::vector<int> types{asp, glu, asp, ala, glu, asp};
  std::vector<ResidueSpec> swapped = chain(types);
  // Only residue 3 is disturbed, so among the six candidate residues only its swap lowers the
  // deviation.
  exchange(swapped, 3, "OD1", "OD2");
  build(chain(types), swapped);
  LogCapture log;
  // match alone, without the fit: its swaps must restore MODEL2 exactly.
  match(*m1, *m2, "DE", *libs);
  EXPECT_EQ(coordinates_of(*m2), coordinates_of(*m1));  // bit for bit
  EXPECT_EQ(occurrences(log, "match___356_>"), 1) << log.text();
  EXPECT_TRUE(log.contains("residue       3 of type D")) << log.text();
  EXPECT_TRUE(log.contains("match___359_>")) << log.text();

  // Through the command: the swaps come before the fit, which then finds
  // the copies equal.
  test::build_model(*m2, swapped);
  superpose_settings settings = plain();
  settings.swap_residue_codes = "DE";
  log.clear();
  const superpose_result r = run(settings);
  EXPECT_EQ(occurrences(log, "match___356_>"), 1) << log.text();
  // The swaps come before the fit statistics, so the deviation before the fit is already 0.
  EXPECT_EQ(r.rms_before, 0.0f);
  EXPECT_LT(r.rms_after, 1e-5f);
}

TEST_F(Superpose, ResiduesWithoutPairsAreReportedWithEqualDeviations)
{
  std::vector<ResidueSpec> moved = chain({ala, asp});
  // Every atom of residue 1 moves 0.5 in y, giving that residue an RMS deviation of 0.5 whatever
  // swap is tried.
  for (auto& a : moved[0].atoms) a.xyz[1] += 0.5f;
  build(chain({ala, asp}), moved);
  const std::vector<float> before = coordinates_of(*m2);
  LogCapture log;
  match(*m1, *m2, "A", *libs);
  ASSERT_EQ(occurrences(log, "match___356_>"), 1) << log.text();
  // Before and after are equal, so nothing is swapped and MODEL2 stays as built.
  EXPECT_THAT(log.text(), testing::HasSubstr("before       0.5000, after       0.5000"));
  EXPECT_EQ(coordinates_of(*m2), before);
}

TEST_F(Superpose, DifferentAtomCountsSkipTheSwapsButNotTheFit)
{
  std::vector<ResidueSpec> swapped = chain({asp, glu});
  exchange(swapped, 1, "OD1", "OD2");
  swapped[1].atoms.pop_back();  // OE2 missing
  build(chain({asp, glu}), swapped);
  const std::vector<float> before = coordinates_of(*m2);
  LogCapture log;
  match(*m1, *m2, "DE", *libs);
  // Residue 2 has 9 atoms in MODEL and 8 in MODEL2, so match warns with 360W and swaps nothing,
  // not even residue 1.
  EXPECT_TRUE(log.contains("match___360W>")) << log.text();
  EXPECT_EQ(coordinates_of(*m2), before);
  superpose_settings settings = plain();
  settings.swap_residue_codes = "DE";
  const superpose_result r = run(settings);
  // The fit runs on the unswapped copy, so the exchanged oxygens of residue 1 keep the deviation
  // above 0.5.
  EXPECT_GT(r.rms_after, 0.5f);
  // Asp 8 + glu without OE2 8 = 16 atom pairs.
  EXPECT_EQ(r.npairs, 8 + 8);
}

TEST_F(Superpose, AMismatchEndsTheStageKeepingEarlierSwaps)
{
  const std::vector<int> types{asp, asp, asp, asp};
  std::vector<ResidueSpec> swapped = chain(types);
  // Residues 1, 2 and 4 are exchanged; residue 3 gets a renamed atom on the next line.
  for (int r : {1, 2, 4}) exchange(swapped, r, "OD1", "OD2");
  swapped[2].atoms[4].name = "CX";  // CB of residue 3
  build(chain(types), swapped);
  LogCapture log;
  match(*m1, *m2, "D", *libs);
  // The name mismatch at residue 3 stops the stage with 357W, after residues 1 and 2 were swapped.
  EXPECT_TRUE(log.contains("match___357W>")) << log.text();
  EXPECT_EQ(occurrences(log, "match___356_>"), 2);
  const std::vector<float> first = coordinates_of(*m1), second = coordinates_of(*m2);
  // 48 floats are 16 atoms × 3: the eight atoms of each of residues 1 and 2.
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 48, second.begin()));  // residues 1 and 2 restored
  // From float 72, past the 24 atoms of residues 1 to 3, residue 4 keeps its exchange.
  EXPECT_NE(std::vector<float>(first.begin() + 72, first.end()), std::vector<float>(second.begin() + 72, second.end()));

  // Same atom count, but residue 2 starts one atom later in MODEL2.
  std::vector<ResidueSpec> shifted = chain({ala, asp, asp});
  // The CB of ala moves to the front of residue 2, so both models still have 13 atoms but their
  // residue starts differ.
  shifted[1].atoms.insert(shifted[1].atoms.begin(), shifted[0].atoms.back());
  shifted[0].atoms.pop_back();
  build(chain({ala, asp, asp}), shifted);
  log.clear();
  match(*m1, *m2, "D", *libs);
  // Differing residue boundaries give 358W and no swap at all.
  EXPECT_TRUE(log.contains("match___358W>")) << log.text();
  EXPECT_FALSE(log.contains("match___356")) << log.text();
}

// ---- Fit settings, results and the report -------------------------------------------

TEST_F(Superpose, WithoutSuperpositionOnlyStatisticsAreComputed)
{
  std::vector<ResidueSpec> moved = chain({asp, glu, ala});
  // Every atom of MODEL2 is shifted by 1 in x.
  for (auto& r : moved) for (auto& a : r.atoms) a.xyz[0] += 1.0f;
  build(chain({asp, glu, ala}), moved);
  const std::vector<float> before = coordinates_of(*m2);
  superpose_settings settings = plain();
  settings.do_superposition = false;
  LogCapture log;
  const superpose_result r = run(settings);
  // Without superposition the rotation is the identity and the translation zero.
  EXPECT_EQ(r.rotation, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(r.translation, (std::array<float, 3>{}));
  EXPECT_EQ(r.rms_before, r.rms_after);
  EXPECT_EQ(coordinates_of(*m2), before);
  EXPECT_FALSE(log.contains("Rotation matrix")) << log.text();
}

TEST_F(Superpose, RotationIsReturnedRowByRowAndLogged)
{
  std::vector<ResidueSpec> turned = chain({asp, glu, ala, glu});
  for (auto& r : turned) {
    for (auto& a : r.atoms) {  // quarter turn about z: (x, y, z) -> (-y, x, z), then a shift
      const float x = a.xyz[0];
      a.xyz[0] = -a.xyz[1] + 1.0f;
      a.xyz[1] = x;
    }
  }
  build(chain({asp, glu, ala, glu}), turned);
  LogCapture log;
  const superpose_result r = run(plain());
  // MODEL2 goes back by the inverse turn (x, y, z) -> (y, -x, z): row 1 is (0, 1, 0).
  const float expected[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r.rotation[k], expected[k], 1e-5f) << k;
  // The shift of 1 in x comes back as y = 1 - x', hence translation (0, 1, 0).
  EXPECT_NEAR(r.translation[1], 1.0f, 1e-4f);
  EXPECT_LT(r.rms_after, 1e-4f);
  // A rounded zero may print with either sign.
  EXPECT_TRUE(log.contains("Rotation matrix   :    -0.0000    1.0000") ||
              log.contains("Rotation matrix   :     0.0000    1.0000")) << log.text();
  EXPECT_TRUE(log.contains("X_new = Rotation * X  +  Translation")) << log.text();
}

TEST_F(Superpose, EquivalenceRefinementReturnsTheLastPass)
{
  // A core that fits and a segment that does not.
  std::vector<int> types(12, glu);
  std::vector<ResidueSpec> moved = chain(types);
  // Residues 10 to 12 (indices 9 to 11) move 1.5 in z, beyond the 1.0 cutoff, while the first nine
  // stay exact.
  for (std::size_t k = 9; k < 12; ++k) for (auto& a : moved[k].atoms) a.xyz[2] += 1.5f;
  build(chain(types), moved);
  test::Model copy;
  // A separate copy of MODEL2, built before the run, for the passes by hand.
  test::build_model(*copy, moved);

  superpose_settings settings = plain(1.0f);
  settings.refine_equivalences = true;
  LogCapture log;
  const superpose_result r = run(settings);
  // With equivalence refinement no rotation matrix is logged.
  EXPECT_FALSE(log.contains("Rotation matrix")) << log.text();

  // The same passes by hand: the first fit, then refits on the pairs within
  // the cutoff until their count equals the first fit's.
  std::vector<float> posdif(12), dpsdif(12);
  std::vector<int> columns(12);
  for (int k = 0; k < 12; ++k) columns[static_cast<std::size_t>(k)] = k + 1;
  fit_routines::fitxyz_settings f;
  // The hand passes use the same 1.0 cutoff as plain(1.0f).
  f.pair_cutoff = f.difference_cutoff = f.neighbour_cutoff = 1.0f;
  // The arrays of MODEL, with atom names cut to natm and residue starts cut to its 12 residues.
  const fit_routines::fixed_structure s1{m1->cd.x.data(), m1->cd.y.data(), m1->cd.z.data(),
                                         m1->cd.atmnam.elements().first(static_cast<std::size_t>(m1->cd.natm)),
                                         m1->cd.iatmr1.elements().first(12)};
  const fit_routines::moving_structure s2{copy->cd.x.data(), copy->cd.y.data(), copy->cd.z.data(),
                                          copy->cd.atmnam.elements().first(static_cast<std::size_t>(copy->cd.natm)),
                                          copy->cd.iatmr1.elements().first(12)};
  // The first fit runs without pair distances; its count of pairs within the cutoff is the target
  // for the refits.
  fit_routines::fit_statistics last = fit_routines::fitxyz(f, s1, s2, columns, columns, pick, posdif, dpsdif);
  const int reference = last.n_cutoff;
  f.pair_distance = true;
  int passes = 0;
  // At most 20 refits, stopping at the first whose count equals that of the first fit; the result
  // of the command must equal that last pass.
  for (; passes < 20; ++passes) {
    last = fit_routines::fitxyz(f, s1, s2, columns, columns, pick, posdif, dpsdif);
    if (last.n_cutoff == reference) break;
  }
  EXPECT_LT(passes, 20);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r.rotation[static_cast<std::size_t>(3 * i + j)], last.r[static_cast<std::size_t>(i + 3 * j)]);
  EXPECT_EQ(r.translation, last.t);
  EXPECT_EQ(r.n_cutoff, last.n_cutoff);
  // MODEL2 ends where the hand passes leave the copy.
  EXPECT_EQ(coordinates_of(*m2), coordinates_of(*copy));
}

TEST_F(Superpose, ReportLayout)
{
  // Asp 8 + ala 5 = 13 atoms, all picked and paired, which gives 13 × 12 / 2 = 78 distances in the
  // report.
  build(chain({asp, ala}), chain({asp, ala}));
  superpose_settings settings = plain(3.5f);
  settings.do_superposition = false;
  LogCapture log;
  // The result is not used; only the logged report is checked.
  run(settings);
  const std::string expected =
      "\n\nLeast-squares superposition: \n\n"
      "     PICKed MODEL atoms are used for superposition if\n"
      "     they have equivalent atoms in MODEL2\n\n"
      "     Superposition done               :         F\n"
      "     Refine using local substructures :         F\n"
      "     Numb of residues in MODEL        :         2\n"
      "     Numb of atoms/sel atoms in MODEL :        13       13\n"
      "     Numb of residues in MODEL2       :         2\n"
      "     Numb of atoms in MODEL2          :        13\n"
      "     Equivalences refinement          :         F\n"
      "     Numb of aligned equiv positions  :        13\n"
      "     Numb of aligned equiv distances  :        78\n"
      "     RMS before superposition         :    0.0000\n"
      "     RMS after superposition          :    0.0000\n"
      "     DRMS                             :    0.0000\n\n"
      "     Distance cutoff                  :    3.5000\n"
      "     Numb of equiv cutoff positions   :        13\n"
      "     Numb of equiv cutoff distances   :        78\n"
      "     Cutoff RMS after superposition   :    0.0000\n"
      "     Cutoff DRMS                      :    0.0000\n";
  // The whole report must arrive as a single log record, with the title as a record of its own.
  EXPECT_THAT(log.records(), testing::Contains(expected)) << log.text();
  EXPECT_THAT(log.records(), testing::Contains("\n\nSUPERPOSITION OF TWO 3D STRUCTURES (MODEL2 onto MODEL):\n"));
}

}  // namespace
}  // namespace trv::superpose_module
