// The energy command's reports: per-group statistics with their residue
// shares, the violation summary, the per-residue profile file and the
// short-contact reports.
#include "energy/energy_module.hpp"

#include "energy/objective_function_routines.hpp"
#include "energy/objfunc_module.hpp"
#include "energy/user_terms.hpp"
#include "energy/e_spline_module.hpp"
#include "energy/violations_routines.hpp"
#include "features/features_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_model.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/restr_common.hpp"
#include "restraints/exclusion_hash.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/optimization_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"
#include "objects/user_features.hpp"

#include <tarvesse/features.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace em = trv::energy_module;
namespace ofr = trv::objective_function_routines;

namespace {

// Restraint groups exist before the model is made.
struct ReportGroups {
  // Runs before the model is built because `groups` is the first data member of GroupReports, and
  // members are constructed in declaration order. The 40 group names and the message table are
  // therefore in place when `mdl` is made.
  ReportGroups()
  {
    trv::test::set_restraint_groups(40);
    // Longer than the group-name column of the summary. SummaryRowsLineUpUnderTheHeader expects
    // this name cut to "Bond angles of a deliberately long" so that its row keeps the
    // 102-character width.
    trv::restr_common::csrnam(3) = "Bond angles of a deliberately long name";
    trv::test::load_messages();
  }
};

// Adds a restraint and appends its index to the 1-based picked list `indcsr`, so the reports see
// it. Restraints added with `add_restraint` alone stay unpicked, and the group statistics leave
// them out. Returns the new restraint's index, which the pair-listing test compares with the ICSR
// column.
int add_picked(trv::model& mdl, const std::vector<int>& block, const std::vector<int>& atoms,
               const std::vector<float>& params)
{
  const int i = trv::test::add_restraint(mdl.rsr, block, atoms, params);
  // The count goes up first because `indcsr` is 1-based: the first picked restraint is stored at
  // index 1.
  mdl.rsr.npick += 1;
  mdl.rsr.indcsr(mdl.rsr.npick) = i;
  return i;
}

// Reports `energy`, deviations 0.5 and 0.25 and relative violation 0.75
// on atoms 1 and 3 when profiled; `status` otherwise.
struct ProfiledTerm {
  // Left at 1.5 for the energy command tests. Any non-zero `status` makes the term fail after it
  // has written its energy.
  float energy = 1.5f;
  int status = 0;
};

// Plugin energy callback. It always writes `energy`, then returns a non-zero `status` before any
// profiling. It adds a profile entry only when an accumulator is passed, which happens only on the
// profiling path.
int profiled_term(void* data, void*, int, const int*, int, float* energy, float*, float*, float*, void* accumulator,
                  void*, void*)
{
  const auto& term = *static_cast<ProfiledTerm*>(data);
  *energy = term.energy;
  // A non-zero return is what rms_profile and the energy command turn into a trv::Failure in the
  // tests below.
  if (term.status != 0) return term.status;
  // These indices are 0-based. Atoms 1 and 3 here are model atoms 2 and 4, which lie in residues 1
  // and 2.
  const int atoms[2] = {1, 3};
  if (accumulator != nullptr)
    trv::user_terms_add_profile_(*static_cast<trv::energy_profile_accumulator*>(accumulator), atoms, term.energy,
                                 0.5f, 0.25f, 0.75f);
  return 0;
}

// Six residues of two atoms (atoms 2r - 1 and 2r in residue r) on the x
// axis 1.5 Angstrom apart; atom 8 is lifted by 1 in y, so atoms 7-8-9 make
// an angle.
class GroupReports : public ::testing::Test {
protected:
  // Atom a sits at x = 1.5 (a - 1), so atoms a and a + 1 are 1.5 apart. Atom 8 at (10.5, 1, 0)
  // gives the vectors 8→7 = (-1.5, -1) and 8→9 = (1.5, -1). Their dot product is -1.25 and each
  // squared length is 3.25, so the angle is acos(-1.25 / 3.25) ≈ 112.62 degrees.
  void SetUp() override
  {
    trv::test::build_model(*mdl, {{"A", 1, 6, 1, 2}});
    trv::memory_model::alloc_model(*mdl);
    for (int a = 1; a <= 12; ++a) {
      mdl->cd.x(a) = 1.5f * static_cast<float>(a - 1);
      mdl->cd.y(a) = a == 8 ? 1.0f : 0.0f;
      mdl->cd.z(a) = 0.0f;
    }
    // Every atom, 1-based, is selected. Tests that narrow the selection overwrite this list.
    for (int a = 1; a <= 12; ++a) selected.push_back(a);
  }
  // Frees the plugin terms that a test registered with energy_term_new in this fixture's energy
  // data.
  void TearDown() override { trv::user_terms_free_(ed.user_terms); }

  // Fills six residue sums and counts with -1 first. Every entry a test checks then shows that
  // rms_profile wrote it, even when both profile switches are off and it only zeroes them. `cut`
  // is the relative-violation threshold for numvi, and `cut2` is the energy threshold for numvp.
  em::group_statistics profile(int group, float cut, float cut2, em::profile_switches sw = {})
  {
    sums.assign(6, -1.0f);
    counts.assign(6, -1);
    return em::rms_profile(scales, group, cut, cut2, *mdl, ed, selected, sums, counts, sw, *libs);
  }

  // Energy of one single-feature restraint of form `form` at unit scale, with parameters mean and
  // sd. As used in this file, the first seven block entries are form, modality, feature type,
  // group, atom count, parameter count and feature count.
  float energy_of(int form, float value, float mean, float sd)
  {
    const int block[] = {form, 1, 1, 1, 2, 2, 1};
    const float values[] = {value}, params[] = {mean, sd};
    int ierr = 0;
    return ofr::featpdf(1.0f, values, block, params, ed, ierr);
  }

  ReportGroups groups;
  trv::test::Model mdl;
  trv::test::TopologyLibraries libs;
  trv::energy_data ed;
  std::vector<int> selected;
  // One scale per restraint group. Index g - 1 belongs to group g. rms_profile multiplies plugin
  // contributions by it, and the summary prints it in the S_i column.
  std::vector<float> scales = std::vector<float>(40, 1.0f);
  std::vector<float> sums;
  std::vector<int> counts;
  // Captures the log. Tests compare its records, count numbered messages and search for routine
  // tags.
  trv::test::LogCapture log;
};

// Group 1: harmonic 1.0 above its mean (r 2.0), lower bound 1.0 below (r
// -2.0), upper bound 0.5 above (r 1.0); an unpicked restraint of group 1
// and a picked one of group 2.
void add_group_one(trv::model& mdl)
{
  // Harmonic, mean 0.5, sd 0.5, on atoms 1-2 at distance 1.5. The deviation is 1.0 and the
  // relative violation is 2.0.
  add_picked(mdl, {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, 0.5f});
  // Lower bound 2.5, sd 0.5, at distance 1.5. The feature is 1.0 below the bound, giving a
  // relative violation of -2.0.
  add_picked(mdl, {1, 1, 1, 1, 2, 2, 1}, {3, 4}, {2.5f, 0.5f});
  // Upper bound 1.0, sd 0.5. The feature is 0.5 above it, so the relative violation is 1.0.
  add_picked(mdl, {2, 1, 1, 1, 2, 2, 1}, {5, 6}, {1.0f, 0.5f});
  // Same group, never picked. The counts below stay at 3, not 4, because only picked restraints
  // count.
  trv::test::add_restraint(mdl.rsr, {3, 1, 1, 1, 2, 2, 1}, {1, 3}, {40.0f, 0.1f});
  // Group 2: mean 40, sd 0.1 against distance 1.5. The deviation is -38.5, which the summary
  // prints as RMS 38.500.
  add_picked(mdl, {3, 1, 1, 2, 2, 2, 1}, {2, 3}, {40.0f, 0.1f});
}

// The deviations of group 1 are 1.0, 1.0 and 0.5. Their squares sum to 2.25, and 2.25 / 3 = 0.75,
// so both RMS values are sqrt(0.75) ≈ 0.866 whatever the cuts are.
TEST_F(GroupReports, CountsAreStrictAndRmsCoversThePickedRestraintsOfTheGroup)
{
  add_group_one(*mdl);
  // e_two is the harmonic restraint's energy one unit above its mean. e_one is the upper bound's
  // energy 0.5 above its bound.
  const float e_two = energy_of(3, 1.5f, 0.5f, 0.5f), e_one = energy_of(2, 1.5f, 1.0f, 0.5f);
  ASSERT_GT(e_two, e_one);
  // The lower bound one unit below its bound costs exactly e_two. So two restraints sit at e_two
  // and one at e_one when the energy cut is chosen.
  ASSERT_EQ(energy_of(1, 1.5f, 2.5f, 0.5f), e_two);
  struct Case {
    float cut, cut2;
    int numvi, numvp;
  };
  // Counting is strict. With cut 1.0, the |RVIOL| values 2, 2 and 1 give 2, because 1.0 is not
  // counted; with cut 0.999 they give 3. With cut2 = e_two no energy exceeds it, so numvp is 0;
  // with cut2 = e_one the two e_two restraints count; with cut2 = -1 all three count.
  for (const Case& c : {Case{1.0f, e_two, 2, 0}, Case{0.999f, e_one, 3, 2}, Case{2.0f, -1.0f, 0, 3}}) {
    const em::group_statistics st = profile(1, c.cut, c.cut2);
    EXPECT_EQ(st.num, 3);
    EXPECT_EQ(st.numvi, c.numvi) << c.cut;
    EXPECT_EQ(st.numvp, c.numvp) << c.cut2;
    EXPECT_FLOAT_EQ(st.rms1, std::sqrt(0.75f));
    EXPECT_FLOAT_EQ(st.rms2, std::sqrt(0.75f));
  }
  // Only the one picked group-2 restraint counts. The unpicked group-1 restraint on atoms 1-3 goes
  // to neither group.
  const em::group_statistics other = profile(2, 0.0f, 0.0f);
  EXPECT_EQ(other.num, 1);
  // A group without restraints reports zeros rather than dividing by a zero count.
  const em::group_statistics none = profile(4, 0.0f, 0.0f);
  EXPECT_EQ(none.num, 0);
  EXPECT_EQ(none.rms1, 0.0f);
  EXPECT_EQ(none.rms2, 0.0f);
}

TEST_F(GroupReports, ResidueSharesFollowTheProfileSwitch)
{
  add_group_one(*mdl);
  const float e_two = energy_of(3, 1.5f, 0.5f, 0.5f), e_one = energy_of(2, 1.5f, 1.0f, 0.5f);
  // Violation profile: |r| once per atom, so residue r gets 2 |r|.
  profile(1, 0.0f, 0.0f, {.violation = true});
  // The residue 1 restraint has RVIOL 2, so 2 × 2 = 4; residue 2's has |-2| = 2, giving 4; residue
  // 3's has RVIOL 1, giving 2. The group-2 restraint on atoms 2-3 is left out because group 1 is
  // profiled.
  EXPECT_EQ(sums, (std::vector<float>{4.0f, 4.0f, 2.0f, 0.0f, 0.0f, 0.0f}));
  // Counts are per atom, two atoms per restraint. Residues 4 to 6 hold no group-1 restraint.
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 0, 0, 0}));
  // Energy profile: e / n per atom, the whole e on the residue.
  profile(1, 0.0f, 0.0f, {.energy = true, .violation = true});
  // Each atom gets e / 2, and both atoms of a restraint lie in one residue, so the residue
  // receives the whole energy.
  EXPECT_FLOAT_EQ(sums[0], e_two);
  EXPECT_FLOAT_EQ(sums[1], e_two);
  EXPECT_FLOAT_EQ(sums[2], e_one);
  // Both off: the columns are only zeroed.
  profile(1, 0.0f, 0.0f);
  EXPECT_EQ(sums, std::vector<float>(6, 0.0f));
  EXPECT_EQ(counts, std::vector<int>(6, 0));
}

TEST_F(GroupReports, AngleGroupsAreInDegreesUntilAPluginTermExists)
{
  // Cosine of the 7-8-9 angle set up in SetUp. The restraint mean is 0.1 radian below it.
  const float angle = std::acos((-2.25f + 1.0f) / 3.25f);
  add_picked(*mdl, {3, 1, 2, 3, 3, 2, 1}, {7, 8, 9}, {angle - 0.1f, 0.05f});
  em::group_statistics st = profile(3, 0.0f, 0.0f);
  // A deviation of 0.1 radian, reported in degrees: 0.1 × 180 / π ≈ 5.7296.
  EXPECT_NEAR(st.rms1, 5.7295780f, 1e-3f);
  EXPECT_NEAR(st.rms2, 5.7295780f, 1e-3f);
  ProfiledTerm term;
  // Registered for group 9, not group 3. Its presence alone switches group 3's angle RMS to
  // radians, and num stays 1 because the term adds nothing to group 3.
  trv::energy_term_new(ed.user_terms, 1000, profiled_term, nullptr, &term, 9, 0.0f);
  st = profile(3, 0.0f, 0.0f);
  EXPECT_NEAR(st.rms1, 0.1f, 2e-5f);
  EXPECT_EQ(st.num, 1);
}

TEST_F(GroupReports, PluginContributionsAreScaledAndAFailingTermStops)
{
  ProfiledTerm term;
  trv::energy_term_new(ed.user_terms, 1000, profiled_term, nullptr, &term, 4, 0.0f);
  // Group 4's scale doubles the plugin's reported energy, deviations and relative violation before
  // they are counted.
  scales[3] = 2.0f;
  const em::group_statistics st = profile(4, 1.4f, 2.9f, {.energy = true});
  EXPECT_EQ(st.num, 1);
  EXPECT_EQ(st.numvi, 1);  // |2 x 0.75| > 1.4
  EXPECT_EQ(st.numvp, 1);  // 2 x 1.5 > 2.9
  // The first deviation, 0.5, scaled to 1.0 gives rms1. The second, 0.25, scaled to 0.5 gives
  // rms2.
  EXPECT_FLOAT_EQ(st.rms1, 1.0f);
  EXPECT_FLOAT_EQ(st.rms2, 0.5f);
  // The scaled energy 3.0 is split evenly between the term's two atoms. Each atom's residue gets
  // 1.5.
  EXPECT_FLOAT_EQ(sums[0], 1.5f);  // atoms 1 and 3 (0-based) lie in residues 1 and 2
  EXPECT_FLOAT_EQ(sums[1], 1.5f);
  term.status = 3;
  // A non-zero status from the plugin term stops the profile with a trv::Failure.
  EXPECT_THROW(profile(4, 0.0f, 0.0f), trv::Failure);
}

TEST_F(GroupReports, PairTermsFollowTheListAndClassTermsNeedClasses)
{
  // Soft-sphere and Coulomb terms are built from the pair list below rather than from stored
  // restraints.
  ed.dynamic_sphere = ed.dynamic_coulomb = true;
  ed.sphere_stdv = 0.1f;
  // One radius per atom type. Type 1's radius is below 1e-4, so pairs that include atom 1 (the
  // only type-1 atom) are skipped.
  trv::memory_array::alloc1real(ed.svdwcnt, 1, 2, false, "test", "svdwcnt");
  ed.svdwcnt(1) = 0.00005f;
  ed.svdwcnt(2) = 1.0f;
  for (int a = 1; a <= 12; ++a) mdl->iatttyp(a) = a == 1 ? 1 : 2;
  // Two pairs, (1, 2) and (3, 4). amaxrestraints runs after the counts are set and before the pair
  // array is written, so the arrays are allocated for two pairs.
  mdl->rsr.npairs = mdl->rsr.maxpairs = 2;
  trv::alloc_routines::amaxrestraints(mdl->rsr);
  mdl->rsr.iapairs(1, 1) = 1, mdl->rsr.iapairs(2, 1) = 2;
  mdl->rsr.iapairs(1, 2) = 3, mdl->rsr.iapairs(2, 2) = 4;
  // Soft sphere: the pair with a tiny radius is neither counted nor shared.
  em::group_statistics st = profile(5, 1.0f, 0.0f, {.violation = true});
  EXPECT_EQ(st.num, 1);
  EXPECT_EQ(st.numvi, 1);  // 0.5 below 2.0 with sd 0.1
  EXPECT_EQ(counts, (std::vector<int>{0, 2, 0, 0, 0, 0}));
  // Coulomb: every pair.
  st = profile(7, 0.0f, 0.0f);
  EXPECT_EQ(st.num, 2);
  EXPECT_EQ(st.numvi, 0);
  // Without group restraints the class groups count nothing.
  ed.dynamic_tarvesse = true;
  ed.reserved_switch = -1;
  // Groups 31 and 32 read the class restraint table. With `gprsr` still null they count nothing
  // and do not fail.
  EXPECT_EQ(profile(31, 0.0f, 0.0f).num, 0);
  EXPECT_EQ(profile(32, 0.0f, 0.0f).num, 0);
  // An atom without a class: message 570, skipped, no failure.
  trv::test::GroupRestraints gr({"C1"});
  mdl->gprsr = gr.get();
  // With only atoms 1 and 2 selected, and atom 2 given class 1, the test expects exactly one
  // message 570 from the routine tagged "rms_pro", a count of 0 and no exception.
  selected = {1, 2};
  mdl->iatta(2) = 1;
  EXPECT_EQ(profile(32, 0.0f, 0.0f).num, 0);
  EXPECT_EQ(log.count_message(570), 1) << log.text();
  EXPECT_TRUE(log.contains("rms_pro")) << log.text();
  // Detaches the table before `gr` is destroyed at the end of the test.
  mdl->gprsr = nullptr;
}

TEST_F(GroupReports, SummaryRowsLineUpUnderTheHeader)
{
  add_group_one(*mdl);
  // Columns are the 40 groups plus one for the total, so 41. The profile tests use 2 + 1 = 3 in
  // the same way.
  em::residue_profile table(mdl->seq.maxres, 41);
  std::vector<float> cut(40, 1.0f), cut2(40, 1000.0f), energies(40, 0.0f);
  // Group 1's energy fits the fixed MOL.PDF field as 12.500. Group 3's 123456 does not, and the
  // expected row shows it as 0.12346E+06 in the same width.
  energies[0] = 12.5f;
  energies[2] = 123456.0f;
  // Group 2 prints S_i 0.500. Its NUMVP is 1 even with cut2 1000, because its restraint is 385 sds
  // off its mean.
  scales[1] = 0.5f;
  const em::summary_settings settings{.group_names = trv::restr_common::csrnam.elements().first(40),
                                      .schedule_scale = scales,
                                      .viol_report_cut = cut,
                                      .viol_report_cut2 = cut2,
                                      .group_energies = energies,
                                      .sw = {}};
  em::report_restraint_violations(*mdl, ed, selected, settings, table, *libs);
  const std::string legend = "\n\nSummary of the restraint violations: \n\n"
                             "   NUM     ... number of restraints.\n"
                             "   NUMVI   ... number of restraints with RVIOL > VIOL_REPORT_CUT[i].\n"
                             "   RVIOL   ... relative difference from the best value.\n"
                             "   NUMVP   ... number of restraints with -Ln(pdf) > VIOL_REPORT_CUT2[i].\n"
                             "   RMS_1   ... RMS(feature, minimally_violated_basis_restraint, NUMB).\n"
                             "   RMS_2   ... RMS(feature, best_value, NUMB).\n"
                             "   MOL.PDF ... scaled contribution to -Ln(Molecular pdf).\n";
  const std::vector<std::string>& lines = log.records();
  // The legend, the header, the dashes and one row for each of the 40 groups: 1 + 1 + 1 + 40 = 43
  // records.
  ASSERT_EQ(lines.size(), 43u);
  EXPECT_EQ(lines[0], legend);
  EXPECT_EQ(lines[1], " #                     RESTRAINT_GROUP      NUM   NUMVI  NUMVP   RMS_1   RMS_2         "
                      "MOL.PDF     S_i");
  EXPECT_EQ(lines[2], std::string(102, '-'));
  EXPECT_EQ(lines[3], " 1 Group 1                            :       3       2      0   0.866   0.866      "
                      "12.500       1.000");
  EXPECT_EQ(lines[4], " 2 Group 2                            :       1       1      1  38.500  38.500      "
                      "0.0000       0.500");
  EXPECT_EQ(lines[5], " 3 Bond angles of a deliberately long :       0       0      0   0.000   0.000     "
                      "0.12346E+06   1.000");
  // Every record after the legend, whether header, dashes or a row with a short or long number, is
  // exactly 102 characters wide.
  for (std::size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k].size(), 102u) << k;
}

TEST_F(GroupReports, AFailingGroupKeepsTheRowsBeforeIt)
{
  add_picked(*mdl, {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, 0.5f});
  // Group 3's restraint uses feature type 49, for which no feature is registered. The summary
  // throws when it reaches group 3.
  add_picked(*mdl, {3, 1, 49, 3, 2, 2, 1}, {1, 2}, {0.5f, 0.5f});  // an unregistered feature type
  em::residue_profile table(mdl->seq.maxres, 41);
  std::vector<float> cut(40, 1.0f), energies(40, 0.0f);
  const em::summary_settings settings{.group_names = trv::restr_common::csrnam.elements().first(40),
                                      .schedule_scale = scales,
                                      .viol_report_cut = cut,
                                      .viol_report_cut2 = cut,
                                      .group_energies = energies,
                                      .sw = {}};
  EXPECT_THROW(em::report_restraint_violations(*mdl, ed, selected, settings, table, *libs), trv::Failure);
  // The rows for groups 1 and 2 were already logged before the failure and stay in the log.
  EXPECT_TRUE(log.contains(" 2 Group 2")) << log.text();
  EXPECT_FALSE(log.contains(" 3 Bond")) << log.text();
}

// Residues 1..3 of the six, two groups.
class ProfileFile : public GroupReports {
protected:
  // Limits the model to residues 1-3 (atoms 1-6) and fills the group columns 1 and 2. Column 3 is
  // left for do_profile's totals: 1.5, 2.0 and 150.05, which sum to 153.55.
  em::residue_profile filled()
  {
    mdl->seq.nres = 3;
    mdl->cd.natm = 6;
    em::residue_profile t(mdl->seq.maxres, 3);
    const float values[3][2] = {{1.0f, 0.5f}, {0.0f, 2.0f}, {150.0f, 0.05f}};
    const int numbers[3][2] = {{2, 1}, {0, 4}, {3, 1}};
    for (int r = 1; r <= 3; ++r)
      for (int g = 1; g <= 2; ++g) t.sum(r, g) = values[r - 1][g - 1], t.count(r, g) = numbers[r - 1][g - 1];
    return t;
  }
  // Writes the profile into the temporary directory and returns the file's text. The padded name
  // "prof.txt  " is written as "prof.txt", as the file check shows. The 2 passed in is the number
  // of group columns.
  std::string write(bool energy, bool normalise, int window, float f, em::residue_profile& t)
  {
    trv::test::InDirectory here(dir.path());
    // `f` is the energy the file's sum is checked against. In the tests a mismatching f in an
    // energy profile gives message 573.
    em::do_profile(energy, normalise, *mdl, 2, "prof.txt  ", window, f, t, *libs);
    return trv::test::read_file(dir / "prof.txt");
  }
  trv::test::TempDir dir;
};

TEST_F(ProfileFile, GoldenEnergyAndViolationFiles)
{
  em::residue_profile t = filled();
  const std::string energy = write(true, false, 0, 153.55f, t);
  EXPECT_EQ(energy, "# Energy of each residue is written to: prof.txt\n"
                    "# The profile is NOT normalized by the number of restraints.\n"
                    "# The profiles are smoothed over a window of residues:    1\n"
                    "# The sum of all numbers in the file:     153.5500\n"
                    "#COLUMNS S S  N N N\n"
                    "# RESID  RES            1           2     TOTAL\n"
                    "\n"
                    "     1  ALA       1.0        0.50         1.5\n"
                    "     2  ALA       0.0         2.0         2.0\n"
                    "     3  ALA      0.15E+03    0.50E-01    0.15E+03\n");
  // The file's first line is also logged. With f equal to the file sum of 153.55, the check raises
  // no message 573.
  EXPECT_TRUE(log.contains("# Energy of each residue is written to: prof.txt")) << log.text();
  EXPECT_EQ(log.count_message(573), 0);
  // An energy profile also writes each residue's total into its atoms' B-factors. Atom a lies in
  // residue (a + 1) / 2.
  for (int a = 1; a <= 6; ++a) EXPECT_FLOAT_EQ(mdl->cd.biso(a), t.sum((a + 1) / 2, 3)) << a;

  em::residue_profile v = filled();
  // Normalised, each entry is its sum divided by its count. Residue 3's total is 150.05 / 4 =
  // 37.51, shown as "38.". A count of 0, as in residue 2's group 1, prints 0.0. The file sum of
  // 51.55 covers the group columns only: 0.5 + 0.5 + 0.0 + 0.5 + 50 + 0.05.
  const std::string violation = write(false, true, 3, 0.0f, v);
  EXPECT_EQ(violation, "# Heavy relative violation of each residue is written to: prof.txt\n"
                       "# The profile IS normalized by the number of restraints.\n"
                       "# The profiles are smoothed over a window of residues:    1\n"
                       "# The sum of all numbers in the file:      51.5500\n"
                       "#COLUMNS S S  N N N\n"
                       "# RESID  RES            1           2     TOTAL\n"
                       "\n"
                       "     1  ALA      0.50        0.50        0.50\n"
                       "     2  ALA       0.0        0.50        0.50\n"
                       "     3  ALA       50.        0.50E-01     38.\n");
}

TEST_F(ProfileFile, NormalisationSmoothingAndTheEnergyCheck)
{
  struct Case {
    bool energy, normalise;
    int window;
    float f;
    int msg492, msg573;
    const char* window_line;
  };
  trv::test::NotesSwitch notes;
  notes.on();
  // In the energy profile, windows 2 and 0 are reported as 1 and windows 4 and 5 as 3; the
  // violation profile reports window 3 as 1. Normalising an energy profile gives message 492.
  // Message 573 appears only when an energy profile's f differs from the file sum; the violation
  // case's f of 10 raises nothing.
  for (const Case& c : {Case{true, true, 2, 153.55f, 1, 0, "   1"}, Case{true, false, 5, 150.0f, 0, 1, "   3"},
                        Case{true, false, 4, -1.0f, 0, 1, "   3"}, Case{false, false, 3, 10.0f, 0, 0, "   1"}}) {
    // Cleared for each case so the message counts belong to that write alone.
    log.clear();
    em::residue_profile t = filled();
    const std::string text = write(c.energy, c.normalise, c.window, c.f, t);
    EXPECT_EQ(log.count_message(492), c.msg492);
    EXPECT_EQ(log.count_message(573), c.msg573);
    EXPECT_NE(text.find(std::string("window of residues: ") + c.window_line), std::string::npos) << text;
  }
  // h = 1 on the TOTAL column 1.5, 2.0, 150.05: residue 1 takes (0.2 x 1.5
  // + 0.1 x 2.0) / 0.3; each column from its own unsmoothed values.
  em::residue_profile t = filled();
  write(true, false, 5, 153.55f, t);
  // The smoothed values are written back into the table, so `t` holds them after the file is
  // written.
  EXPECT_NEAR(t.sum(1, 3), (0.2f * 1.5f + 0.1f * 2.0f) / 0.3f, 1e-5f);
  EXPECT_NEAR(t.sum(2, 3), (0.1f * 1.5f + 0.2f * 2.0f + 0.1f * 150.05f) / 0.4f, 1e-4f);
  // Group column 1 is smoothed from its own values 1.0 and 0.0, not from the totals.
  EXPECT_NEAR(t.sum(1, 1), (0.2f * 1.0f + 0.1f * 0.0f) / 0.3f, 1e-6f);
}

TEST_F(ProfileFile, AnUnopenableFileLeavesTheBFactors)
{
  em::residue_profile t = filled();
  for (int a = 1; a <= 6; ++a) mdl->cd.biso(a) = 7.0f;
  // The parent directory does not exist, so opening fails.
  EXPECT_THROW(em::do_profile(true, false, *mdl, 2, (dir / "missing" / "p.txt").string(), 0, 0.0f, t, *libs),
               trv::Failure);
  // Totals are still computed, but the B-factors keep their 7.0 and no directory is created.
  EXPECT_FLOAT_EQ(t.sum(1, 3), 1.5f);
  for (int a = 1; a <= 6; ++a) EXPECT_EQ(mdl->cd.biso(a), 7.0f);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Atoms placed by hand for the contact reports; names CA, CB, CA, ...
class ShortContacts : public GroupReports {
protected:
  // One residue per point, with one atom in each, so every pair of atoms lies in different
  // residues.
  void place(const std::vector<std::array<float, 3>>& points)
  {
    trv::test::build_model(*mdl, {{"A", 1, static_cast<int>(points.size()), 1, 1}});
    trv::memory_model::alloc_model(*mdl);
    for (std::size_t k = 0; k < points.size(); ++k) {
      const int a = static_cast<int>(k) + 1;
      mdl->cd.x(a) = points[k][0], mdl->cd.y(a) = points[k][1], mdl->cd.z(a) = points[k][2];
    }
  }
  // Adds the exclusion after growing the count, so amaxrestraints sizes the array for it. It then
  // sets the fourth exclusion switch and rebuilds the exclusion hash, so the contact scans skip
  // the pair.
  void exclude(int i, int j)
  {
    mdl->rsr.nexcl += 1;
    trv::alloc_routines::amaxrestraints(mdl->rsr);
    mdl->rsr.iexcl(1, mdl->rsr.nexcl) = i, mdl->rsr.iexcl(2, mdl->rsr.nexcl) = j;
    ed.excl_pairs[3] = true;
    ofr::rebuild_exclusions(*mdl, ed);
  }
  trv::test::TempDir dir;
};

TEST_F(ShortContacts, ClashesAndTheHistogram)
{
  // 1-2 at 2.29 (clash), 3-4 at 2.30 (none), 5(H)-6 at 1.6 (none, bin 1),
  // 7(H)-8 at 1.49 (clash), 9-10 at 0.5 but excluded; all else far apart.
  place({{0, 0, 0}, {2.29f, 0, 0}, {100, 0, 0}, {102.3f, 0, 0}, {200, 0, 0}, {201.6f, 0, 0},
         {300, 0, 0}, {301.49f, 0, 0}, {400, 0, 0}, {400.5f, 0, 0}});
  // Hydrogen names switch pairs 5-6 and 7-8 to the hydrogen clash distance. 1.49 counts as a clash
  // there and 1.6 does not.
  mdl->cd.atmnam(5) = "HA";
  mdl->cd.atmnam(7) = "HB";
  exclude(9, 10);
  log.clear();
  em::nonbonded_contacts(*mdl);
  // Bins are 0-2.1 and then 0.1 wide up to 3.5, giving 15 columns. Distances 1.6 and 1.49 fall
  // into the first bin, 2.29 into the third and 2.30 into the fourth. The excluded 0.5 pair
  // appears nowhere, and the far pairs are beyond the last column.
  EXPECT_EQ(log.text(), "\n\nreport______> Distribution of short non-bonded contacts:\n\n"
                        "  serious non-bonded atom clash:     1    2   2.290\n"
                        "  serious non-bonded atom clash:     7    8   1.490\n"
                        "\n"
                        "DISTANCE1:  0.00 2.10 2.20 2.30 2.40 2.50 2.60 2.70 2.80 2.90 3.00 3.10 3.20 3.30 3.40\n"
                        "DISTANCE2:  2.10 2.20 2.30 2.40 2.50 2.60 2.70 2.80 2.90 3.00 3.10 3.20 3.30 3.40 3.50\n"
                        "FREQUENCY:     2    0    1    1    0    0    0    0    0    0    0    0    0    0    0\n"
                        "\n");
}

TEST_F(ShortContacts, NoAtomsGiveTheHeadAndZeroCounts)
{
  // A single atom has no pairs. The histogram is still printed with all zeros, and the plot's
  // average is 0.000.
  place({{0, 0, 0}});
  log.clear();
  em::nonbonded_contacts(*mdl);
  EXPECT_TRUE(log.contains("FREQUENCY:     0    0    0    0    0    0    0    0    0    0    0    0    0    0    0"))
      << log.text();
  trv::test::InDirectory here(dir.path());
  em::kplt_nonbonded_contacts(*mdl);
  const std::string text = trv::test::read_file(dir / "dmin.kplt");
  EXPECT_EQ(text.substr(0, text.find('\n')), "# AVERAGE:    0.000");
}

TEST_F(ShortContacts, SmallestDistancePlot)
{
  // Atom 1: nearest later atom at 2.5 (bin 26); atom 2: 6.0 (bin 150);
  // atom 3: its only later partner is excluded; atom 4 is last.
  place({{0, 0, 0}, {2.5f, 0, 0}, {8.5f, 0, 0}, {8.5f, 0.5f, 0}});
  exclude(3, 4);
  trv::test::InDirectory here(dir.path());
  em::kplt_nonbonded_contacts(*mdl);
  std::istringstream in(trv::test::read_file(dir / "dmin.kplt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One average line followed by 150 bins of 0.02 from 2.0 to 5.0, each labelled by its upper
  // edge.
  ASSERT_EQ(lines.size(), 151u);
  // (2.51 + 4.99) / 2
  EXPECT_EQ(lines[0], "# AVERAGE:    3.750");
  EXPECT_EQ(lines[1], "   2.020     0");
  EXPECT_EQ(lines[26], "   2.520     1");
  EXPECT_EQ(lines[150], "   5.000     1");
  int total = 0;
  // The count field starts after the 8-character distance field. The two counts confirm that only
  // atoms 1 and 2 contributed.
  for (std::size_t k = 1; k < lines.size(); ++k) total += std::stoi(lines[k].substr(8));
  EXPECT_EQ(total, 2);
}

TEST_F(ShortContacts, AnUnwritablePlotFails)
{
  place({{0, 0, 0}, {3, 0, 0}});
  const std::filesystem::path blocked = dir / "dmin.kplt";
  // A directory named dmin.kplt cannot be opened as a file, so writing the plot fails.
  std::filesystem::create_directory(blocked);
  trv::test::InDirectory here(dir.path());
  EXPECT_THROW(em::kplt_nonbonded_contacts(*mdl), trv::Failure);
}

}  // namespace

namespace {

// The cell scan against every pair: 400 atoms scattered in a 14 A box
// with every third neighbour pair excluded.
TEST_F(ShortContacts, CellScanCountsEveryPairBelowItsReach)
{
  std::vector<std::array<float, 3>> points;
  // A fixed-seed linear congruential generator, so every run scatters the same points in [0, 14)
  // along each axis.
  unsigned state = 12345u;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<float>((state >> 8) % 14000u) / 1000.0f;
  };
  for (int a = 0; a < 400; ++a) points.push_back({next(), next(), next()});
  place(points);
  // Excludes (1, 2), (4, 5) and so on, so the scan must skip pairs inside the cells as well as
  // across them.
  for (int a = 1; a < 400; a += 3) exclude(a, a + 1);
  std::array<int, 16> expected{};
  std::array<int, 150> expected_min{};
  const auto& cd = mdl->cd;
  const std::span<const int> types(mdl->iatttyp.data(), 400), residues(cd.iresatm.data(), 400);
  for (int i = 1; i < 400; ++i) {
    // Sentinel for "no permitted later partner". Such atoms are left out of the plot counts.
    float dmin = 8.5e37f;
    for (int j = i + 1; j <= 400; ++j) {
      // gethash_blk is false for excluded pairs, so the expected counts skip the same pairs the
      // report must skip.
      if (!trv::restraint_routines::gethash_blk(i, j, types, residues, 400, mdl->hashc)) continue;
      const float d = trv::algebra_routines::dist1(cd.x(i), cd.y(i), cd.z(i), cd.x(j), cd.y(j), cd.z(j));
      dmin = std::min(dmin, d);
      // The bin is int(max(d - 2, 0) / 0.1) + 1, capped at 16, minus 1. For example d = 2.29 gives
      // int(2.9) + 1 = 3, which is index 2. Index 15 collects everything from 3.5 on and is not
      // printed.
      expected[static_cast<std::size_t>(std::min(static_cast<int>(std::max(d - 2.0f, 0.0f) / 0.1f) + 1, 16) - 1)]++;
    }
    // Plot bins are 0.02 wide and capped at 150, the same rule kplt_nonbonded_contacts is expected
    // to follow.
    if (dmin != 8.5e37f)
      expected_min[static_cast<std::size_t>(
          std::min(static_cast<int>(std::max(dmin - 2.0f, 0.0f) / 0.02f) + 1, 150) - 1)]++;
  }
  log.clear();
  em::nonbonded_contacts(*mdl);
  std::string frequency = "FREQUENCY: ";
  // Builds the expected FREQUENCY line from the 15 printed bins in the report's 5-wide integer
  // fields.
  for (int b = 0; b < 15; ++b) frequency += trv::format_fields::integer(expected[static_cast<std::size_t>(b)], 5);
  EXPECT_TRUE(log.contains(frequency)) << frequency << "\n" << log.text();
  trv::test::InDirectory here(dir.path());
  em::kplt_nonbonded_contacts(*mdl);
  std::istringstream in(trv::test::read_file(dir / "dmin.kplt"));
  std::string line;
  // Skips the average line before comparing the 150 bin counts.
  std::getline(in, line);
  for (int b = 0; b < 150 && std::getline(in, line); ++b)
    EXPECT_EQ(std::stoi(line.substr(8)), expected_min[static_cast<std::size_t>(b)]) << b;
}

}  // namespace

namespace {

// Group 1 of the listing: a harmonic distance (rviol 2.0), a lower bound
// (-2.0), a one-atom x-coordinate restraint (2.0) and a binormal on two
// distances (2.83).
class ViolationListing : public GroupReports {
protected:
  void SetUp() override
  {
    GroupReports::SetUp();
    // Harmonic at distance 1.5 with mean 0.5 and sd 0.5 gives RVIOL 2.0. Next is a lower bound
    // 2.5, giving -2.0.
    add_picked(*mdl, {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, 0.5f});
    add_picked(*mdl, {1, 1, 1, 1, 2, 2, 1}, {3, 4}, {2.5f, 0.5f});
    // Feature type 9 on the single atom 5, with x = 6.0, against mean 5.0 and sd 0.5 gives RVIOL
    // 2.0.
    add_picked(*mdl, {3, 1, 9, 1, 1, 2, 1}, {5}, {5.0f, 0.5f});
    // A binormal on distances 7-9 and 9-11, both 3.0. Each is two sds above its mean of 2.0, so
    // RVIOL = sqrt(2² + 2²) ≈ 2.83. Its parameters are weight, two means, two sds and the
    // correlation.
    add_picked(*mdl, {9, 1, 1, 1, 4, 6, 2, 1, 1, 2}, {7, 9, 9, 11}, {1.0f, 2.0f, 2.0f, 0.5f, 0.5f, 0.0f});
  }
  // Every cut except group 1's is 1000, so only group 1's listing depends on `cut`. Returns the
  // log records of one listing.
  std::vector<std::string> listing(bool detailed, float cut)
  {
    log.clear();
    std::vector<float> cuts(40, 1000.0f);
    cuts[0] = cut;
    em::wrt_restraints(detailed, cuts, trv::restr_common::csrnam.elements().first(40), *mdl, ed, selected, *libs);
    return log.records();
  }
};

const std::string short_legend =
    "\n\n\nList of the violated restraints:\n   A restraint is violated when the relative difference\n"
    "   from the best value (RVIOL) is larger than CUTOFF.\n\n"
    "   ICSR   ... index of a restraint in the current set.\n"
    "   RESNO  ... residue numbers of the first two atoms.\n"
    "   ATM    ... IUPAC atom names of the first two atoms.\n"
    "   FEAT   ... the value of the feature in the model.\n"
    "   restr  ... the mean of the basis restraint with the smallest\n"
    "              difference from the model (local minimum).\n"
    "   viol   ... difference from the local minimum.\n"
    "   rviol  ... relative difference from the local minimum.\n"
    "   RESTR  ... the best value (global minimum).\n"
    "   VIOL   ... difference from the best value.\n"
    "   RVIOL  ... relative difference from the best value.\n";

TEST_F(ViolationListing, ShortListingGolden)
{
  // Pins the legend's exact length, so any change to it fails here before the listing comparisons.
  ASSERT_EQ(short_legend.size(), 740u);
  const std::vector<std::string> lines = listing(false, 1.5f);
  const std::vector<std::string> expected = {
      short_legend,
      "\n" + std::string(97, '-'),
      "\nFeature  1                           : Group 1                                 \n"
      "List of the RVIOL violations larger than   :       1.5000\n\n"
      "    #   ICSR  RESNO1/2 ATM1/2   INDATM1/2    FEAT   restr    viol   rviol   RESTR    VIOL   RVIOL",
      "    1      1   1A   1A CA  CB      1    2    1.50    0.50    1.00    2.00    0.50    1.00    2.00",
      "    2      2   2A   2A CA  CB      3    4    1.50    2.50   -1.00   -2.00    2.50   -1.00   -2.00",
      "    3      3   3A   3A CA  CA      5    5    6.00    5.00    1.00    2.00    5.00    1.00    2.00",
      "    4      4   4A   5A CA  CA      7    9    3.00    2.00    1.41    2.83    2.00    1.41    2.83",
      "    4          5A   6A CA  CA      9   11    3.00    2.00                    2.00"};
  EXPECT_EQ(lines, expected);
}

TEST_F(ViolationListing, TheSharedTestComparesTheMagnitudeStrictly)
{
  struct Case {
    float cut;
    std::size_t lines;  // legend, dashes, header and one per line listed
  };
  // |RVIOL| must exceed the cut. Cut 1.5 lists all four restraints, the -2.0 included, giving 3 +
  // 5 records. Cut 2.0 keeps only the binormal's 2.83, giving 3 + 2. Cut 3.0 leaves only the
  // legend.
  for (const Case& c : {Case{1.5f, 8}, Case{1.999f, 8}, Case{2.0f, 5}, Case{3.0f, 1}}) {
    const std::vector<std::string> lines = listing(false, c.cut);
    EXPECT_EQ(lines.size(), c.lines) << c.cut;
  }
  // Nothing violated: the long form's title and closing line.
  const std::vector<std::string> lines = listing(true, 3.0f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\n\nDetailed listing of all violated selected restraints:\n\n");
  EXPECT_EQ(lines[1], "\n" + std::string(87, '-'));
}

TEST_F(ViolationListing, LongListingBlocks)
{
  const std::vector<std::string> lines = listing(true, 1.999f);
  const float e = energy_of(3, 1.5f, 0.5f, 0.5f);
  char energy_line[80];
  std::snprintf(energy_line, sizeof energy_line, "   Feature, Ener:    1.5000 %9.4f    1.0000", static_cast<double>(e));
  // Records 1 to 11 are the first restraint's block. Record 0 is the title.
  const std::vector<std::string> first(lines.begin() + 1, lines.begin() + 12);
  const std::vector<std::string> expected = {"\n   Csr, sel indices:         1         1 Group 1",
                                             "   Atom indices :         1         2",
                                             "   IUPAC atoms  :        CA        CB",
                                             "   CHARMM atoms :      UNDF      UNDF",
                                             "   Residue names:       ALA       ALA",
                                             "   Residue numbs: 1         1",
                                             "   Mean         :    0.5000",
                                             "   Stand dev    :    0.5000",
                                             "   Force cns    :    1.1802",
                                             "   Rel.violation:    2.0000",
                                             energy_line};
  EXPECT_EQ(first, expected);
  const std::string text = log.text();
  // The binormal block writes its "Means" line once per feature, and the feature values 3.0 and
  // 3.0 share one line.
  EXPECT_NE(text.find("   Means        :    2.0000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   Correlations :    0.0000"), std::string::npos) << text;
  EXPECT_NE(text.find("   Features, Ener:    3.0000    3.0000"), std::string::npos) << text;
}

TEST_F(ViolationListing, LongBlocksOfTheOtherForms)
{
  // Only the four restraints added below are picked, as indices 5 to 8, after the four SetUp
  // added.
  mdl->rsr.npick = 0;
  const float angle = std::acos((-2.25f + 1.0f) / 3.25f);
  add_picked(*mdl, {3, 1, 2, 1, 3, 2, 1}, {7, 8, 9}, {angle - 0.1f, 0.05f});    // harmonic angle
  add_picked(*mdl, {5, 1, 1, 1, 2, 2, 1}, {1, 2}, {3.0f, 3.0f});               // Lennard-Jones
  add_picked(*mdl, {6, 1, 1, 1, 2, 2, 1}, {3, 4}, {0.5f, -0.5f});              // Coulomb
  add_picked(*mdl, {8, 1, 1, 1, 2, 1, 1}, {5, 6}, {2.0f});                     // factor
  ed.relative_dielectric = 4.0f;
  const std::string text = [&] {
    listing(true, -1.0f);
    return log.text();
  }();
  // The mean in degrees: 112.6199 - 5.7296 = 106.8903. The sd 0.05 radian is 2.8648 degrees.
  EXPECT_NE(text.find("   Mean [o]     :  106.8903"), std::string::npos) << text;
  EXPECT_NE(text.find("   Stand dev [o]:    2.8648"), std::string::npos) << text;
  EXPECT_NE(text.find("   Force cns [r]:  118.0198"), std::string::npos) << text;
  EXPECT_NE(text.find("   Eps, rho(E=0)            :    0.2500    3.0000"), std::string::npos) << text;
  EXPECT_NE(text.find("   Relative dielectric const   :    4.0000"), std::string::npos) << text;
  // The factor restraint shows its header lines only.
  const std::size_t factor = text.find("Csr, sel indices:         8         4");
  ASSERT_NE(factor, std::string::npos) << text;
  // No "Feature" line follows the factor restraint's header.
  EXPECT_EQ(text.find("   Feature", factor), std::string::npos);
}

// The lines every form writes after the six header lines, with a distance
// feature (A false: atoms 1 and 2, 1.5 apart, or 1 and 3 for the spline)
// and an angle feature (A true: atoms 7-8-9, 112.6199 degrees). "{E}"
// stands for the restraint's energy at unit scale and "{RV}" for the
// relative violation of the spline, whose spread comes from its search.
TEST_F(ViolationListing, LongBlocksOfEveryFormWithAndWithoutAngles)
{
  const float deg = std::numbers::pi_v<float> / 180.0f;
  // An open spline of 5 points with its minimum 0 at point 3 (y2 appended).
  const auto spline = [](float xlow, float h) {
    // p[6..10] hold the five values 4, 1, 0, 1, 4, whose minimum lies at point 3, that is at xlow
    // + 2h. mkspline writes the second derivatives into p[11..15].
    std::vector<float> p = {1.0f, xlow, xlow + 4.0f * h, h, 0.0f, 0.0f, 4.0f, 1.0f, 0.0f, 1.0f, 4.0f};
    p.resize(16);
    trv::e_spline_module::mkspline(1.0f, h, std::span<const float>(p).subspan(6, 5), std::span<float>(p).subspan(11, 5));
    return p;
  };
  struct Case {
    std::string name;
    std::vector<int> block, atoms;
    std::vector<float> params;
    std::vector<std::string> lines;
  };
  // Lines that print the feature use degrees for angles: 112.6199 instead of 1.9656 radians.
  const std::string ener = "   Feature, Ener:    1.5000 {E}    1.0000";
  const std::string ener_o = "   Feature, Ener:  112.6199 {E}    1.0000";
  const std::vector<Case> cases = {
      {"lower bound", {1, 1, 1, 1, 2, 2, 1}, {1, 2}, {2.5f, 0.5f},
       {"   Lower bound  :    2.5000", "   Stand dev    :    0.5000", "   Force cns    :    1.1802",
        "   Rel.violation:   -2.0000", ener}},
      {"lower bound, angle", {1, 1, 2, 1, 3, 2, 1}, {7, 8, 9}, {115.0f * deg, 2.0f * deg},
       {"   Lower bound o:  115.0000", "   Stand dev [o]:    2.0000", "   Force cns [r]:  242.1476",
        "   Rel.violation:   -1.1901", ener_o}},
      {"upper bound", {2, 1, 1, 1, 2, 2, 1}, {1, 2}, {1.0f, 0.5f},
       {"   Upper bound  :    1.0000", "   Stand dev    :    0.5000", "   Force cns    :    1.1802",
        "   Rel.violation:    1.0000", ener}},
      {"upper bound, angle", {2, 1, 2, 1, 3, 2, 1}, {7, 8, 9}, {110.0f * deg, 2.0f * deg},
       {"   Upper bound o:  110.0000", "   Stand dev [o]:    2.0000", "   Force cns [r]:  242.1476",
        "   Rel.violation:    1.3099", ener_o}},
      {"harmonic", {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, 0.5f},
       {"   Mean         :    0.5000", "   Stand dev    :    0.5000", "   Force cns    :    1.1802",
        "   Rel.violation:    2.0000", ener}},
      // The mean is wrapped, the deviation converted plainly.
      {"harmonic, angle", {3, 1, 2, 1, 3, 2, 1}, {7, 8, 9}, {250.0f * deg, 190.0f * deg},
       {"   Mean [o]     : -110.0000", "   Stand dev [o]:  190.0000", "   Force cns [r]:    0.0268",
        "   Rel.violation:   -0.7231", ener_o}},
      {"multi-Gaussian", {4, 2, 1, 1, 2, 6, 1}, {1, 2}, {0.3f, 0.7f, 1.0f, 3.0f, 0.5f, 0.25f},
       {"   Weights      :    0.3000    0.7000", "   Means        :    1.0000    3.0000",
        "   Stand devs   :    0.5000    0.2500", "   Force cns [r]:    1.1802    4.7208",
        "   Rel.violation:    1.0000   -6.0000", ener}},
      {"multi-Gaussian, angle", {4, 2, 2, 1, 3, 6, 1}, {7, 8, 9},
       {0.3f, 0.7f, 100.0f * deg, 120.0f * deg, 5.0f * deg, 4.0f * deg},
       {"   Weights      :    0.3000    0.7000", "   Means [o]    :  100.0000  120.0000",
        "   Stand devs o :    5.0000    4.0000", "   Force cns [r]:   38.7436   60.5369",
        "   Rel.violation:    2.5240   -1.8450", ener_o}},
      // Lennard-Jones and Coulomb lines are the same for any feature: no degrees.
      {"Lennard-Jones", {5, 1, 1, 1, 2, 2, 1}, {1, 2}, {3.0f, 3.0f},
       {"   A, B                     :    3.0000    3.0000", "   Eps, rho(E=0)            :    0.2500    3.0000",
        "   Best distance, difference:    3.3674   -1.8674", "   Distance, Energy         :    1.5000 {E}    1.0000"}},
      {"Lennard-Jones, angle", {5, 1, 2, 1, 3, 2, 1}, {7, 8, 9}, {3.0f, 3.0f},
       {"   A, B                     :    3.0000    3.0000", "   Eps, rho(E=0)            :    0.2500    3.0000",
        "   Best distance, difference:    3.3674   -1.4018", "   Distance, Energy         :    1.9656 {E}    1.0000"}},
      {"Coulomb", {6, 1, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, -0.5f},
       {"   Charges 1 and 2             :    0.5000   -0.5000", "   Relative dielectric const   :    4.0000",
        "   Distance, Energy            :    1.5000 {E}    1.0000"}},
      {"Coulomb, angle", {6, 1, 2, 1, 3, 2, 1}, {7, 8, 9}, {0.5f, -0.5f},
       {"   Charges 1 and 2             :    0.5000   -0.5000", "   Relative dielectric const   :    4.0000",
        "   Distance, Energy            :    1.9656 {E}    1.0000"}},
      // 2 x + 0.5 is nearest to 2 pi at x = 2.8916.
      {"cosine", {7, 2, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, 1.0f},
       {"   Periodicity  :    2", "   Phase        :    0.5000", "   Force cns [r]:    1.0000",
        "   Ngh. minimum :    2.8916", "   Violation    :   -1.3916", ener}},
      // 3 x + 30 degrees is nearest to 360 degrees at x = 110 degrees.
      {"cosine, angle", {7, 3, 2, 1, 3, 2, 1}, {7, 8, 9}, {30.0f * deg, 2.0f},
       {"   Periodicity  :    3", "   Phase [o]    :   30.0000", "   Force cns [r]:    2.0000",
        "   Ngh. minimum :  110.0000", "   Violation    :    2.6199", ener_o}},
      {"factor", {8, 1, 1, 1, 2, 1, 1}, {1, 2}, {2.0f}, {}},
      {"factor, angle", {8, 1, 2, 1, 3, 1, 1}, {7, 8, 9}, {2.0f}, {}},
      {"binormal", {9, 1, 1, 1, 4, 6, 2, 1, 1, 2}, {7, 9, 9, 11}, {1.0f, 2.0f, 2.0f, 0.5f, 0.5f, 0.0f},
       {"   Weights      :    1.0000", "   Means        :    2.0000", "   Means        :    2.0000",
        "   Stand devs   :    0.5000", "   Stand devs   :    0.5000", "   Force cns [r]:    1.1802",
        "   Force cns [r]:    1.1802", "   Correlations :    0.0000", "   Rel.violation:    2.8284",
        "   Features, Ener:    3.0000    3.0000 {E}    1.0000"}},
      {"binormal, angles", {9, 1, 2, 1, 6, 6, 2, 1, 2, 3}, {7, 8, 9, 7, 8, 9},
       {1.0f, 110.0f * deg, 115.0f * deg, 2.0f * deg, 3.0f * deg, 0.0f},
       {"   Weights      :    1.0000", "   Means [o]    :  110.0000", "   Means [o]    :  115.0000",
        "   Stand devs o :    2.0000", "   Stand devs o :    3.0000", "   Force cns [r]:  242.1476",
        "   Force cns [r]:  107.6212", "   Correlations :    0.0000", "   Rel.violation:    1.5315",
        "   Features, Ener:  112.6199  112.6199 {E}    1.0000"}},
      // At the minimum of the spline: no violation.
      {"spline", {10, 5, 1, 1, 2, 16, 1}, {1, 3}, spline(1.0f, 1.0f),
       {"   Minimum [o]  :    3.0000", "   Rel.violation:    0.0000", "   Feature, Ener:    3.0000 {E}    1.0000"}},
      {"spline, angle", {10, 5, 2, 1, 3, 16, 1}, {7, 8, 9}, spline(100.0f * deg, 5.0f * deg),
       {"   Minimum [o]  :  110.0000", "   Rel.violation: {RV}", ener_o}},
  };
  // Printed by the Coulomb blocks.
  ed.relative_dielectric = 4.0f;
  for (const Case& c : cases) {
    // One picked restraint per case. The block then starts right after the title, and its own
    // lines begin at record 7.
    mdl->rsr.npick = 0;
    add_picked(*mdl, c.block, c.atoms, c.params);
    // block[6] is the number of features: 1 here, 2 for the binormals.
    std::vector<float> values(static_cast<std::size_t>(c.block[6]));
    ASSERT_EQ(trv::features_routines::feature(mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), mdl.get(),
                                              c.atoms, c.block, values),
              0);
    int ierr = 0;
    // The expected energy is computed independently through featpdf at unit scale, in the
    // listing's 9.4 format.
    const std::string energy = trv::format_fields::fixed(ofr::featpdf(1.0f, values, c.block, c.params, ed, ierr), 9, 4);
    // The spline's relative violation depends on its search, so it is taken from rvheavy rather
    // than written in. The harmonic angle case shows the unwrapped mean in use: (112.62 - 250) /
    // 190 = -0.7231.
    const std::string rv =
        trv::format_fields::fixed(trv::violations_routines::rvheavy(c.block, values, c.params, ed, ierr), 9, 4);
    ASSERT_EQ(ierr, 0) << c.name;
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
      for (const auto& [token, text] : {std::pair<std::string, std::string>{"{E}", energy}, {"{RV}", rv}})
        if (const std::size_t at = line.find(token); at != std::string::npos) line.replace(at, token.size(), text);
      expected.push_back(line);
    }
    const std::vector<std::string> r = listing(true, -1.0f);
    ASSERT_GE(r.size(), 8u) << c.name << "\n" << log.text();
    EXPECT_TRUE(r[6].starts_with("   Residue numbs: ")) << c.name << "\n" << log.text();
    // Drops the six header lines, the title and the closing dashes, and compares the form-specific
    // lines.
    EXPECT_EQ(std::vector<std::string>(r.begin() + 7, r.end() - 1), expected) << c.name;
  }
}

TEST_F(ViolationListing, RestraintsWithoutARelativeViolationNeedANegativeCut)
{
  mdl->rsr.npick = 0;
  // Lennard-Jones, Coulomb and factor restraints have a relative violation of 0. Only a negative
  // cut, which 0 exceeds, lists them.
  add_picked(*mdl, {5, 1, 1, 1, 2, 2, 1}, {1, 2}, {3.0f, 3.0f});   // Lennard-Jones
  add_picked(*mdl, {6, 1, 1, 1, 2, 2, 1}, {3, 4}, {0.5f, -0.5f});  // Coulomb
  add_picked(*mdl, {8, 1, 1, 1, 2, 1, 1}, {5, 6}, {2.0f});         // factor
  struct Case {
    float cut;
    std::size_t lines;  // legend, then dashes, header and one line per restraint
  };
  // Cut 0 leaves only the legend. Any negative cut gives the legend, the dashes, the header and
  // three rows.
  for (const Case& c : {Case{0.0f, 1}, Case{-0.001f, 6}, Case{-1.0f, 6}}) {
    const std::vector<std::string> lines = listing(false, c.cut);
    ASSERT_EQ(lines.size(), c.lines) << c.cut;
    // Row k is numbered k - 2 and shows restraint index k + 2, that is 5, 6 and 7.
    for (std::size_t k = 3; k < lines.size(); ++k)
      EXPECT_EQ(lines[k].substr(0, 12), trv::format_fields::integer(static_cast<int>(k) - 2, 5) +
                                             trv::format_fields::integer(static_cast<int>(k) + 2, 7))
          << lines[k];
  }
}

TEST_F(ViolationListing, ATinyDeviationGivesMessage437AndTheListingGoesOn)
{
  mdl->rsr.npick = 0;
  // An sd of 1e-7 gives message 437 and a printed force constant of 0.0000. The second restraint,
  // index 6 and selection 2, is still listed.
  add_picked(*mdl, {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, 1e-7f});
  add_picked(*mdl, {3, 1, 1, 1, 2, 2, 1}, {3, 4}, {0.5f, 0.5f});
  listing(true, 1.0f);
  const std::string text = log.text();
  EXPECT_EQ(log.count_message(437), 1) << text;
  EXPECT_NE(text.find("   Force cns    :    0.0000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Csr, sel indices:         6         2"), std::string::npos) << text;
}

TEST_F(ViolationListing, LongLinesAreWrittenWhole)
{
  // A restraint on 49 atoms (a user feature summing x over them) and a
  // multi-Gaussian of 60 components.
  static constexpr int many_atoms = 49, components = 60;
  // A user feature: the sum of x over its atoms, with a derivative of 1 in x for each atom.
  const auto x_sum = [](void*, void* model, const int* atoms, int natm, float* value) {
    *value = 0.0f;
    for (int i = 0; i < natm; ++i) *value += static_cast<trv::model*>(model)->cd.x(atoms[i]);
    return 0;
  };
  const auto x_sum_deriv = [](void*, void*, const int*, int natm, float, float* dx, float* dy, float* dz) {
    for (int i = 0; i < natm; ++i) dx[i] = 1.0f, dy[i] = dz[i] = 0.0f;
    return 0;
  };
  const auto not_angle = [](void*, int* is_angle) {
    *is_angle = 0;
    return 0;
  };
  const int type = trv_user_feature_new(x_sum, nullptr, x_sum_deriv, nullptr, not_angle, nullptr);
  std::vector<int> atoms;
  // Atom indices cycle through 1-12, so the 49th is atom 1 and the Atom indices line ends with
  // "1".
  for (int k = 0; k < many_atoms; ++k) atoms.push_back(1 + k % 12);
  mdl->rsr.npick = 0;
  // A harmonic on the user feature with mean -100. The relative violation is far above -1, so the
  // restraint is listed.
  add_picked(*mdl, {3, 1, type, 1, many_atoms, 2, 1}, atoms, {-100.0f, 1.0f});
  std::vector<float> gauss;
  // Sixty equal weights, means 0.0 to 5.9 and sd 0.5, in that order.
  for (int k = 0; k < components; ++k) gauss.push_back(1.0f / components);  // weights
  for (int k = 0; k < components; ++k) gauss.push_back(0.1f * static_cast<float>(k));  // means
  for (int k = 0; k < components; ++k) gauss.push_back(0.5f);  // deviations
  add_picked(*mdl, {4, components, 1, 1, 2, 3 * components, 1}, {1, 12}, gauss);
  listing(true, -1.0f);
  const std::vector<std::string>& r = log.records();
  // The last line with the label.
  const auto line = [&](std::string_view label) {
    const auto it = std::find_if(r.rbegin(), r.rend(), [&](const std::string& l) { return l.starts_with(label); });
    return it == r.rend() ? std::string() : *it;
  };
  const auto first = std::find_if(r.begin(), r.end(), [](const std::string& l) {
    return l.starts_with("   Atom indices : ");
  });
  ASSERT_NE(first, r.end());
  const std::string indices = *first;
  // A 17-character label, then one 10-wide field per atom: 17 + 10 × 49. This is the 18 + 10n - 1
  // computed here, written whole on one line.
  ASSERT_EQ(indices.size(), 18u + 10u * many_atoms - 1u) << indices;
  EXPECT_TRUE(indices.ends_with("        1"));
  EXPECT_EQ(line("   Weights      : ").size(), 18u + 10u * components - 1u);
  const std::string rv = line("   Rel.violation: ");
  // One relative violation per component, counted by decimal points after the label.
  EXPECT_EQ(std::count(rv.begin() + 18, rv.end(), '.'), components) << rv;
}

TEST_F(ViolationListing, PairsMadeOnTheFlyFollowThePickedRestraintsOfTheirGroup)
{
  // Soft sphere: type 1 has a radius below 1e-4 (its pairs are skipped),
  // type 2 a radius of 1.0, so the pair (3, 4) at 1.5 lies 0.5 below 2.0.
  ed.dynamic_sphere = true;
  ed.sphere_stdv = 0.1f;
  trv::memory_array::alloc1real(ed.svdwcnt, 1, 2, false, "test", "svdwcnt");
  ed.svdwcnt(1) = 0.00005f;
  ed.svdwcnt(2) = 1.0f;
  for (int a = 1; a <= 12; ++a) mdl->iatttyp(a) = a == 1 ? 1 : 2;
  mdl->rsr.npairs = mdl->rsr.maxpairs = 2;
  trv::alloc_routines::amaxrestraints(mdl->rsr);
  mdl->rsr.iapairs(1, 1) = 1, mdl->rsr.iapairs(2, 1) = 2;
  mdl->rsr.iapairs(1, 2) = 3, mdl->rsr.iapairs(2, 2) = 4;
  // Group 5 holds a picked lower bound (atoms 5-6 at 1.5 against 2.5, RVIOL -2.0) and the
  // soft-sphere pairs made from the list.
  const int icsr = add_picked(*mdl, {1, 1, 1, 5, 2, 2, 1}, {5, 6}, {2.5f, 0.5f});
  std::vector<float> cuts(40, 1000.0f);
  cuts[4] = 1.0f;
  log.clear();
  em::wrt_restraints(false, cuts, trv::restr_common::csrnam.elements().first(40), *mdl, ed, selected, *libs);
  const std::vector<std::string>& r = log.records();
  // The legend is followed by the picked list and then the pair list, each with dashes, a header
  // and one row: 1 + 3 + 3 = 7.
  ASSERT_EQ(r.size(), 7u) << log.text();
  EXPECT_EQ(r[1], r[4]);  // each list gets its own header
  EXPECT_EQ(r[2], r[5]);
  EXPECT_EQ(r[3].substr(0, 12), "    1" + trv::format_fields::integer(icsr, 7)) << r[3];
  // A pair made on the fly has ICSR 0 and shows its atoms 3 and 4.
  EXPECT_EQ(r[6].substr(0, 22), "    1      0   2A   2A") << r[6];
  EXPECT_NE(r[6].find("    3    4"), std::string::npos) << r[6];

  // The per-atom class term: an atom without a class is named and passed over.
  ed.dynamic_sphere = false;
  // For group 32, atom 2 without a class is named in a warning and passed over. Nothing is listed.
  ed.reserved_switch = -1;
  trv::test::GroupRestraints gr({"C1"});
  mdl->gprsr = gr.get();
  for (int a = 1; a <= 12; ++a) mdl->iatta(a) = a == 2 ? 0 : 1;
  cuts[4] = 1000.0f;
  cuts[31] = -1.0f;
  log.clear();
  em::wrt_restraints(false, cuts, trv::restr_common::csrnam.elements().first(40), *mdl, ed, selected, *libs);
  EXPECT_EQ(log.records(), (std::vector<std::string>{short_legend, "wrviol___W> unknown atom type for atom:     2"}));
  mdl->gprsr = nullptr;
}

// Class pairs (group 31) are made from the pair list through the class
// restraint table: a pair with an atom without a class, or whose classes
// have no restraint, is passed over, and the others keep their numbers.
TEST_F(ViolationListing, ClassPairsWithoutAClassOrARestraintArePassedOver)
{
  trv::test::GroupRestraints gr({"C1", "C2"});
  trv::group_restraints& g = *gr;
  // One class restraint of seven block entries and two parameters, applied to class pair (1, 1)
  // only. iarsr2 is 0 for every other class pair.
  g.ngrsr = 1, g.nitacsr = 7, g.npacsr = 2;
  trv::alloc_routines::amaxgroup_restraints(g);
  const int block[] = {3, 1, 1, 31, 2, 2, 1};  // harmonic distance, mean 0.5, deviation 0.5
  for (int k = 0; k < 7; ++k) g.itacsr(k + 1) = block[k];
  g.ispec(1) = g.ipacsr(1) = 1;
  g.pacsr(1) = g.pacsr(2) = 0.5f;
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b) g.iarsr2(a, b) = a == 1 && b == 1 ? 1 : 0;
  mdl->gprsr = gr.get();
  ed.dynamic_tarvesse = true;
  // Pair (3, 4) has atom 3 without a class. Pairs (5, 6) and (6, 5) meet class 2, which has no
  // restraint.
  const int classes[] = {1, 1, 0, 1, 1, 2, 1, 1, 1, 1, 1, 1};  // atom 3 has none, atom 6 class 2
  for (int a = 1; a <= 12; ++a) mdl->iatta(a) = classes[a - 1];
  const int pairs[][2] = {{1, 2}, {3, 4}, {5, 6}, {6, 5}, {9, 11}};
  mdl->rsr.npairs = mdl->rsr.maxpairs = 5;
  trv::alloc_routines::amaxrestraints(mdl->rsr);
  for (int k = 1; k <= 5; ++k) mdl->rsr.iapairs(1, k) = pairs[k - 1][0], mdl->rsr.iapairs(2, k) = pairs[k - 1][1];
  mdl->rsr.npick = 0;
  std::vector<float> cuts(40, 1000.0f);
  cuts[30] = 1.5f;
  log.clear();
  em::wrt_restraints(false, cuts, trv::restr_common::csrnam.elements().first(40), *mdl, ed, selected, *libs);
  const std::vector<std::string>& r = log.records();
  ASSERT_EQ(r.size(), 5u) << log.text();
  EXPECT_TRUE(r[2].starts_with("\nFeature 31 ")) << r[2];
  // Pair 1-2 at 1.5 against mean 0.5 and sd 0.5 gives RVIOL 2.0, above the cut of 1.5.
  EXPECT_EQ(r[3], "    1      0   1A   1A CA  CB      1    2    1.50    0.50    1.00    2.00    0.50    1.00    2.00");
  // Pair 9-11 at 3.0 gives RVIOL 5.0. It is numbered 2 because the pairs passed over take no
  // numbers.
  EXPECT_EQ(r[4], "    2      0   5A   6A CA  CA      9   11    3.00    0.50    2.50    5.00    0.50    2.50    5.00");
  mdl->gprsr = nullptr;
}

// A set the evaluation would refuse, listed directly: the callee's error
// stops the listing and the lines before stay.
TEST_F(ViolationListing, UnregisteredFormsAndFeaturesStopTheListing)
{
  struct Case {
    const char* name;
    std::vector<int> block;
    bool detailed;
  };
  // Form 45 and feature type 49 are unregistered.
  const Case cases[] = {{"form, short", {45, 1, 1, 1, 2, 2, 1}, false},
                        {"form, long", {45, 1, 1, 1, 2, 2, 1}, true},
                        {"feature, short", {3, 1, 49, 1, 2, 2, 1}, false},
                        {"feature, long", {3, 1, 49, 1, 2, 2, 1}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mdl->rsr.npick = 0;
    add_picked(*mdl, {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, 0.5f});
    // The valid first restraint's lines must be in the log when the second restraint throws.
    add_picked(*mdl, c.block, {3, 4}, {0.5f, 0.5f});
    EXPECT_THROW(listing(c.detailed, 1.0f), trv::Failure);
    EXPECT_TRUE(log.contains(c.detailed ? "   Atom indices :         1         2" : " CA  CB      1    2    1.50"))
        << log.text();
  }
}

TEST_F(ViolationListing, AUserFormStopsTheLongListingAfterItsHeader)
{
  trv::test::callback_record record;
  record.result = 5.0f;
  trv::user_form_callbacks callbacks;
  callbacks.eval = trv::test::user_harmonic_eval;
  callbacks.eval_data = &record;
  // Every violation callback returns one fixed value, so the user form takes part in violation
  // queries and evaluation.
  callbacks.vmin = callbacks.vheavy = callbacks.rvmin = callbacks.rvheavy = trv::test::user_fixed_violation;
  callbacks.rsrmin = callbacks.rsrheavy = trv::test::user_fixed_violation;
  callbacks.vmin_data = callbacks.vheavy_data = callbacks.rvmin_data = callbacks.rvheavy_data = &record;
  callbacks.rsrmin_data = callbacks.rsrheavy_data = &record;
  const int form = trv::user_form_new(callbacks);
  mdl->rsr.npick = 0;
  add_picked(*mdl, {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {0.5f, 0.5f});
  // Index 6, selection 2. Its long block writes its header up to the residue numbers, then fails
  // with message 309 from the routine tagged "wrt_vio".
  add_picked(*mdl, {form, 1, 1, 1, 2, 1, 1}, {3, 4}, {0.5f});
  EXPECT_THROW(listing(true, 1.0f), trv::Failure);
  const std::string text = log.text();
  EXPECT_NE(text.find("Csr, sel indices:         5         1"), std::string::npos) << text;
  const std::size_t user = text.find("Csr, sel indices:         6         2");
  ASSERT_NE(user, std::string::npos) << text;
  EXPECT_NE(text.find("Residue numbs", user), std::string::npos) << text;
  EXPECT_EQ(log.count_message(309), 1) << text;
  EXPECT_TRUE(log.contains("wrt_vio")) << text;
}

}  // namespace

namespace {

// The energy command over the group-one restraints of the listing.
class EnergyCommand : public ViolationListing {
protected:
  // `energies` and `objective` start at -1 and -7, so the tests can tell which values the energy
  // command wrote. The command runs in the temporary directory, where the profile and plot files
  // appear.
  std::vector<std::string> run(std::string_view output, bool plot = false)
  {
    log.clear();
    const em::energy_report report{.group_names = trv::restr_common::csrnam.elements().first(40),
                                   .viol_report_cut = cuts,
                                   .viol_report_cut2 = cuts,
                                   .schedule_scale = scales,
                                   .output = output,
                                   .profile_file = profile_file,
                                   .smoothing_window = 0,
                                   .plot = plot,
                                   .normalise = false};
    trv::test::InDirectory here(dir.path());
    em::energy(*mdl, selected, ed, report, energies, objective, *libs);
    return log.records();
  }
  bool has(const std::vector<std::string>& lines, std::string_view fragment) const
  {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
  }
  // Used as both the violation cut and the energy cut for all 40 groups.
  std::vector<float> cuts = std::vector<float>(40, 1.5f);
  std::vector<float> energies = std::vector<float>(40, -1.0f);
  float objective = -7.0f;
  std::string profile_file = "profile.txt";
  trv::test::TempDir dir;
};

TEST_F(EnergyCommand, OutputWordsChooseTheReports)
{
  struct Case {
    const char* output;
    bool summary, profile, listing, detailed;
  };
  // A profile request alone brings the summary with it, even under NO_REPORT. LONG gives the short
  // listing and VERY_LONG the detailed one.
  for (const Case& c : {Case{"NO_REPORT", false, false, false, false}, Case{"short", true, false, false, false},
                        Case{"NO_REPORT ENERGY_PROFILE", true, true, false, false},
                        Case{"LONG VERY_LONG", true, false, true, true}, Case{"ALL", true, true, true, true}}) {
    std::filesystem::remove(dir / "profile.txt");
    const std::vector<std::string> lines = run(c.output);
    ASSERT_GE(lines.size(), 3u) << c.output;
    EXPECT_TRUE(has(lines, "\n\n>> ENERGY; Differences between the model's features and restraints:"));
    // The closing line comes last only when every requested report succeeded.
    EXPECT_EQ(lines.back(), "\n<< end of ENERGY.");
    EXPECT_EQ(has(lines, "Summary of the restraint violations"), c.summary) << c.output;
    EXPECT_EQ(std::filesystem::exists(dir / "profile.txt"), c.profile) << c.output;
    EXPECT_EQ(has(lines, "List of the violated restraints"), c.listing) << c.output;
    EXPECT_EQ(has(lines, "Detailed listing"), c.detailed) << c.output;
    EXPECT_FALSE(has(lines, "short non-bonded contacts")) << c.output;  // DYNAMIC_PAIRS is off
  }
}

TEST_F(EnergyCommand, ObjectiveAndGroupEnergiesComeBackAndAreRecorded)
{
  run("NO_REPORT");
  float f = 0.0f;
  trv::objfunc_module::get_objfunc(*mdl, selected, ed, f, scales, *libs);
  EXPECT_FLOAT_EQ(objective, f);
  EXPECT_FLOAT_EQ(mdl->last_energy, f);
  // All picked restraints are in group 1, so its energy equals the objective and group 2 gets 0.
  EXPECT_FLOAT_EQ(energies[0], f);
  EXPECT_EQ(energies[1], 0.0f);
  // GRADIENT: the length of each real atom's gradient, 0 without restraints.
  run("NO_REPORT GRADIENT");
  for (int a = 1; a <= 12; ++a) {
    const float g = std::sqrt(mdl->dvx(a) * mdl->dvx(a) + mdl->dvy(a) * mdl->dvy(a) + mdl->dvz(a) * mdl->dvz(a));
    EXPECT_FLOAT_EQ(mdl->cd.biso(a), g) << a;
  }
  // Atom 12 is in no restraint, so its gradient length is 0.
  EXPECT_EQ(mdl->cd.biso(12), 0.0f);
  EXPECT_GT(mdl->cd.biso(1), 0.0f);
}

// Which profile file and whether the contact report and "dmin.kplt"
// come, by OUTPUT and by the pair-list switch left after set-up.
TEST_F(EnergyCommand, ProfileKindAndTheContactReport)
{
  struct Case {
    const char* output;
    bool dynamic_pairs;
    const char* profile;  // first words of the profile file, "" for none
    bool contacts;
  };
  // When both profiles are asked for, the energy profile is written. The contact report and
  // dmin.kplt follow SHORT with the pair switch on, but not NO_REPORT or ALL.
  for (const Case& c : {Case{"ENERGY_PROFILE VIOLATIONS_PROFILE", false, "# Energy of each", false},
                        Case{"VIOLATIONS_PROFILE", false, "# Heavy relative", false},
                        Case{"SHORT", true, "", true}, Case{"SHORT", false, "", false},
                        Case{"NO_REPORT", true, "", false}, Case{"ALL", true, "# Energy of each", false}}) {
    SCOPED_TRACE(std::string(c.output) + (c.dynamic_pairs ? ", pairs" : ""));
    // Removes the previous case's files so an existence check sees only this run's output.
    for (const char* f : {"profile.txt", "dmin.kplt"}) std::filesystem::remove(dir / f);
    ed.dynamic_pairs = c.dynamic_pairs;
    const std::vector<std::string> lines = run(c.output, true);
    const std::string profile =
        std::filesystem::exists(dir / "profile.txt") ? trv::test::read_file(dir / "profile.txt") : "";
    EXPECT_TRUE(profile.starts_with(c.profile)) << profile;
    EXPECT_EQ(profile.empty(), *c.profile == '\0');
    EXPECT_EQ(has(lines, "short non-bonded contacts"), c.contacts);
    EXPECT_EQ(std::filesystem::exists(dir / "dmin.kplt"), c.contacts);
  }
}

// "ALL": the short listing before the long one, and the gradient lengths
// over the profile totals in the B-factors.
TEST_F(EnergyCommand, AllListsShortBeforeLongAndEndsWithTheGradient)
{
  const std::vector<std::string> lines = run("ALL");
  const auto at = [&](std::string_view fragment) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(fragment) != std::string::npos; }) -
           lines.begin();
  };
  // The short listing comes first in the log.
  EXPECT_LT(at("List of the violated restraints"), at("Detailed listing"));
  // The gradient lengths are written last: the B-factors hold them, not the profile totals ALL
  // also writes.
  for (int a = 1; a <= 12; ++a) {
    const float g = std::sqrt(mdl->dvx(a) * mdl->dvx(a) + mdl->dvy(a) * mdl->dvy(a) + mdl->dvz(a) * mdl->dvz(a));
    EXPECT_FLOAT_EQ(mdl->cd.biso(a), g) << a;
  }
}

// Atoms outside the selection keep the length of the gradient the model
// held; a failed evaluation sets the objective but not the recorded value.
TEST_F(EnergyCommand, StaleGradientsOutsideTheSelectionAndAFailedEvaluation)
{
  selected = {1, 2, 3, 4, 5, 6};
  // A length of 5 from (3, 4, 0). Atoms outside the selection keep it because their gradient is
  // not recomputed.
  for (int a = 1; a <= 12; ++a) mdl->dvx(a) = 3.0f, mdl->dvy(a) = 4.0f, mdl->dvz(a) = 0.0f;
  run("NO_REPORT GRADIENT");
  EXPECT_GT(mdl->cd.biso(1), 0.0f);
  // Atom 6 is selected, lies in no restraint and gets 0.
  EXPECT_EQ(mdl->cd.biso(6), 0.0f);  // selected, in no restraint
  for (int a : {8, 10, 12}) EXPECT_FLOAT_EQ(mdl->cd.biso(a), 5.0f) << a;  // in no restraint either

  ProfiledTerm term{.energy = 1.5f, .status = 3};
  // A plugin term in group 4 that fails during evaluation.
  trv::energy_term_new(ed.user_terms, 1000, profiled_term, nullptr, &term, 4, 0.0f);
  mdl->last_energy = 123.0f;
  objective = -7.0f;
  EXPECT_THROW(run("SHORT"), trv::Failure);
  // The objective is written before the failure, but last_energy keeps its 123 and the ENERGY
  // header never appears.
  EXPECT_NE(objective, -7.0f);
  EXPECT_EQ(mdl->last_energy, 123.0f);
  EXPECT_FALSE(log.contains(">> ENERGY")) << log.text();
}

TEST_F(EnergyCommand, FailuresKeepWhatWasDone)
{
  // Empty OUTPUT: 663 before anything is evaluated.
  EXPECT_THROW(run(""), trv::Failure);
  // An empty OUTPUT fails with message 663 before evaluation, so the objective keeps -7.
  EXPECT_EQ(log.count_message(663), 1) << log.text();
  EXPECT_EQ(objective, -7.0f);
  EXPECT_THROW(run("SHORT BRIEF"), trv::Failure);
  EXPECT_EQ(log.count_message(662), 1) << log.text();
  // An unwritable profile: F and the group energies stay, no closing line.
  profile_file = (dir / "missing" / "p.txt").string();
  EXPECT_THROW(run("ENERGY_PROFILE"), trv::Failure);
  // Evaluation and the summary happened before the profile failed.
  EXPECT_GT(objective, 0.0f);
  EXPECT_GT(energies[0], 0.0f);
  EXPECT_TRUE(log.contains("Summary of the restraint violations")) << log.text();
  EXPECT_FALSE(log.contains("<< end of ENERGY.")) << log.text();
  // An atom outside the model.
  selected.push_back(13);
  EXPECT_THROW(run("SHORT"), trv::Failure);
  EXPECT_EQ(log.count_message(596), 1) << log.text();
  // A model without atoms.
  trv::test::Model empty;
  const em::energy_report report{.group_names = trv::restr_common::csrnam.elements().first(40),
                                 .viol_report_cut = cuts,
                                 .viol_report_cut2 = cuts,
                                 .schedule_scale = scales,
                                 .output = "SHORT"};
  log.clear();
  // A model without atoms fails with message 582 from the routine tagged "energy_".
  EXPECT_THROW(em::energy(*empty, {}, ed, report, energies, objective, *libs), trv::Failure);
  EXPECT_EQ(log.count_message(582), 1) << log.text();
  EXPECT_TRUE(log.contains("energy_")) << log.text();
}

}  // namespace
