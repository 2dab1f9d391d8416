// The report block, compared line by line with text written from its
// table, and the set-up shared by the drivers.
#include "optimize/optimize_module.hpp"

#include "modelio/selection_routines.hpp"
#include "runtime/failure.hpp"
#include "support/optimization_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace om = trv::optimize_module;

// Builds one expected restraint-group line: two spaces, the index, five spaces, the name padded
// with spaces to 40 columns, then " : " and the factor. The name must be at most 40 characters, or
// the padding count wraps around.
std::string group_line(const std::string& index, const std::string& name, const std::string& factor)
{
  return "  " + index + "     " + name + std::string(40 - name.size(), ' ') + " : " + factor;
}

// The eight lines every report opens with, derived from the fixture: a four-residue chain with
// three neighbour restraints, atoms 1, 2 and 4 selected (4 real, 3 selected), and pair routine 2
// as passed to each report call.
const std::vector<std::string> head = {
    "Number of all residues in MODEL                   :        4",
    "Number of all, selected real atoms                :        4       3",
    "Number of all, selected pseudo atoms              :        0       0",
    "Number of all static, selected restraints         :        3       3",
    "COVALENT_CYS                                      :        F",
    "NONBONDED_SEL_ATOMS                               :        1",
    "Number of non-bonded pairs (excluding 1-2,1-3,1-4):        0",
    "Dynamic pairs routine                             : 2, NATM x NATM cell sorting",
};
// Appears only when the options carry a method, as cg_options does with method 1; the short energy
// report has no such line.
const std::string method_line = "Optimization method (OPTIMIZATON_METHOD)          :        1";
// Formatted from the energy_data set in SetUp: update_dynamic 0.39 prints with three decimals as
// 0.390, and both switch pairs as 6.500 and 7.500.
const std::vector<std::string> settings_lines = {
    "Atomic shift for contacts update (UPDATE_DYNAMIC) :    0.390",
    "LENNARD_JONES_SWITCH                              :    6.500   7.500",
    "COULOMB_JONES_SWITCH                              :    6.500   7.500",
};
// Comes from cg_options (min_atom_shift 0.01, max_iterations 20) and is absent when report gets no
// options.
const std::vector<std::string> run_options = {
    "Atomic shift for convergence (MIN_ATOM_SHIFT)     :    0.010",
    "Maximal number of iterations (MAX_ITERATIONS)     :       20",
};
// Span range 0 and 99999 comes from SetUp; the flag line shows F for every switch except
// dynamic_sphere, the only one SetUp sets true.
const std::vector<std::string> nonbonded = {
    "RESIDUE_SPAN_RANGE                                :        0   99999",
    "NLOGN_USE                                         :       15",
    "CONTACT_SHELL                                     :    4.000",
    "DYNAMIC_PAIRS,_SPHERE,_COULOMB,_LENNARD,_TARVESSE :        F       T       F       F       F",
    "SPHERE_STDV                                       :    0.050",
    "RADII_FACTOR                                      :    0.820",
};

// Concatenates the blocks in the given order, so an expected report is built from the same pieces
// the tests share.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// SetUp sets counters 4, 9, 7, 2; the report prints them as iterations 4, calls 9, non-updates 7
// and updates 2, so indices 2 and 3 appear in swapped order.
class Report : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv::test::set_restraint_groups(3);
    mdl.emplace();
    trv::test::build_restrained_chain(**mdl, 4);
    (*mdl)->rsr.span_range[1] = 99999;
    trv::selection_routines::new_energy_selection(**mdl, std::vector<int>{1, 2, 4}, esel);
    ed.update_dynamic = 0.39f;
    ed.lennard_jones_switch[0] = ed.coulomb_switch[0] = 6.5f;
    ed.lennard_jones_switch[1] = ed.coulomb_switch[1] = 7.5f;
    ed.nonbonded_sel_atoms = 1;
    ed.nlogn_use = 15;
    ed.contact_shell = 4.0f;
    ed.dynamic_sphere = true;
    ed.sphere_stdv = 0.05f;
    ed.radii_factor = 0.82f;
    ed.counters[0] = 4;
    ed.counters[1] = 9;
    ed.counters[2] = 7;
    ed.counters[3] = 2;
  }
  void TearDown() override
  {
    trv::selection_routines::free_energy_selection(esel);
    mdl.reset();
  }

  // Group names come from the engine's csrnam table with the fixture's scales and a count of 3;
  // the remaining fields become the run lines of the conjugate-gradients report.
  om::report_options cg_options()
  {
    return {.groups = om::group_factors{trv::restr_common::csrnam.elements(), scales, 3},
            .min_atom_shift = 0.01f,
            .initial_energy = 12.5f,
            .exit_status = 0,
            .method = 1,
            .final_max_shift = 0.004f,
            .max_iterations = 20};
  }

  std::optional<trv::test::Model> mdl;
  trv::energy_selection esel;
  trv::energy_data ed;
  // The third factor is zero so the group table shows that a zero factor is still listed, as
  // "0.0000".
  std::vector<float> scales = {1.0f, 0.5f, 0.0f};
  trv::test::LogCapture log;
};

TEST_F(Report, ConjugateGradientsReportWithGroups)
{
  om::report(**mdl, esel, 2, ed, 3.25f, cg_options());
  // The four counter lines form one record joined by newlines, not four records, and every report
  // ends with a separate "\n\n" record.
  const std::vector<std::string> want =
      join({head,
            {method_line},
            settings_lines,
            run_options,
            nonbonded,
            {"All restraint types and their scaling factors     :", group_line(" 1", "Group 1", "  1.0000"),
             group_line(" 2", "Group 2", "  0.5000"), group_line(" 3", "Group 3", "  0.0000"),
             "Initial value of energy before optimization       :          12.5000",
             "Current energy                                    :           3.2500",
             "Optimizer exit status                             :        0",
             "Number of iterations                              :        4\n"
             "Number of calls to energy function                :        9\n"
             "Number of updates of dynamic contacts             :        2\n"
             "Number of non-updates of dynamic contacts         :        7",
             "Final maximal atomic shift                        :    0.004", "\n\n"}});
  EXPECT_EQ(log.records(), want);
}

TEST_F(Report, ShortReportOfTheEnergyCommand)
{
  // Without options the report is the energy command's: no method line, no run options, no group
  // table, only the current energy after the non-bonded block.
  om::report(**mdl, esel, 2, ed, -1.5f);
  const std::vector<std::string> want =
      join({head, settings_lines, nonbonded,
            {"Current energy                                    :          -1.5000", "\n\n"}});
  EXPECT_EQ(log.records(), want);
}

TEST_F(Report, DynamicsLinesInTheirOrder)
{
  trv::md_optimizer md;
  md.md_work.energy_max = 10.0f;
  md.md_work.energy_max_step = 3;
  md.md_work.energy_min = -2.0f;
  md.md_work.energy_min_step = 8;
  md.md_work.energy_average = 1.25f;
  md.md_work.energy_sd = 0.5f;
  md.md_work.shift_axis_average = 0.02f;
  // Both equilibrate (999999) and init_velocities (true) print under the same EQUILIBRATE label,
  // first the count and then T; the trailing spaces of "FINAL   " are trimmed in the output.
  om::report(**mdl, esel, 2, ed, 1.0f,
             {.method = 3, .final_max_shift = 0.1f, .temperature = 300.0f, .rand_seed = -8123,
              .md_time_step = 4.0f, .statistics = &md, .model_returned = "FINAL   ", .cap_atom_shift = 0.39f,
              .equilibrate = 999999, .init_velocities = true});
  const auto& r = log.records();
  // The last 13 records are compared, from the final shift down to the closing "\n\n".
  ASSERT_GE(r.size(), 13u);
  const std::vector<std::string> tail(r.end() - 13, r.end());
  const std::vector<std::string> want = {
      "Final maximal atomic shift                        :    0.100",
      "TEMPERATURE                                       :  300.000",
      "EQUILIBRATE                                       :   999999",
      "EQUILIBRATE                                       :        T",
      "Seed for the random number generator (RAND_SEED)  :    -8123",
      "Molecular dynamics time step (MD_TIME_STEP)       :    4.000",
      "CAP_ATOM_SHIFT                                    :    0.390",
      "Maximal energy, step                              :          10.0000       3",
      "Minimal energy, step                              :          -2.0000       8",
      "Average energy, stand.dev.                        :           1.2500          0.5000",
      "Average atomic shift along one axis               :    0.020",
      "MODEL returned                                    : FINAL",
      "\n\n"};
  EXPECT_EQ(tail, want);
  // A blank MODEL returned text leaves the label alone.
  log.clear();
  // An all-blank text leaves the label with nothing after the colon; it is second to last because
  // the "\n\n" record still follows.
  om::report(**mdl, esel, 2, ed, 1.0f, {.model_returned = "   "});
  EXPECT_EQ(log.records()[log.records().size() - 2], "MODEL returned                                    :");
}

TEST_F(Report, UnknownPairRoutineStopsAfterThePairCount)
{
  // Routines 0 and 7 are both rejected: the seven head lines before the pair-routine line are
  // written, message 569 is the eighth record, Failure is thrown, and the error code is 7.
  for (const int routine : {0, 7}) {
    log.clear();
    EXPECT_THROW(om::report(**mdl, esel, routine, ed, 0.0f, cg_options()), trv::Failure);
    const auto& r = log.records();
    ASSERT_EQ(r.size(), 8u) << log.text();
    EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 7), std::vector<std::string>(head.begin(), head.end() - 1));
    EXPECT_EQ(log.count_message(569), 1);
    EXPECT_EQ(trv::test::current_error().code, 7);
  }
}

TEST_F(Report, ZeroGroupsAndFieldsThatDoNotFit)
{
  // With zero groups the header line is followed directly by the current energy, with no group
  // lines in between.
  om::report(**mdl, esel, 2, ed, 0.0f, {.groups = om::group_factors{{}, {}, 0}});
  const auto& r = log.records();
  const auto at = std::find(r.begin(), r.end(), "All restraint types and their scaling factors     :");
  ASSERT_NE(at, r.end());
  EXPECT_EQ(*(at + 1), "Current energy                                    :           0.0000");

  log.clear();
  (*mdl)->rsr.ncsr = 100000000;
  std::vector<trv::FixedText<40>> names(100);
  std::vector<float> factors(100, 1.0f);
  names[99] = "Last";
  om::report(**mdl, esel, 2, ed, 0.0f, {.groups = om::group_factors{names, factors, 100}, .method = 1,
                                        .final_max_shift = 10000.0f});
  EXPECT_EQ(log.records()[3], "Number of all static, selected restraints         : ********       3");
  EXPECT_TRUE(log.contains(group_line("**", "Last", "  1.0000"))) << log.text();
  EXPECT_TRUE(log.contains("Final maximal atomic shift                        : ********")) << log.text();
}

// ---- Set-up ------------------------------------------------------------------

class Setup : public Report {};

// setup_optimization stores the span range, builds both selections (4 atoms give 12 state values,
// three per atom), picks a pair routine and decides from the OUTPUT text whether a report is
// wanted.
TEST_F(Setup, StepsInOrderWithTheirFailures)
{
  const int range[2] = {3, 77};
  std::vector<int> atoms = {1, 2, 3, 4};
  trv::test::Libraries libs;
  {
    om::run_setup run;
    om::setup_optimization(**mdl, atoms, "report", range, ed, *libs, scales, run);
    EXPECT_EQ((*mdl)->rsr.span_range[0], 3);
    EXPECT_EQ((*mdl)->rsr.span_range[1], 77);
    EXPECT_EQ(run.esel.natm_sel, 4);
    EXPECT_EQ(run.osel.nstate, 12);
    EXPECT_GE(run.pair_routine(), 1);
    EXPECT_TRUE(run.report_wanted());
  }
  struct Case {
    const char* output;
    bool report;
  };
  // Of these four texts only "REPORT" wants a report; "no_report report" and "ALL" do not.
  for (const Case& c : {Case{"NO_REPORT", false}, Case{"no_report report", false}, Case{"ALL", false},
                        Case{"REPORT", true}}) {
    om::run_setup run;
    om::setup_optimization(**mdl, atoms, c.output, range, ed, *libs, scales, run);
    EXPECT_EQ(run.report_wanted(), c.report) << c.output;
  }

  // An empty OUTPUT fails after the range was stored; a bad atom index in
  // the selection.
  const int other[2] = {5, 6};
  {
    om::run_setup run;
    // The span range is already 5 when the empty OUTPUT fails with message 663, so the range is
    // stored before OUTPUT is checked.
    EXPECT_THROW(om::setup_optimization(**mdl, atoms, "", other, ed, *libs, scales, run), trv::Failure);
    EXPECT_EQ((*mdl)->rsr.span_range[0], 5);
    EXPECT_EQ(log.count_message(663), 1) << log.text();
  }
  {
    om::run_setup run;
    // Atom index 0 is outside the 1-based range, and setup fails with message 596.
    atoms.push_back(0);
    EXPECT_THROW(om::setup_optimization(**mdl, atoms, "REPORT", range, ed, *libs, scales, run), trv::Failure);
    EXPECT_EQ(log.count_message(596), 1) << log.text();
  }

  // A model without atoms: 582 before anything is stored.
  trv::test::Model empty;
  // Preset to 42 so the check below shows that failure 582 comes before the span range is stored.
  empty->rsr.span_range[0] = 42;
  om::run_setup run;
  EXPECT_THROW(om::setup_optimization(*empty, atoms, "REPORT", range, ed, *libs, scales, run), trv::Failure);
  EXPECT_TRUE(log.contains("setup_o_582E>")) << log.text();
  EXPECT_EQ(empty->rsr.span_range[0], 42);
}

}  // namespace
