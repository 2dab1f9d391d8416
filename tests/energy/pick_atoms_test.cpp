// Atom picking by keywords (sphere and segment searches, filters, modes,
// the segment listing) and hot atoms (violated restraints and their
// neighbourhood).
#include "energy/pick_atoms_module.hpp"
#include "energy/pick_hot_atoms_module.hpp"

#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "runtime/failure.hpp"
#include "support/optimization_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace pam = trv::pick_atoms_module;

namespace {

using Atoms = std::vector<int>;

// Atoms first to last, inclusive; empty when first > last.
Atoms range_of(int first, int last)
{
  Atoms a;
  for (int i = first; i <= last; ++i) a.push_back(i);
  return a;
}

Atoms joined(std::initializer_list<Atoms> parts)
{
  Atoms a;
  for (const Atoms& p : parts) a.insert(a.end(), p.begin(), p.end());
  std::sort(a.begin(), a.end());
  return a;
}

// Chain A: ALA 1 (atoms 1-5), GLY 2 (6-9), SER 3 (10-15, C-terminal OT1);
// chain B: MSE 1 (HETATM, 16-18), BLK 2 (19), water 3 (20). Atoms lie on
// the x axis one Angstrom apart (atom a at x = a - 1) except the side
// chains, which stand off in y: CB of ALA (1,1,0), CB and OG of SER
// (9,1,0) and (9,2,0), SE of MSE (13,1,0).
void build_peptide(trv::model& mdl)
{
  using trv::test::AtomSpec;
  // An atom on the x axis at the given x.
  const auto on_axis = [](const char* name, float x) { return AtomSpec{name, {x, 0.0f, 0.0f}}; };
  const std::vector<trv::test::ChainAtoms> chains = {
      {"A",
       {{1, {on_axis("N", 0), on_axis("CA", 1), on_axis("C", 2), on_axis("O", 3), {"CB", {1, 1, 0}}}},
        {6, {on_axis("N", 4), on_axis("CA", 5), on_axis("C", 6), on_axis("O", 7)}},
        {16,
         {on_axis("N", 8), on_axis("CA", 9), on_axis("C", 10), on_axis("OT1", 11), {"CB", {9, 1, 0}},
          {"OG", {9, 2, 0}}}}}},
      {"B",
       {{33, {on_axis("N", 12), on_axis("CA", 13), {"SE", {13, 1, 0}}}},
        {23, {on_axis("X1", 14)}},
        {24, {on_axis("OH2", 15)}}}}};
  // Atoms are numbered in listing order: chain A gives 1-15 and chain B gives 16-20.
  trv::test::build_atom_model(mdl, chains);
}

class AtomPicking : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    build_peptide(*mdl);
    // Every case below relies on 20 atoms in 6 residues.
    ASSERT_EQ(mdl->cd.natm, 20);
    ASSERT_EQ(mdl->seq.nres, 6);
    // Notes are turned on so the settings and search lines reach the log.
    notes.on();
  }

  // Everything chosen from, every type admitted, a fresh selection.
  pam::pick_options all_of(std::string_view search_type = "SEGMENT") const
  {
    // Defaults that admit every atom: all types, the full segment and a slab of ±1000 with no
    // centre shift. The selection starts fresh.
    pam::pick_options o;
    o.search_type = search_type;
    o.res_types = "ALL";
    o.atom_types = "ALL";
    o.selection_status = "INITIALIZE";
    o.choose_from = "ALL";
    o.segment_start = "FIRST";
    o.segment_end = "LAST";
    o.slab = {-1000.0f, 1000.0f, 0.0f, 0.0f, 0.0f};
    return o;
  }
  pam::pick_options sphere(std::string_view residue, std::string_view atom, float radius) const
  {
    pam::pick_options o = all_of("SPHERE");
    o.central_residue = residue;
    o.central_atom = atom;
    o.radius = radius;
    return o;
  }
  Atoms pick(const pam::pick_options& o, const Atoms& current = {})
  {
    // The log is cleared so each pick's message counts and notes are its own.
    log.clear();
    return pam::pick_atoms(*mdl, current, o, *libs).atoms;
  }

  trv::test::Model mdl;
  trv::test::TopologyLibraries libs;
  trv::test::NotesSwitch notes;
  trv::test::LogCapture log;
};

TEST_F(AtomPicking, SphereSearchTakesAtomsStrictlyInsideAndOnTheSlab)
{
  struct Case {
    const char* residue;
    const char* atom;
    float radius;
    std::array<float, 5> slab;
    Atoms expected;
  };
  const std::array<float, 5> open = {-1000.0f, 1000.0f, 0.0f, 0.0f, 0.0f};
  for (const Case& c : {
           // Centre atom 1 at the origin. Atom 2 lies at 1 and CB at about 1.414, both inside 1.5,
           // while atom 3 at 2 is outside.
           Case{"INDEX", "1", 1.5f, open, {1, 2, 5}},             // CB at sqrt(2)
           Case{"INDEX", "20", 1.0f, open, {20}},                // atom 19 exactly at the radius
           Case{"index", "20", 1.0f, open, {}},                  // not "INDEX": no residue "index"
           Case{"2:A", "CA", 1.0f, open, {7}},                   // first listed atom of the residue
           Case{"2:A", "CA", 1.01f, open, {6, 7, 8}},
           Case{"3:A", "OG CB", 0.5f, open, {14}},               // CB comes first in the residue
           Case{"INDEX", "1", 1.5f, {0, 0, 0, 0, 0}, {1, 2, 5}},  // both slab limits inclusive
           Case{"INDEX", "1", 1.5f, {0.5f, 1, 0, 0, 0}, {}},
           Case{"INDEX", "1", 1.5f, {1, -1, 0, 0, 0}, {}},        // lower offset above the upper
           Case{"INDEX", "1", 1.01f, {0, 0, 4, 0, 0}, {4, 6, 7}},  // centre moved to (4, 0, 0)
       }) {
    pam::pick_options o = sphere(c.residue, c.atom, c.radius);
    o.slab = c.slab;
    EXPECT_EQ(pick(o), c.expected) << c.residue << " " << c.atom << " " << c.radius;
  }
}

TEST_F(AtomPicking, AnUnknownCentreLeavesTheStartingSelection)
{
  struct Case {
    const char* residue;
    const char* atom;
    int message;
  };
  for (const Case& c : {Case{"INDEX", "0", 460}, Case{"INDEX", "21", 460}, Case{"INDEX", "x", 460},
                        Case{"9:A", "CA", 460}, Case{"1:C", "CA", 460}, Case{"1:A", "ca XX", 461}}) {
    pam::pick_options o = sphere(c.residue, c.atom, 100.0f);
    // An empty status keeps the current selection rather than starting fresh.
    o.selection_status = "";
    trv_error_clear();
    const Atoms current = {3, 7, 99};
    const pam::picked_atoms p = pam::pick_atoms(*mdl, current, o, *libs);
    // Atom 99 lies beyond the model's 20 atoms and is dropped. The starting atoms 3 and 7 are
    // returned.
    EXPECT_EQ(p.atoms, (Atoms{3, 7})) << c.residue << " " << c.atom;
    EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_FALSE(log.contains("SPHERE search"));
    EXPECT_EQ(log.count_message(462), 1);
    EXPECT_EQ(trv::test::current_error().code, -1);
    log.clear();
  }
}

TEST_F(AtomPicking, NotesShowTheSettingsAndTheCentre)
{
  pam::pick_options o = sphere("2:A", "CA", 1.01f);
  // The padded keyword appears trimmed in the note below.
  o.atom_types = "  ALL  ";
  o.selection_mode = "";
  o.slab = {-1.5f, 2.25f, 0.0f, 0.0f, 0.0f};
  pick(o);
  const std::vector<std::string>& r = log.records();
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[0],
            "\nNumber of atoms to choose from, total          :     20    20"
            "\nAtom types to be searched for (ATOM_TYPES)     : ALL"
            "\nResidue types to be searched for (RES_TYPES)   : ALL"
            "\nSelection mode (SELECTION_MODE)                : "
            "\nWhat to do with atoms & sets (SELECTION_STATUS): INITIALIZE");
  EXPECT_EQ(r[1],
            "SPHERE search; Central atom (2i,2a)            :      2     7     2:A    CA"
            "\nSlab, sphere center translation (SLAB)         :    -1.500    2.250    0.000    0.000    0.000");
  EXPECT_EQ(log.count_message(462), 1);
}

TEST_F(AtomPicking, SegmentSearchTakesTheResidueRange)
{
  struct Case {
    const char* start;
    const char* end;
    const char* search;
    float radius;
    Atoms expected;
    const char* note;  // the range note, or ""
  };
  for (const Case& c : {
           Case{"2:A", "3:A", "SEGMENT", 0.0f, range_of(6, 15),
                "SEGMENT search; residue range (2i5,2a5)        :      2     3  2:A     3:A"},
           Case{"nothing", "2:A", "", 0.0f, range_of(1, 9), ""},
           Case{"3:A", "nothing", "", 0.0f, range_of(10, 20), ""},
           Case{"3:A", "2:A", "", 0.0f, {},
                "SEGMENT search; residue range (2i5,2a5)        :      3     2  3:A     2:A"},
           Case{"3:B", "3:B", "SPHERE_SEGMENT", 1.01f, {19, 20}, ""},
           Case{"2:B", "3:B", "sphere_segment", 1.01f, {17, 19, 20}, ""},  // SE is sqrt(2) from X1, CA 1
       }) {
    pam::pick_options o = all_of(c.search);
    o.segment_start = c.start;
    o.segment_end = c.end;
    o.radius = c.radius;
    EXPECT_EQ(pick(o), c.expected) << c.start << " " << c.end << " " << c.search;
    if (*c.note) EXPECT_TRUE(log.contains(c.note)) << log.text();
  }
}

TEST_F(AtomPicking, LoopsComeFromTheInsertionsAndDeletionsOfTheLastEntry)
{
  // Target residue 3 faces a template gap (an insertion); the target gap at
  // position 5 between its residues 4 and 5 faces template residue 4.
  trv::test::Alignment aln;
  const std::vector<int> types = trv::test::residue_types(*mdl);
  trv::test::build_alignment(*aln, {{"tmpl", {1, 6, 16, 33, 23, 24, 1}, {1, 2, 0, 3, 4, 5, 6}},
                                    {"target", types, {1, 2, 3, 4, 0, 5, 6}}});
  struct Case {
    int insertion_margin, deletion_margin, min_length, max_length;
    Atoms expected;
  };
  for (const Case& c : {Case{0, 1, 1, 10, range_of(10, 19)},  // residues 3 and 4-5
                        Case{1, 1, 1, 10, range_of(6, 19)},   // and 2-4
                        Case{0, 1, 2, 10, range_of(16, 19)},  // the insertion too short
                        Case{0, 2, 2, 10, range_of(10, 20)}}) {
    pam::pick_options o = all_of();
    // `loops` as start takes the segment from the alignment's gaps rather than from residue
    // labels.
    o.segment_start = "loops";
    o.aln = aln.get();
    o.insertion_margin = c.insertion_margin;
    o.deletion_margin = c.deletion_margin;
    o.min_loop_length = c.min_length;
    o.max_loop_length = c.max_length;
    EXPECT_EQ(pick(o), c.expected) << c.insertion_margin << " " << c.deletion_margin << " " << c.min_length;
    EXPECT_TRUE(log.contains("SEGMENT search; residues in LOOPS only: loops"));
  }
}

TEST_F(AtomPicking, ResidueAndAtomTypesFilter)
{
  struct Case {
    const char* res_types;
    const char* atom_types;
    Atoms expected;
  };
  for (const Case& c : {
           // STD admits the chain A residues (atoms 1-15). het admits the chain B residues
           // (16-20).
           Case{"STD", "ALL", range_of(1, 15)},
           Case{"het", "ALL", range_of(16, 20)},
           Case{"BLK", "ALL", {19}},
           Case{"GLY TIP3", "ALL", {6, 7, 8, 9, 20}},
           Case{"gly", "ALL", {}},  // residue names as written
           Case{"ALL", "MNCH", {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17}},
           Case{"ALL", "sdch", {5, 14, 15, 18, 19, 20}},
           Case{"ALL", "O", {4, 9, 13}},  // "O" also admits OT1
           Case{"ALL", "CB SE", {5, 14, 18}},
           Case{"ALL", "ca", {}},
           Case{"STD", "CA", {2, 7, 11}},
       }) {
    pam::pick_options o = all_of();
    o.res_types = c.res_types;
    o.atom_types = c.atom_types;
    EXPECT_EQ(pick(o), c.expected) << c.res_types << " / " << c.atom_types;
  }
}

TEST_F(AtomPicking, ModesAddRemoveAndTakeWholeResidues)
{
  struct Case {
    const char* status;
    const char* mode;
    const char* choose_from;
    const char* atom_types;
    Atoms current;
    Atoms expected;
  };
  for (const Case& c : {
           // An empty choose_from chooses from the current selection, so all-type picks return it
           // unchanged.
           Case{"", "", "", "ALL", {1, 2, 3}, {1, 2, 3}},
           Case{"INITIALIZE", "", "", "ALL", {1, 2, 3}, {1, 2, 3}},
           Case{"INITIALIZE", "", "", "ALL", {}, {}},
           Case{"REMOVE", "", "ALL", "CA", range_of(1, 9), {1, 3, 4, 5, 6, 8, 9}},
           Case{"", "RESIDUE", "", "CA", {2, 6, 11}, {2, 6, 11}},  // non-candidates stay out
           Case{"", "residue", "all", "CA", {2, 6}, range_of(1, 15)},
           Case{"", "", "ALL", "CA", {6}, {2, 6, 7, 11}},
           Case{"REMOVE", "RESIDUE", "", "CA", {2, 3, 6, 12}, {6, 12}},  // CA 7 is no candidate
       }) {
    pam::pick_options o = all_of();
    o.selection_status = c.status;
    o.selection_mode = c.mode;
    o.choose_from = c.choose_from;
    o.atom_types = c.atom_types;
    // The segment ends at 3:A, so chain B atoms are never candidates.
    o.segment_end = "3:A";
    EXPECT_EQ(pick(o, c.current), c.expected) << c.status << "/" << c.mode << "/" << c.choose_from;
    EXPECT_EQ(log.count_message(580), 0);
  }
  pam::pick_options o = all_of();
  // Two conflicting statuses log message 580 and give an empty selection.
  o.selection_status = "INITIALIZE remove";
  EXPECT_EQ(pick(o, {1, 2}), Atoms{});
  EXPECT_EQ(log.count_message(580), 1);
  EXPECT_TRUE(log.contains("Number of atoms to choose from, total          :     20    20"));

  o = all_of();
  o.choose_from = "";
  pick(o, {});
  // Choosing from an empty current selection leaves 0 of the 20 atoms.
  EXPECT_TRUE(log.contains("Number of atoms to choose from, total          :      0    20"));
}

TEST_F(AtomPicking, ResultsComeAsMaskListAndResidueFlags)
{
  pam::pick_options o = all_of();
  o.atom_types = "CA SE";
  o.res_types = "ALA SER MSE";
  const pam::picked_atoms p = pam::pick_atoms(*mdl, {}, o, *libs);
  // The CAs of ALA and SER, and both the CA and SE of MSE. GLY is not in the residue list.
  EXPECT_EQ(p.atoms, (Atoms{2, 11, 17, 18}));
  // -1 marks a residue with a picked atom and 0 one without, one flag per residue.
  EXPECT_EQ(p.residue_flags, (std::vector<int>{-1, 0, -1, -1, 0, 0}));
  ASSERT_EQ(p.mask.size(), 20u);
  for (int a = 1; a <= 20; ++a)
    EXPECT_EQ(static_cast<bool>(p.mask[static_cast<std::size_t>(a - 1)]), a == 2 || a == 11 || a == 17 || a == 18)
        << a;
  EXPECT_EQ(log.count_message(462), 1);
}

TEST_F(AtomPicking, SegmentListingRunsAcrossChainBreaks)
{
  const std::string head =
      "\n\nList of segments of contiguous residues with at least one selected atom: \n\n"
      "SEGMENT  RESNUM   AA ---  RESNUM   AA    LEN";
  log.clear();
  // Residues 1-4 are flagged, across the chain break, and so is the water.
  pam::dispsel(std::vector<int>{-1, -1, -1, -1, 0, -1}, mdl->cd, mdl->seq, *libs);
  EXPECT_EQ(log.records(), (std::vector<std::string>{head, "      1    1 :A ALA  ---    1 :B MSE       4",
                                                      "      2    3 :B TIP3 ---    3 :B TIP3      1", ""}));
  log.clear();
  pam::dispsel(std::vector<int>(6, 0), mdl->cd, mdl->seq, *libs);
  // With nothing flagged only the header and the closing blank line are written.
  EXPECT_EQ(log.records(), (std::vector<std::string>{head, ""}));
}

// ---- Hot atoms ------------------------------------------------------------------------

int add_picked_restraint(trv::model& mdl, int form, std::vector<int> atoms, std::vector<float> params)
{
  // A group-1 restraint of two atoms and two parameters, appended to the pools and then picked.
  const int i = trv::test::add_restraint(mdl.rsr, {form, 1, 1, 1, 2, 2, 1}, atoms, params);
  mdl.rsr.npick += 1;
  mdl.rsr.indcsr(mdl.rsr.npick) = i;
  return i;
}

// Six residues of two atoms on the x axis 1.5 Angstrom apart (atom a at
// x = 1.5 (a - 1)), with distance restraints of group 1:
//   1-5   harmonic, 1.0 above its mean (RVIOL 2.0)
//   7-8   lower bound 1.0 above the distance (RVIOL -2.0)
//   9-10  harmonic 0.5 below its mean (RVIOL -1.0)
//   11-12 harmonic 1.0 above its mean, outside the entry list
class HotAtoms : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Forty groups, matching the cut, scale and energy vectors below.
    trv::test::set_restraint_groups(40);
    trv::test::load_messages();
    trv::test::build_model(*mdl, {{"A", 1, 6, 1, 2}});
    trv::memory_model::alloc_model(*mdl);
    // Atom a sits at x = 1.5 (a - 1). Atoms 1 and 5 are 6.0 apart, which is 2 standard deviations
    // of 0.5 above the mean 5.0, so RVIOL is 2.0.
    for (int a = 1; a <= 12; ++a) mdl->cd.x(a) = 1.5f * static_cast<float>(a - 1);
    add_picked_restraint(*mdl, 3, {1, 5}, {5.0f, 0.5f});
    add_picked_restraint(*mdl, 1, {7, 8}, {2.5f, 0.5f});
    add_picked_restraint(*mdl, 3, {9, 10}, {2.0f, 0.5f});
    // The distance 1.5 lies 2.0 deviations above its mean, but atoms 11 and 12 are never in the
    // entry list.
    add_picked_restraint(*mdl, 3, {11, 12}, {0.5f, 0.5f});
  }

  Atoms run(float cut, float radius, Atoms entry, int& count)
  {
    log.clear();
    // Only group 1 gets a real cut. Every other group's 1000 keeps it from counting.
    std::vector<float> cuts(40, 1000.0f);
    cuts[0] = cut;
    // The list is padded to at least 12 entries with -5, so the routine can write that many
    // results.
    entry.resize(std::max<std::size_t>(entry.size(), 12), -5);
    trv::pick_hot_atoms_module::pick_hot_atoms(*mdl, entry, count, ed, cuts, radius, scales, energies, *libs);
    // The routine writes the hot atoms to the front and sets `count`. A negative count is read as
    // none.
    return Atoms(entry.begin(), entry.begin() + std::max(count, 0));
  }

  // Entry atoms 1-10 without 6, out of order and with repeats.
  const Atoms entry = {9, 1, 5, 3, 2, 2, 10, 4, 8, 7, 1};
  trv::test::Model mdl;
  trv::test::TopologyLibraries libs;
  trv::energy_data ed;
  std::vector<float> scales = std::vector<float>(40, 1.0f);
  std::vector<float> energies = std::vector<float>(40, 0.0f);
  trv::test::LogCapture log;
};

TEST_F(HotAtoms, ViolatedSelectedAtomsAndTheirNeighboursComeBackAscending)
{
  struct Case {
    float cut, radius;
    Atoms expected;
  };
  for (const Case& c : {
           // With a cut of 1.5, only the |RVIOL| = 2 restraints count: atoms 1, 5, 7 and 8. Their
           // neighbours 1.5 away sit exactly at the radius and stay out.
           Case{1.5f, 1.5f, {1, 5, 7, 8}},             // neighbours at exactly the radius stay out
           Case{1.5f, 1.6f, {1, 2, 4, 5, 7, 8, 9}},    // atom 6 is not in the entry list
           Case{1.999f, 0.0f, {1, 5, 7, 8}},
           Case{2.0f, 0.0f, {}},                        // strict
           Case{0.5f, 0.0f, {1, 5, 7, 8, 9, 10}},       // below the mean counts by magnitude
       }) {
    int count = static_cast<int>(entry.size());
    EXPECT_EQ(run(c.cut, c.radius, entry, count), c.expected) << c.cut << " " << c.radius;
    EXPECT_EQ(count, static_cast<int>(c.expected.size()));
  }
}

TEST_F(HotAtoms, ReportLinesFollowTheSettingsBlock)
{
  int count = static_cast<int>(entry.size());
  run(1.5f, 1.6f, entry, count);
  const std::vector<std::string>& r = log.records();
  // The count of 11 includes the entry list's repeats.
  const auto at = std::find(r.begin(), r.end(), "Number of initially selected atoms                    :       11");
  ASSERT_NE(at, r.end()) << log.text();
  EXPECT_TRUE(std::any_of(r.begin(), at, [](const std::string& s) { return s.find("Current energy") != s.npos; }));
  ASSERT_GE(r.end() - at, 6);
  EXPECT_EQ(at[1], "Number of sufficiently violated selected atoms        :        4");
  // The radius, then the 7 hot atoms 1, 2, 4, 5, 7, 8 and 9.
  EXPECT_EQ(at[2], "Neighbourhood, number of initial hot atoms            :   1.60    7");
  EXPECT_NE(at[3].find("List of segments"), std::string::npos);
  // Hot atoms 1 to 9 fall in residues 1 to 5, which form one segment.
  EXPECT_EQ(at[4], "      1    1 :A ALA  ---    5 :A ALA       5");
  EXPECT_EQ(at[5], "");
}

TEST_F(HotAtoms, NoViolationGivesAnEmptySelection)
{
  int count = static_cast<int>(entry.size());
  // No |RVIOL| exceeds a cut of 100, so no hot atom remains and no neighbours are added.
  EXPECT_EQ(run(100.0f, 5.0f, entry, count), Atoms{});
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(log.contains("Number of sufficiently violated selected atoms        :        0"));
  EXPECT_EQ(log.records().back(), "");
}

TEST_F(HotAtoms, FailuresLeaveTheCallersList)
{
  // Atom 99 lies beyond the model's 12 atoms and raises message 596.
  std::vector<int> atoms = {1, 2, 99, 4};
  int count = 4;
  std::vector<float> cuts(40, 0.0f);
  EXPECT_THROW(
      trv::pick_hot_atoms_module::pick_hot_atoms(*mdl, atoms, count, ed, cuts, 2.0f, scales, energies, *libs),
      trv::Failure);
  EXPECT_EQ(log.count_message(596), 1);
  // After the failure the caller's list and count are as they were.
  EXPECT_EQ(atoms, (std::vector<int>{1, 2, 99, 4}));
  EXPECT_EQ(count, 4);

  // A model with no atoms fails with message 582, and the list is again left alone.
  trv::test::Model empty;
  atoms = {1};
  count = 1;
  EXPECT_THROW(
      trv::pick_hot_atoms_module::pick_hot_atoms(*empty, atoms, count, ed, cuts, 2.0f, scales, energies, *libs),
      trv::Failure);
  EXPECT_EQ(log.count_message(582), 1);
  EXPECT_EQ(atoms, std::vector<int>{1});
  EXPECT_EQ(count, 1);
}

}  // namespace
