// Consistency checks: atom-file sequences against alignment entries,
// templates, models, schedules, topology, and restraint sets.
#include "modelio/check_routines.hpp"

#include "objects/user_features.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace ck = trv::check_routines;

// Each test starts with the messages loaded and the shipped residue types read into libs, then
// works on a fresh model, alignment and log capture.
class Checks : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // An ASSERT inside SetUp ends the test before its body runs if the residue types cannot be
    // read.
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
  }

  // The atom-file sequence `pdb` (numbered from 1) against entry 1 = `entry`.
  int compare(const std::string& entry, const std::string& pdb)
  {
    // The alignment code 1abc is what the mismatch report shows, as the align code and as the atom
    // file 1abc.pdb.
    trv::test::set_alignment_entry(*aln, 1, "1abc", entry, *libs);
    trv::test::set_sequence(mdl->seq, pdb, *libs);
    mdl->cd.natm = 0;
    trv::alloc_routines::amaxmodel(*mdl);
    // Residues are numbered 1 to nres with blank insertion codes, so a mismatch at residue 3 is
    // reported as pdb residue number 3.
    for (int r = 1; r <= mdl->seq.nres; ++r) {
      mdl->cd.resnum(r) = r;
      mdl->cd.inscode(r) = " ";
    }
    // It returns 0 when the sequences agree and 1 on the first mismatch or on a length difference.
    return ck::chk_sequence("pdb", 1, mdl->cd, mdl->seq, *aln, "read_template_pdb", *libs);
  }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::test::Alignment aln;
  trv::test::LogCapture log;
};

TEST_F(Checks, SequencesThatAgree)
{
  EXPECT_EQ(compare("ACDEF", "ACDEF"), 0);
  EXPECT_EQ(compare("A.C", "AWC"), 0);  // an unknown (BLK) alignment residue matches anything
  EXPECT_TRUE(log.records().empty()) << log.text();
}

TEST_F(Checks, FirstMismatchIsReportedWithItsWindow)
{
  // The third residue differs (D in the alignment, W in the atom file), so message 291 is logged
  // and the length message 290 is not.
  EXPECT_EQ(compare("ACDEF", "ACWEF"), 1);
  EXPECT_EQ(log.count_message(291), 1);
  EXPECT_EQ(log.count_message(290), 0);
  EXPECT_EQ(trv::test::current_error().code, TRV_SEQUENCE_MISMATCH_ERROR);
  const std::string text = log.text();
  // The report prints a window of both sequences with an x above the mismatched column, and a
  // Match row with * where the residues agree and a blank where they differ.
  EXPECT_NE(text.find("                  x  (mismatch at alignment position      3)\n"
                      " Alignment      ACDEF"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("       PDB      ACWEF"), std::string::npos) << text;
  EXPECT_NE(text.find("     Match      ** **"), std::string::npos) << text;
  EXPECT_NE(text.find("  Alignment residue type    3 (D, ASP ) does not match pdb\n  residue type   19 (W, TRP ),"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  for align code 1abc (atom file 1abc.pdb), pdb residue number \"           3 \", chain \"A\""),
            std::string::npos)
      << text;
  // The two explanation paragraphs, word for word.
  const auto& records = log.records();
  ASSERT_GE(records.size(), 2u);
  // The last two records are the fixed explanation paragraphs, 200 and 343 characters long.
  EXPECT_EQ(records[records.size() - 2].size(), 200u);
  EXPECT_EQ(records.back().size(), 343u);
  EXPECT_EQ(records.back().substr(0, 74), "\n  Another possibility is that some residues in the atom file are missing,");
}

TEST_F(Checks, WindowMarksChainEndsAndBlanksBeforePositionOne)
{
  // Positions count residues only: after A, C and the chain break, alignment E meets atom-file W
  // at position 4. The break still takes a column in every row, shown as - in the PDB row and as a
  // blank in Match.
  EXPECT_EQ(compare("AC/DE", "ACDW"), 1);
  const std::string text = log.text();
  EXPECT_NE(text.find("                   x  (mismatch at alignment position      4)"), std::string::npos) << text;
  EXPECT_NE(text.find(" Alignment     AC/DE"), std::string::npos) << text;
  EXPECT_NE(text.find("       PDB     AC-DW"), std::string::npos) << text;
  EXPECT_NE(text.find("     Match     ** *"), std::string::npos) << text;
}

TEST_F(Checks, LengthDifferenceAndTheErrorLogSwitch)
{
  // The alignment entry is one residue shorter, so message 290 is logged and the marker stands at
  // position 5, the first position past the alignment's end.
  EXPECT_EQ(compare("ACDE", "ACDEF"), 1);
  EXPECT_EQ(log.count_message(290), 1);
  EXPECT_TRUE(log.contains("Sequence lengths differ: alignment entry       4 residues, atom file       5 residues;"));
  EXPECT_TRUE(log.contains(std::string(33, ' ') + "x  (mismatch at alignment position      5)\n"))
      << log.text();

  log.clear();
  EXPECT_EQ(compare("AWDE", "ACDEF"), 1);  // the earlier mismatch wins
  EXPECT_EQ(log.count_message(291), 1);
  EXPECT_EQ(log.count_message(290), 0);

  // Setting 3 is saved and set to 0; a residue mismatch then returns 0, while a length difference
  // still returns 1. The old value is restored at the end.
  const int errors = trv_log_get(3);
  trv_log_set(3, 0);
  trv_error_clear();
  EXPECT_EQ(compare("ACDEF", "ACWEF"), 0);  // differing residues pass unseen
  EXPECT_EQ(compare("ACDE", "ACDEF"), 1);   // a length difference does not
  trv_log_set(3, errors);
}

TEST_F(Checks, SequenceNotFound)
{
  // An 80-residue sequence is printed as a 75-character record followed by a 5-character one, and
  // the empty second sequence is printed as the "(none ...)" line.
  ck::show_seq_not_found(std::string(80, 'A'), "");
  const auto& r = log.records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1], std::string(75, 'A'));
  EXPECT_EQ(r[2], "AAAAA");
  EXPECT_EQ(r[4], "(none - usually because your chain ID did not match)");
}

TEST_F(Checks, TemplatesModelsSchedulesAndTopology)
{
  for (int i = 1; i <= 3; ++i) trv::test::set_alignment_entry(*aln, i, "code" + std::to_string(i), "AC", *libs);
  // Only entry 1 is marked as read, so checking up to 0 or 1 entries passes, while checking 3
  // entries fails and reports entry 2.
  aln->struc(1).struc_read = true;
  EXPECT_EQ(ck::chk_template_struc(*aln, 0, "talign"), 0);
  EXPECT_EQ(ck::chk_template_struc(*aln, 1, "talign"), 0);
  EXPECT_EQ(ck::chk_template_struc(*aln, 3, "talign"), 1);
  EXPECT_TRUE(log.contains("talign__282E> The structure of alignment entry       2 has not been read; entry code: code2"))
      << log.text();

  log.clear();
  // A zero first argument with a nonzero second one passes but logs 449; with both zero the check
  // fails and logs 450.
  EXPECT_EQ(ck::chk_model(3, 5, "energy"), 0);
  EXPECT_EQ(ck::chk_model(0, 5, "energy"), 0);
  EXPECT_EQ(log.count_message(449), 1);
  EXPECT_EQ(ck::chk_model(0, 0, "energy"), 1);
  EXPECT_EQ(log.count_message(450), 1);

  int step = 0;
  // A step of 0 is replaced by the limit, 5, with message 451. A nonzero step is kept, and a limit
  // of 0 fails with 452.
  EXPECT_EQ(ck::chk_schedule(step, 5, "optimize"), 0);
  EXPECT_EQ(step, 5);
  EXPECT_EQ(log.count_message(451), 1);
  step = 3;
  EXPECT_EQ(ck::chk_schedule(step, 5, "optimize"), 0);
  EXPECT_EQ(step, 3);
  EXPECT_EQ(ck::chk_schedule(step, 0, "optimize"), 1);
  EXPECT_EQ(log.count_message(452), 1);

  trv::test::set_sequence(mdl->seq, "AC", *libs);
  EXPECT_EQ(ck::chk_need_topology(*mdl, *libs, "energy"), 0);  // no residue has a topology entry
  // Once residue type 1 has atoms, the check fails (588) while the model has no bonds; with one
  // model bond and one bond parameter it passes again.
  libs->topology.restyp(1).natm = 5;
  EXPECT_EQ(ck::chk_need_topology(*mdl, *libs, "energy"), 1);
  EXPECT_EQ(log.count_message(588), 1);
  mdl->topo.nbond = 1;
  libs->parameters.nbndprm = 1;
  EXPECT_EQ(ck::chk_need_topology(*mdl, *libs, "energy"), 0);
  mdl->topo.nbond = 0;
}

// User-feature callback: it writes the int that data points to into *is_angle and returns 0 for
// success.
int angle_callback(void* data, int* is_angle)
{
  *is_angle = *static_cast<int*>(data);
  return 0;
}

TEST_F(Checks, AngularFeaturesAndSplineDerivatives)
{
  int ierr = -1;
  // Built-in types 2 and 4 are angular and 1 and 15 are not. Type 16 lies outside the built-in
  // range, so it returns false with ierr 1 while no user feature is registered under it.
  EXPECT_TRUE(ck::isangle(2, ierr));
  EXPECT_EQ(ierr, 0);
  EXPECT_TRUE(ck::isangle(4, ierr));
  EXPECT_FALSE(ck::isangle(1, ierr));
  EXPECT_FALSE(ck::isangle(15, ierr));
  EXPECT_EQ(ierr, 0);
  EXPECT_FALSE(ck::isangle(16, ierr));  // no user feature with that number
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(trv::test::current_error().message, "user_featu_E> Feature type 16 out of range\n");
  // It is static so the pointer given to user_feature_new stays valid after the test returns.
  static int yes = 1;
  const int type = trv::user_feature_new(nullptr, nullptr, nullptr, nullptr, angle_callback, &yes);
  // The new feature type is angular only because its callback reports yes = 1.
  EXPECT_TRUE(ck::isangle(type, ierr));
  EXPECT_EQ(ierr, 0);

  // For form 10 the derivative count is the product of the grid sizes times the feature count: 10
  // x 1 = 10, 5 x 7 x 2 = 70. A block ending after its fifth value counts as one feature (9), and
  // form 3 needs none.
  EXPECT_EQ(ck::get_spline_space_deriv(std::vector<int>{3, 1, 1, 1, 2, 2, 1}), 0);
  EXPECT_EQ(ck::get_spline_space_deriv(std::vector<int>{10, 10, 1, 1, 2, 16, 1}), 10);
  EXPECT_EQ(ck::get_spline_space_deriv(std::vector<int>{10, 5, 1, 1, 4, 47, 2, 7, 1, 2}), 70);
  EXPECT_EQ(ck::get_spline_space_deriv(std::vector<int>{10, 9, 1, 1, 2}), 9);
}

TEST_F(Checks, RestraintTypesAndSplines)
{
  // The limits allow forms up to 10, features up to 15 and groups up to 30, plus user feature
  // types 50 and 51 and user form 50.
  const ck::rsr_limits limits{.nforms = 10, .nfeatures = 15, .ngroups = 30, .user_feature = {50, 51},
                              .user_form = {50, 50}};
  // Spline parameters: kind (0 open, -1 periodic), lower bound, upper bound, step, two zeros, then
  // n grid values.
  auto spline = [](float kind, float a, float b, float h, int n) {
    std::vector<float> p = {kind, a, b, h, 0.0f, 0.0f};
    p.resize(p.size() + static_cast<std::size_t>(n), 0.0f);
    return p;
  };
  struct Case {
    const char* what;
    std::vector<int> block;
    std::vector<float> params;
    bool derivatives;
    int ierr;
    int message;  // 0: none
  };
  // Worked grids: 0 to 9 in steps of 1 fits exactly 10 points, and a step of 0.98 is too short
  // (688). -180 to 180 in steps of 10 fits 36 points, and 36 x 10.5 = 378 overshoots 360 (689).
  // The first three cases show the order: a form of 0 is reported before a bad group, and a bad
  // group before a feature type of 0.
  const std::vector<Case> cases = {
      {"form 0 before a bad group", {0, 1, 0, -1, 2, 2, 1}, {}, false, 1, 309},
      {"bad group before type 0", {1, 1, 0, -1, 2, 2, 1}, {}, false, 1, 311},
      {"feature type 0", {1, 1, 0, 0, 2, 2, 1}, {}, false, 1, 310},
      {"user form and feature", {50, 1, 51, 0, 2, 2, 1}, {}, false, 0, 0},
      {"gaussian", {3, 1, 1, 1, 2, 2, 1}, {1.0f, 0.1f}, false, 0, 0},
      {"open grid", {10, 10, 1, 1, 2, 16, 1}, spline(0.0f, 0.0f, 9.0f, 1.0f, 10), false, 0, 0},
      {"open grid too short", {10, 10, 1, 1, 2, 16, 1}, spline(0.0f, 0.0f, 9.0f, 0.98f, 10), false, 1, 688},
      {"periodic grid", {10, 36, 3, 1, 4, 42, 1}, spline(-1.0f, -180.0f, 180.0f, 10.0f, 36), false, 0, 0},
      {"periodic grid too long", {10, 36, 3, 1, 4, 42, 1}, spline(-1.0f, -180.0f, 180.0f, 10.5f, 36), false, 1, 689},
      {"short block is one feature", {10, 10, 1, 1, 2}, spline(0.0f, 0.0f, 9.0f, 1.0f, 10), false, 0, 0},
      {"parameter count", {10, 10, 1, 1, 2, 15, 1}, spline(0.0f, 0.0f, 9.0f, 1.0f, 9), false, 1, 312},
      {"negative grid count matching a short list", {10, -3, 1, 1, 2, 3, 1}, {0.0f, 0.0f, 1.0f}, false, 1, 312},
      {"second feature type 0", {10, 5, 1, 1, 4, 47, 2, 7, 0, 2}, {}, false, 1, 310},
      {"features beyond the block", {10, 5, 1, 1, 4, 47, 3, 7, 1, 2}, {}, false, 1, 310},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(ck::chk_rsr_type(c.block, c.params, limits, 7, "read_restraints", c.derivatives), c.ierr) << c.what;
    // A nonzero expected message must be logged exactly once; otherwise nothing at all may be
    // logged.
    if (c.message) EXPECT_EQ(log.count_message(c.message), 1) << c.what << "\n" << log.text();
    else EXPECT_TRUE(log.records().empty()) << c.what << "\n" << log.text();
  }

  // A 5 x 7 spline over two features: 35 + 12 parameters, + 70 derivatives.
  const std::vector<int> block = {10, 5, 1, 1, 4, 47, 2, 7, 1, 2};
  auto two = [](int extra) {
    // Two 6-value headers: the first grid runs from 0 to 4 in steps of 1 (5 points), the second
    // from 0 to 6 (7 points).
    std::vector<float> p = {0.0f, 0.0f, 4.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 6.0f, 1.0f, 0.0f, 0.0f};
    p.resize(p.size() + static_cast<std::size_t>(35 + extra), 0.0f);
    return p;
  };
  EXPECT_EQ(ck::chk_rsr_spline(block, 2, two(0), 1, "x", false), 0);
  EXPECT_EQ(ck::chk_rsr_spline(block, 2, two(70), 1, "x", true), 0);
  log.clear();
  // With derivatives requested but absent, 47 values fall short of 47 + 70 = 117.
  EXPECT_EQ(ck::chk_rsr_spline(block, 2, two(0), 1, "x", true), 1);
  EXPECT_TRUE(log.contains("has      47 parameters for       2 features; expected     117")) << log.text();
  log.clear();
  std::vector<int> skewed = block;
  skewed[7] = 8;  // the second grid claims 8 points over 0..6 in steps of 1
  // Five extra values make 5 x 8 = 40 grid values, so the count agrees and the failure comes from
  // the second grid's range and step.
  std::vector<float> p = two(5);
  EXPECT_EQ(ck::chk_rsr_spline(skewed, 2, p, 4, "x", false), 1);
  EXPECT_TRUE(log.contains("Spline restraint       4, feature       2: a grid of       8 points")) << log.text();
}

TEST_F(Checks, RestraintAtomsWeightsAndMeans)
{
  const std::vector<int> atoms = {1, 0, 3, 99};
  // The two numbers after the list are 1-based first and last positions in it. Positions 3 to 4 (3
  // and 99) pass with no upper bound, positions 1 to 4 take in index 0 and fail, and an upper
  // bound of 10 rejects 99.
  EXPECT_EQ(ck::chk_rsr_indatm(atoms, 1, 1, 1, "read_restraints"), 0);
  EXPECT_EQ(ck::chk_rsr_indatm(atoms, 3, 4, 2, "read_restraints"), 0);  // no upper bound
  EXPECT_EQ(ck::chk_rsr_indatm(atoms, 1, 4, 3, "read_restraints"), 1);
  EXPECT_TRUE(log.contains("Atom index       0 of restraint       3 is out of range"));
  EXPECT_EQ(ck::chk_rsr_indatm(atoms, 3, 4, 4, "read_restraints", 10), 1);
  EXPECT_TRUE(log.contains("Atom index      99 of restraint       4 is out of range"));

  auto& rsr = mdl->rsr;
  // Against 5 atoms: a negative weight fails (448), a negative deviation only warns (444) and
  // still returns 0, and atom 9 is out of range (299).
  const int neg_weight = trv::test::add_restraint(rsr, {4, 2, 1, 1, 2, 6, 1}, {1, 2}, {0.5f, -0.5f, 1, 2, 1, 1});
  const int neg_sd = trv::test::add_restraint(rsr, {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {1.0f, -0.1f});
  const int far_atom = trv::test::add_restraint(rsr, {3, 1, 1, 1, 2, 2, 1}, {1, 9}, {1.0f, 0.1f});
  log.clear();
  EXPECT_EQ(ck::chk_rsr_consistency(5, rsr, neg_weight, "make_restraints"), 1);
  EXPECT_EQ(log.count_message(448), 1);
  EXPECT_EQ(ck::chk_rsr_consistency(5, rsr, neg_sd, "make_restraints"), 0);
  EXPECT_EQ(log.count_message(444), 1);
  EXPECT_EQ(ck::chk_rsr_consistency(5, rsr, far_atom, "make_restraints"), 1);
  EXPECT_EQ(log.count_message(299), 1);

  // Means 1 and 9 with deviations 0.1 (ratio 80, limit 40) become 0.2.
  const int wide = trv::test::add_restraint(rsr, {4, 2, 1, 1, 2, 6, 1}, {1, 2}, {0.5f, 0.5f, 1.0f, 9.0f, 0.1f, 0.1f});
  log.clear();
  EXPECT_EQ(ck::chk_rsr_mean(rsr, wide, 40.0f, "make_restraints"), 0);
  // ipcsr gives the offset of the first parameter, so offsets 4 and 5 are the two deviations,
  // after the two weights and the two means.
  const int p = rsr.ipcsr(wide);
  EXPECT_FLOAT_EQ(rsr.pcsr(p + 4), 0.2f);
  EXPECT_FLOAT_EQ(rsr.pcsr(p + 5), 0.2f);
  EXPECT_TRUE(log.contains("    4    1.000   9.000   0.100   0.100  80.000  80.000   0.200   0.200")) << log.text();
  // Close means are left alone, and so are modes without a positive width
  // (their ratio is no number).
  const int flat = trv::test::add_restraint(rsr, {4, 2, 1, 1, 2, 6, 1}, {1, 2}, {0.5f, 0.5f, 1.0f, 9.0f, 0.0f, 0.1f});
  log.clear();
  // After widening, the ratio is (9 - 1) / 0.2 = 40, no longer above the limit, so the second
  // check logs nothing.
  EXPECT_EQ(ck::chk_rsr_mean(rsr, wide, 40.0f, "make_restraints"), 0);
  EXPECT_EQ(ck::chk_rsr_mean(rsr, flat, 40.0f, "make_restraints"), 0);
  EXPECT_TRUE(log.records().empty());
  EXPECT_FLOAT_EQ(rsr.pcsr(rsr.ipcsr(flat) + 4), 0.0f);
  EXPECT_FLOAT_EQ(rsr.pcsr(rsr.ipcsr(flat) + 5), 0.1f);
}

TEST_F(Checks, RestraintSpaceGrowth)
{
  trv::restraints& rsr = mdl->rsr;
  rsr.nitcsr = 7;  // the caller has advanced the integer pool
  // The first call allocates 2048 restraints and integer slots and 8192 parameter and atom slots.
  // With 2047 restraints stored and one more needed, the restraint capacity doubles to 4096 while
  // the parameter capacity stays.
  ck::chk_rsr_space(rsr, 1, 3, 2);
  EXPECT_EQ(rsr.maxcsr, 2048);
  EXPECT_EQ(rsr.maxitcsr, 2048);
  EXPECT_EQ(rsr.maxpcsr, 8192);
  EXPECT_EQ(rsr.maxindatm, 8192);
  EXPECT_EQ(rsr.itcsr.ubound(), 2048);
  rsr.ncsr = 2047;
  ck::chk_rsr_space(rsr, 1, 0, 0);
  EXPECT_EQ(rsr.maxcsr, 4096);
  EXPECT_EQ(rsr.maxpcsr, 8192);
  rsr.ncsr = 0;
  rsr.nitcsr = 0;
}

TEST_F(Checks, MdtRestraintSetsAndSwitches)
{
  for (int i = 1; i <= 2; ++i) trv::test::set_alignment_entry(*aln, i, "c", "A", *libs);
  struct Case {
    int kind, nprot, nbins, ndihc, nmnch;
    int ierr;
    std::vector<int> messages;
  };
  // Bin counts have limits: kind 1 with 3 dihedral classes allows 4 bins but not 5 (223). Kind 9
  // fails when nmnch exceeds nbins (447) or when there are 60 bins (223). Kind 25 fails (235), and
  // kind 12 with one protein only warns (446).
  const Case cases[] = {
      {1, 2, 4, 3, 0, 0, {}},        {1, 2, 5, 3, 0, 1, {223}},   {9, 2, 10, 0, 10, 0, {}},
      {9, 2, 10, 0, 11, 1, {447}},   {9, 2, 60, 0, 60, 1, {223}}, {24, 2, 1, 0, 0, 0, {}},
      {25, 2, 1, 0, 0, 1, {235}},    {12, 1, 1, 0, 0, 0, {446}},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(ck::chk_rsr_mdt(c.kind, c.nprot, *aln, c.nbins, c.ndihc, c.nmnch, "mdt"), c.ierr) << c.kind;
    for (int m : c.messages) EXPECT_EQ(log.count_message(m), 1) << c.kind << " " << m;
    // The record count must equal the expected message list exactly, so any extra message fails
    // the case.
    EXPECT_EQ(log.records().size(), c.messages.size()) << c.kind;
  }
  // With one sequence in the alignment but nprot 2, kind 12 still passes and logs 386.
  aln->nseq = 1;
  log.clear();
  EXPECT_EQ(ck::chk_rsr_mdt(12, 2, *aln, 1, 0, 0, "mdt"), 0);
  EXPECT_EQ(log.count_message(386), 1);

  log.clear();
  // These calls only log: 5 and 2 are silent, 5 and 0 give 453, and 0 and 0 give 454.
  ck::chk_rsr(5, 2, "energy");
  EXPECT_TRUE(log.records().empty());
  ck::chk_rsr(5, 0, "energy");
  EXPECT_EQ(log.count_message(453), 1);
  EXPECT_EQ(log.count_message(454), 0);
  ck::chk_rsr(0, 0, "energy");
  EXPECT_EQ(log.count_message(454), 1);

  log.clear();
  // All flags off gives 455. The first flag on alone adds no record, and all three on log 456, 457
  // and 458 once each.
  ck::chk_rsr_combination(false, false, false, "energy");
  EXPECT_EQ(log.count_message(455), 1);
  ck::chk_rsr_combination(true, false, false, "energy");
  EXPECT_EQ(log.records().size(), 1u);
  ck::chk_rsr_combination(true, true, true, "energy");
  EXPECT_EQ(log.count_message(456) + log.count_message(457) + log.count_message(458), 3);
}

TEST_F(Checks, StructureCheckCountsAlphaCarbonsInARow)
{
  trv::test::build_model(*mdl, {{"A", 1, 2, 1, 3}});
  mdl->cd.atmnam(1) = "CA";
  mdl->cd.atmnam(2) = "CA";
  mdl->cd.atmnam(3) = "CA";
  // Three consecutive CA atoms give two 686 warnings, one for each adjacent pair.
  ck::chk_structure("x.pdb", mdl->cd, mdl->seq);
  EXPECT_EQ(log.count_message(686), 2);
  EXPECT_TRUE(log.contains("chk_str_686W> Residue 1:A has two alpha-carbon atoms in a row; file x.pdb"));
}

}  // namespace
