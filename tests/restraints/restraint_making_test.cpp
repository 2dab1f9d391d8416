// Restraint making: the command (options, checks, picking, omega clean-up
// and cis check), stereochemistry, static non-bonded pairs, one-atom
// restraints and the helix, strand and sheet makers. Models, parameter
// tables and class tables are built in memory.
#include "restraints/make_restraints_module.hpp"

#include "energy/e_cosine_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_io_data.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/special_common.hpp"
#include "modelio/read_model_module.hpp"
#include "runtime/cmpcsr_common.hpp"
#include "runtime/libs_c.hpp"
#include "runtime/mdt_mdt_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "residues/top_trv_routines.hpp"
#include "features/getdata_routines.hpp"
#include "restraints/r_alpha_module.hpp"
#include "restraints/r_distance_module.hpp"
#include "restraints/restraint_routines.hpp"
#include "restraints/r_nonb_pair_module.hpp"
#include "restraints/r_one_atom_module.hpp"
#include "restraints/r_sheet_module.hpp"
#include "restraints/r_stereo_module.hpp"
#include "restraints/r_strand_module.hpp"
#include "runtime/failure.hpp"
#include "support/mdt_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace mk = trv::make_restraints_module;
namespace st = trv::r_stereo_module;
namespace nb = trv::r_nonb_pair_module;
using trv::test::AtomSpec;
using trv::test::LogCapture;
using trv::test::Point;
using trv::test::ResidueSpec;

// Builds atom-type and parameter tables, topologies, models and group-restraint tables by hand in
// the StereoRestraints fixture. It runs one restraint maker, or the whole make_restraints command,
// through flag_of and checks the appended restraints, the picked list, the kept parameter entries
// and the logged messages. The subclasses build on that fixture: MakeRestraints adds the command
// over an energy selection, and the later fixtures add their own models or read the shipped
// libraries and the hairpin alignment. Each restraint is read back through restraint(). Cases
// within one test reset the restraint counters or rebuild the tables first, because every maker
// appends to whatever the set already holds.
constexpr int ala = 1, cys = 2, gly = 6, pro = 13, ser = 16;
// Single-precision pi for the expected radian values; the tolerances of 1e-6 and 1e-5 below allow
// for its rounding.
constexpr float pi = 3.14159265f;

// One atom of a test model: name, CHARMM type name, position.
struct TestAtom {
  // name is the atom name given to the model builder; type is turned into an atom-type index by
  // type_index, which gives 0 for a name not in the table.
  std::string name, type;
  Point xyz;
};
// type is a residue-type code such as ala or gly; the order of atoms across residues and chains
// decides the model atom numbers that build assigns.
struct TestResidue {
  int type;
  std::vector<TestAtom> atoms;
};

// The restraint set's block words, atoms and parameters of restraint i.
struct Restraint {
  // The first four fields are words 0 to 3 of the block; the tests below count feature 1 as a bond
  // and feature 3 as a dihedral.
  int form, modality, feature, group;
  std::vector<int> atoms;
  std::vector<float> params;
};

// Holds the libraries, model, alignment and the energy and io data shared by every test here;
// SetUp reads the shipped residue types before making the energy and io data, and TearDown frees
// those two. The helpers write the tables directly, so a test calls set_atom_types before build,
// which turns type names into indices of that table.
class StereoRestraints : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // Starts with no error recorded, so a later trv_error_get sees only the failure of the current
    // test.
    trv_error_clear();
    // An ASSERT in SetUp stops the test before its body when the residue types cannot be read.
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv::memory_energy_data::new_energy_data(ed);
    trv::memory_io_data::new_io_data(io);
  }
  void TearDown() override
  {
    trv::memory_energy_data::free_energy_data(ed);
    trv::memory_io_data::free_io_data(io);
    trv_log_set(1, 0);
  }

  // The atom-type table of the libraries: names 1..n with their radii.
  void set_atom_types(const std::vector<std::string>& names, const std::vector<float>& radii = {})
  {
    trv::libraries& l = *libs;
    l.natmtyp = static_cast<int>(names.size());
    // maxatmtyp stays at least 1 even for an empty name list; all counts are set before
    // alloc_libraries is called.
    l.maxatmtyp = std::max(l.natmtyp, 1);
    l.nvdwset = 1;
    trv::memory_libraries::alloc_libraries(l);
    for (int t = 1; t <= l.natmtyp; ++t) {
      l.chmatm(t) = names[static_cast<std::size_t>(t - 1)];
      // Without radii every type gets 1.0 in van der Waals set 1; when radii are given, the list
      // must be as long as the names.
      l.vdwcnt(t, 1) = radii.empty() ? 1.0f : radii[static_cast<std::size_t>(t - 1)];
    }
  }
  // Linear search of names 1..natmtyp; 0 when nothing matches, so an unknown type name leaves the
  // atom outside the table, the case that AtomTypesOutsideTheTablesAreRefused sets by hand.
  int type_index(const std::string& name) const
  {
    for (int t = 1; t <= libs_const().natmtyp; ++t)
      if (libs_const().chmatm(t).view() == name) return t;
    return 0;
  }
  // Read-only access to the libraries through the wrapper's get(); const is cast away only to
  // reach it.
  const trv::libraries& libs_const() const { return *const_cast<trv::test::Libraries&>(libs).get(); }

  // One chain of residues; every atom gets the type of its type name.
  void build(const std::vector<TestResidue>& residues, const std::vector<std::vector<TestResidue>>& more = {})
  {
    // chains and atoms are filled in the same order (chain, residue, atom), so atoms[k] is matched
    // to model atom k + 1 when the types are set below.
    std::vector<trv::test::ChainAtoms> chains;
    std::vector<const TestAtom*> atoms;
    const auto chain_of = [&](const std::vector<TestResidue>& rs, const std::string& id) {
      trv::test::ChainAtoms c{id, {}};
      for (const TestResidue& r : rs) {
        ResidueSpec spec{r.type, {}};
        for (const TestAtom& a : r.atoms) {
          spec.atoms.push_back({a.name, a.xyz, "C"});
          // The pointers point into the caller's vectors, which outlive this call.
          atoms.push_back(&a);
        }
        c.residues.push_back(spec);
      }
      return c;
    };
    // The first list is chain A; each further list takes the next letter, B, C and so on.
    chains.push_back(chain_of(residues, "A"));
    std::string id = "B";
    for (const auto& rs : more) {
      chains.push_back(chain_of(rs, id));
      id[0] += 1;
    }
    trv::test::build_atom_model(*mdl, chains);
    // The types are set after build_atom_model, once the model's iatttyp array exists; an unknown
    // name gives type 0.
    for (std::size_t k = 0; k < atoms.size(); ++k) mdl->iatttyp(static_cast<int>(k) + 1) = type_index(atoms[k]->type);
  }

  // The model topology's lists (atom tuples).
  void set_topology(const std::vector<std::vector<int>>& bonds, const std::vector<std::vector<int>>& angles = {},
                    const std::vector<std::vector<int>>& dihedrals = {},
                    const std::vector<std::vector<int>>& impropers = {})
  {
    trv::model_topology& t = mdl->topo;
    t.nbond = static_cast<int>(bonds.size());
    t.nangle = static_cast<int>(angles.size());
    t.ndihe = static_cast<int>(dihedrals.size());
    t.nimpr = static_cast<int>(impropers.size());
    // Capacities stay at least 1 so that empty lists still allocate; the counts are set before
    // alloc_model_topology.
    t.maxbond = std::max(t.nbond, 1);
    t.maxangle = std::max(t.nangle, 1);
    t.maxdihe = std::max(t.ndihe, 1);
    t.maximpr = std::max(t.nimpr, 1);
    trv::memory_model_topology::alloc_model_topology(t, mdl->cd.maxatm);
    // Tuple e becomes column e + 1 and its k-th atom row k + 1: bonds {{1,2},{3,4}} give iatb(1,2)
    // = 3 and iatb(2,2) = 4.
    const auto fill = [](trv::Array<std::int32_t, 2>& a, const std::vector<std::vector<int>>& list) {
      for (std::size_t e = 0; e < list.size(); ++e)
        for (std::size_t k = 0; k < list[e].size(); ++k) a(static_cast<int>(k) + 1, static_cast<int>(e) + 1) = list[e][k];
    };
    fill(t.iatb, bonds);
    fill(t.iata, angles);
    fill(t.iatd, dihedrals);
    fill(t.iati, impropers);
  }

  // The topology entry of residue type `type`: its atoms' names and CHARMM
  // type names.
  void set_entry(int type, const std::vector<std::pair<std::string, std::string>>& atoms)
  {
    // Overwrites the topology entry of residue type `type` in the libraries; natm is set before
    // alloc_natm_restyp, and atom k + 1 gets the k-th name and type name.
    trv::residue_type& e = libs->topology.restyp(type);
    e.natm = static_cast<int>(atoms.size());
    trv::memory_residue_type::alloc_natm_restyp(e);
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      e.atiuprt(static_cast<int>(k) + 1) = atoms[k].first;
      e.atresrt(static_cast<int>(k) + 1) = atoms[k].second;
    }
  }

  // Appends a parameter entry of `kind`.
  void add_entry(st::ic_kind kind, const std::vector<std::string>& names, float k, float eq, int mult = 0)
  {
    trv::parameters& p = libs->parameters;
    int* count = nullptr;
    // Chooses the counter of the kind's table; the second switch chooses that kind's name, force
    // and equilibrium arrays.
    switch (kind) {
    case st::ic_kind::bond: count = &p.nbndprm; break;
    case st::ic_kind::angle: count = &p.nangprm; break;
    case st::ic_kind::dihedral: count = &p.ndihprm; break;
    case st::ic_kind::improper: count = &p.nimpprm; break;
    }
    // The count rises before amaxparameters is called, and the new entry is row r, the last one: a
    // second bond entry goes to row 2. Because every call appends, tests that rebuild their
    // entries reset the counts first.
    const int r = ++*count;
    trv::alloc_routines::amaxparameters(p, *libs);
    const auto set = [&](trv::Array<trv::FixedText<4>, 2>& n, trv::Array<float, 1>& f, trv::Array<float, 1>& a) {
      // Each name fills column c + 1 of row r; a wildcard is simply the name "X".
      for (std::size_t c = 0; c < names.size(); ++c) n(static_cast<int>(c) + 1, r) = names[c];
      f(r) = k;
      a(r) = eq;
    };
    switch (kind) {
    case st::ic_kind::bond: set(p.bnd, p.fbnd, p.abnd); break;
    case st::ic_kind::angle: set(p.ang, p.fang, p.aang); break;
    case st::ic_kind::dihedral:
      set(p.dih, p.fdih, p.adih);
      // The multiplicity is stored only for dihedrals and impropers; bonds and angles ignore mult.
      p.idih(r) = mult;
      break;
    case st::ic_kind::improper:
      set(p.imp, p.fimp, p.aimp);
      p.iimp(r) = mult;
      break;
    }
  }

  std::vector<trv::logical> all_selected() const
  {
    return std::vector<trv::logical>(static_cast<std::size_t>(mdl_const().cd.natm), trv::logical(true));
  }
  const trv::model& mdl_const() const { return *const_cast<trv::test::Model&>(mdl).get(); }

  // An empty selection means every atom. Gives flag_of's result: 0 when r_stereo succeeded and 1
  // when it failed, as the refusal tests expect.
  int stereo(st::switches which, int min_selected = 0, std::vector<trv::logical> selected = {})
  {
    if (selected.empty()) selected = all_selected();
    return trv::flag_of([&] { st::r_stereo(which, min_selected, *mdl, selected, *libs); });
  }

  // The block of restraint i starts at itcsr(ispec(i)). Words 0 to 3 are form, modality, feature
  // and group, word 4 is the atom count and word 5 the parameter count; later words are not read.
  // For example, hand_made's block {3,1,1,1,2,2,1} reads as form 3 with two atoms and two
  // parameters.
  Restraint restraint(int i) const
  {
    const trv::restraints& rsr = mdl_const().rsr;
    const int* b = &rsr.itcsr(rsr.ispec(i));
    Restraint r{b[0], b[1], b[2], b[3], {}, {}};
    for (int k = 0; k < b[4]; ++k) r.atoms.push_back(rsr.indatm(rsr.iatm(i) + k));
    for (int k = 0; k < b[5]; ++k) r.params.push_back(rsr.pcsr(rsr.ipcsr(i) + k));
    return r;
  }
  // indcsr(1..npick) in stored order, so the tests can check that new picks follow the old ones.
  std::vector<int> picked() const
  {
    std::vector<int> out;
    for (int k = 1; k <= mdl_const().rsr.npick; ++k) out.push_back(mdl_const().rsr.indcsr(k));
    return out;
  }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::test::Alignment aln;
  // Raw pointers made in SetUp and freed in TearDown.
  trv::energy_data* ed = nullptr;
  trv::io_data* io = nullptr;
};

// Switch order is bonds, angles, dihedrals, impropers, the fields that
// RestraintTypeWordsGiveTheirKinds compares.
constexpr st::switches bonds_only{true, false, false, false};
constexpr st::switches angles_only{false, true, false, false};
constexpr st::switches dihedrals_only{false, false, true, false};
constexpr st::switches impropers_only{false, false, false, true};
constexpr st::switches all_four{true, true, true, true};

// Four atoms A B C D of one alanine at chosen bond, angle and dihedral.
std::vector<TestResidue> four_atoms(float dihedral = 180.0f, const std::vector<std::string>& types = {"CA", "CB", "CC", "CD"})
{
  // A-B is 1.0 long along y and B-C is 1.5 long along x, so the angle A-B-C is 90 degrees; D sits
  // 1.5 from C at angle 110 with the chosen dihedral. The torsion test depends on these 1.0 and 90
  // values.
  const Point a{0.0f, 1.0f, 0.0f}, b{0.0f, 0.0f, 0.0f}, c{1.5f, 0.0f, 0.0f};
  const Point d = trv::test::place_atom(a, b, c, 1.5f, 110.0f, dihedral);
  // types gives the type names of N, CA, C and O in that order.
  return {{ala, {{"N", types[0], a}, {"CA", types[1], b}, {"C", types[2], c}, {"O", types[3], d}}}};
}

// ---- Stereochemistry ---------------------------------------------------------------------------

TEST_F(StereoRestraints, MinSelectedAtomsDecidesWhichAnglesAreUsed)
{
  set_atom_types({"CA", "CB", "CC", "CD"});
  build(four_atoms());
  set_topology({{1, 2}}, {{1, 2, 3}});
  add_entry(st::ic_kind::bond, {"CA", "CB"}, 200.0f, 1.0f);
  add_entry(st::ic_kind::angle, {"CA", "CB", "CC"}, 50.0f, 100.0f);
  // The bond has 2 atoms and the angle 3. With atom 1 alone and a minimum of 1, both pass. With a
  // minimum of 3, each has only one selected atom, so neither passes. With atoms 1 and 2 the bond
  // is fully selected and passes although 2 < 3, while the angle has only 2 of its atoms.
  struct Case {
    std::vector<int> selected;
    int min_selected, bonds, angles;
  } cases[] = {
      {{1}, 1, 1, 1},        // one selected atom is enough for both
      {{1}, 3, 0, 0},        // neither has three selected atoms
      {{1, 2}, 3, 1, 0},     // a fully selected bond always passes
      {{1, 2, 3}, 9, 1, 1},  // fully selected
  };
  for (const Case& c : cases) {
    // Each case starts from an empty set; without the reset the counts would accumulate across
    // cases.
    mdl->rsr.ncsr = mdl->rsr.nitcsr = mdl->rsr.nindatm = mdl->rsr.npcsr = 0;
    std::vector<trv::logical> sel(4, trv::logical(false));
    for (int a : c.selected) sel[static_cast<std::size_t>(a - 1)] = true;
    ASSERT_EQ(stereo({true, true, false, false}, c.min_selected, sel), 0);
    int bonds = 0, angles = 0;
    // Only bonds and angles are switched on, so any feature other than 1 is an angle.
    for (int i = 1; i <= mdl->rsr.ncsr; ++i) (restraint(i).feature == 1 ? bonds : angles) += 1;
    EXPECT_EQ(bonds, c.bonds) << c.selected.size() << " " << c.min_selected;
    EXPECT_EQ(angles, c.angles) << c.selected.size() << " " << c.min_selected;
  }
}

TEST_F(StereoRestraints, EntriesMatchInReverseAndDihedralsTakeEveryExactEntry)
{
  set_atom_types({"CA", "CB", "CC", "CD"});
  build(four_atoms());
  set_topology({{1, 2}}, {}, {{1, 2, 3, 4}});
  // Listed as CB-CA, yet it serves the CA-CB bond: an entry matches in either atom order.
  add_entry(st::ic_kind::bond, {"CB", "CA"}, 200.0f, 1.2f);
  // The wildcard entry comes first in the table, yet it makes nothing while exact entries exist.
  add_entry(st::ic_kind::dihedral, {"X", "CB", "CC", "X"}, 5.0f, 0.0f, 2);
  add_entry(st::ic_kind::dihedral, {"CA", "CB", "CC", "CD"}, 1.0f, 0.0f, 1);
  // The same four types written in reverse also match exactly.
  add_entry(st::ic_kind::dihedral, {"CD", "CC", "CB", "CA"}, 2.0f, 180.0f, 2);
  add_entry(st::ic_kind::dihedral, {"CA", "CB", "CC", "CD"}, 3.0f, 0.0f, 3);
  LogCapture log;
  ASSERT_EQ(stereo({true, false, true, false}), 0);
  // No entry is invented here; later tests count this message once per invented entry.
  EXPECT_EQ(log.count_message(607), 0);
  // One bond plus three dihedrals from the three exact entries.
  ASSERT_EQ(mdl->rsr.ncsr, 4);
  const Restraint bond = restraint(1);
  EXPECT_EQ(bond.form, 3);
  EXPECT_EQ(bond.group, 1);
  EXPECT_FLOAT_EQ(bond.params[0], 1.2f);
  // The second parameter scales as 1/sqrt(k): with k = 200 it is 0.54318464 / 14.142, about
  // 0.0384.
  EXPECT_NEAR(bond.params[1], 0.54318464f / std::sqrt(200.0f), 1e-7);
  // Three cosine restraints in table order; the wildcard entry is ignored.
  for (int m = 1; m <= 3; ++m) {
    const Restraint d = restraint(1 + m);
    EXPECT_EQ(d.form, 7);
    EXPECT_EQ(d.modality, m);
    EXPECT_EQ(d.feature, 3);
    EXPECT_EQ(d.group, 3);
    // The force constants 1, 2 and 3 equal the multiplicities; modality m at restraint 1 + m shows
    // table order, and params[1] shows each restraint kept its own k.
    EXPECT_FLOAT_EQ(d.params[1], static_cast<float>(m));
  }
  EXPECT_NEAR(restraint(2).params[0], pi, 1e-6);            // phase 0 becomes pi
  EXPECT_NEAR(restraint(3).params[0], 2.0f * pi, 1e-5);     // phase 180 becomes 2 pi
}

TEST_F(StereoRestraints, WildcardsServeDihedralsAndImpropersWithoutAnExactEntry)
{
  set_atom_types({"CA", "CB", "CC", "CD"});
  build(four_atoms());
  set_topology({}, {}, {{1, 2, 3, 4}}, {{1, 2, 3, 4}});
  // No exact dihedral entry exists; both wildcard entries match, one written in reverse, so each
  // makes a dihedral, of modality 2 and 3.
  add_entry(st::ic_kind::dihedral, {"X", "CB", "CC", "X"}, 5.0f, 0.0f, 2);
  add_entry(st::ic_kind::dihedral, {"X", "CC", "CB", "X"}, 6.0f, 0.0f, 3);
  // Both improper entries match, but only one restraint is made; its 10-degree equilibrium shows
  // that the CA-X-X-CD entry serves it, which is also the one listed first.
  add_entry(st::ic_kind::improper, {"CA", "X", "X", "CD"}, 40.0f, 10.0f, 0);
  add_entry(st::ic_kind::improper, {"CA", "X", "X", "X"}, 50.0f, 20.0f, 0);
  ASSERT_EQ(stereo({false, false, true, true}), 0);
  // Two dihedrals plus one improper.
  ASSERT_EQ(mdl->rsr.ncsr, 3);
  EXPECT_EQ(restraint(1).modality, 2);
  EXPECT_EQ(restraint(2).modality, 3);
  const Restraint improper = restraint(3);
  EXPECT_EQ(improper.form, 3);
  EXPECT_EQ(improper.group, 4);
  EXPECT_NEAR(improper.params[0], 10.0f * trv::algebra_routines::deg2rad, 1e-6);
}

TEST_F(StereoRestraints, MissingBondEntryIsInventedOnceAndKept)
{
  set_atom_types({"CA", "CB", "CC", "CD"});
  // The types are CA, CB, CA, CB, so both bonds are CA-CB and each is 1.45 long: (0,0) to (1.45,0)
  // and (1.45,1.4) to (2.9,1.4).
  build({{ala, {{"N", "CA", {0, 0, 0}}, {"CA", "CB", {1.45f, 0, 0}}, {"C", "CA", {1.45f, 1.4f, 0}},
                {"O", "CB", {2.9f, 1.4f, 0}}}}});
  set_topology({{1, 2}, {3, 4}});
  LogCapture log;
  ASSERT_EQ(stereo(bonds_only), 0);
  // One entry is invented, and it serves both bonds.
  EXPECT_EQ(log.count_message(607), 1);
  EXPECT_EQ(log.count_message(440), 1);
  ASSERT_EQ(mdl->rsr.ncsr, 2);
  EXPECT_EQ(libs->parameters.nbndprm, 1);
  // The invented entry has k = 300 and the measured length as its equilibrium, and it stays in the
  // parameter table.
  EXPECT_FLOAT_EQ(libs->parameters.fbnd(1), 300.0f);
  EXPECT_NEAR(libs->parameters.abnd(1), 1.45f, 1e-6);
  const Restraint first = restraint(1), second = restraint(2);
  EXPECT_NEAR(first.params[0], 1.45f, 1e-6);
  // 0.54318464 / sqrt(300) = 0.54318464 / 17.32 = 0.03136, the same 1/sqrt(k) rule as for table
  // entries.
  EXPECT_NEAR(first.params[1], 0.03136f, 1e-5);
  EXPECT_EQ(second.params, first.params);  // the same entry, not the second bond's length
  // A later call finds the kept entry.
  log.clear();
  ASSERT_EQ(stereo(bonds_only), 0);
  EXPECT_EQ(log.count_message(607), 0);
}

// Atoms of the undefined type (a residue copied from a template without a
// topology) say nothing about their chemistry: an entry invented for them
// restrains its own internal coordinate, to its own value, and is not kept.
// Entries of real types are still kept and shared.
TEST_F(StereoRestraints, InventedEntriesOfUndefinedAtomsServeOnlyTheirOwnCoordinate)
{
  // UNDF is type 3, the undefined type; CA and CB are real types.
  set_atom_types({"CA", "CB", "UNDF"});
  // Atoms 1-5 a chain of undefined atoms with bonds 1.3, 1.5, 1.4, angles
  // 100, 120 and dihedral 60, -100 degrees; 6-7 and 8-9 two bonds CA-CB.
  const Point p1{0.0f, 1.3f, 0.0f}, p2{0.0f, 0.0f, 0.0f};
  // p3 lies 1.5 from p2 at 100 degrees from the y axis, on which p1 lies, so the angle p1-p2-p3 is
  // 100 degrees.
  const Point p3{1.5f * std::sin(100.0f * pi / 180.0f), 1.5f * std::cos(100.0f * pi / 180.0f), 0.0f};
  const Point p4 = trv::test::place_atom(p1, p2, p3, 1.4f, 120.0f, 60.0f);
  const Point p5 = trv::test::place_atom(p2, p3, p4, 1.6f, 110.0f, -100.0f);
  build({{ala, {{"N", "UNDF", p1}, {"CA", "UNDF", p2}, {"C", "UNDF", p3}, {"O", "UNDF", p4}, {"CB", "UNDF", p5},
                {"CG", "CA", {10, 0, 0}}, {"CD", "CB", {11.45f, 0, 0}}, {"CE", "CA", {10, 5, 0}},
                {"CZ", "CB", {11.6f, 5, 0}}}}});
  // The last two bonds are undefined-real pairs of different lengths.
  set_topology({{1, 2}, {2, 3}, {6, 7}, {8, 9}, {1, 6}, {1, 8}}, {{1, 2, 3}, {2, 3, 4}}, {{1, 2, 3, 4}, {2, 3, 4, 5}},
               {{1, 2, 3, 4}, {2, 3, 4, 5}});
  LogCapture log;
  ASSERT_EQ(stereo(all_four), 0);
  EXPECT_EQ(log.count_message(607), 11);  // one per undefined coordinate, one for CA-CB
  const trv::parameters& p = libs->parameters;
  // Only the CA-CB entry of real types is kept. Bond 8-9 (1.6 long) reuses it, so bond 4 expects
  // 1.45 and no message of its own appears. That leaves 11 messages: 5 bonds, 2 angles, 2
  // dihedrals and 2 impropers.
  EXPECT_EQ(p.nbndprm, 1);
  EXPECT_EQ(p.nangprm + p.ndihprm + p.nimpprm, 0);
  // 6 bonds + 2 angles + 2 dihedrals + 2 impropers = 12.
  ASSERT_EQ(mdl->rsr.ncsr, 12);
  const float deg = trv::algebra_routines::deg2rad;
  // Undefined-real bonds keep their own lengths: atom 1 at (0, 1.3) is hypot(10, 1.3) from atom 6
  // at (10, 0) and hypot(10, 3.7) from atom 8 at (10, 5).
  const float bonds[] = {1.3f, 1.5f, 1.45f, 1.45f, std::hypot(10.0f, 1.3f), std::hypot(10.0f, 3.7f)};
  for (int i = 1; i <= 6; ++i) EXPECT_NEAR(restraint(i).params[0], bonds[i - 1], 1e-4) << "bond " << i;
  EXPECT_NEAR(restraint(7).params[0], 100.0f * deg, 1e-4);
  EXPECT_NEAR(restraint(8).params[0], 120.0f * deg, 1e-4);
  const float dihedrals[] = {60.0f, -100.0f};
  for (int k = 0; k < 2; ++k) {
    const float x = dihedrals[k] * deg;
    const Restraint d = restraint(9 + k), improper = restraint(11 + k);
    const float values[] = {x};
    // The invented dihedral is checked through its energy, which must be zero at its own angle
    // whatever modality and phase were chosen.
    EXPECT_NEAR(trv::e_cosine_module::cosine(1.0f, values, d.modality, d.params), 0.0f, 1e-3) << dihedrals[k];
    EXPECT_EQ(improper.form, 3);
    EXPECT_NEAR(improper.params[0], x, 1e-3) << dihedrals[k];
  }
}

// A link of undefined atoms to another residue (a residue taken from a
// template, beside a residue that the template has and the model skips)
// is looked up with the types that the topology entry of each atom's
// residue type gives its name: it gets the force field's values, not the
// current geometry (3.5 A across the skipped residue). The residue's own
// coordinates, and atoms whose residue type has no entry, keep the entries
// invented from the geometry.
TEST_F(StereoRestraints, LinksOfUndefinedAtomsTakeTheTypesOfTheirResidueTopology)
{
  // N1 CA1 C1 of residue 1, N2 CA2 of residue 2: the bond N1-CA1 (1.6 A),
  // the link C1-N2 (3.5 A) and the angle CA1-C1-N2.
  const Point n1{-1.6f, 0.0f, 0.0f}, ca1{0.0f, 0.0f, 0.0f}, c1{0.5f, 1.4f, 0.0f}, n2{4.0f, 1.4f, 0.0f},
      ca2{5.0f, 2.4f, 0.0f};
  // From C1 the vectors are (-0.5, -1.4) to CA1 and (3.5, 0) to N2, so the cosine is -1.75 / (3.5
  // hypot(0.5, 1.4)) = -0.5 / 1.487, about 109.6 degrees.
  const float geometry_angle =
      std::acos(-0.5f / std::hypot(0.5f, 1.4f)) / trv::algebra_routines::deg2rad;  // CA1-C1-N2, degrees
  // own_bond is N1-CA1: 1.6 as built when residue 1 is undefined, and the entry's 1.43 when it is
  // real. The link takes 1.345 and 116.5 whenever the names can be typed through the ALA entry;
  // with GLY as residue 1, which has no entry, it keeps 3.5 and the built angle.
  struct Case {
    const char* what;
    bool undefined1, undefined2;  // the residue taken from a template
    int type1;                    // residue type of residue 1
    float own_bond, link_bond, link_angle;
  } cases[] = {
      {"the link after the residue", true, false, ala, 1.6f, 1.345f, 116.5f},
      {"the link before the residue", false, true, ala, 1.43f, 1.345f, 116.5f},
      {"both neighbours taken from templates", true, true, ala, 1.6f, 1.345f, 116.5f},
      {"a residue type without an entry", true, false, gly, 1.6f, 3.5f, geometry_angle},
  };
  // Each case rebuilds the type table, topology entry, model and entries, and resets the parameter
  // counts so that the three entries are rows 1 to 3 again.
  for (const Case& c : cases) {
    set_atom_types({"NH1", "CT1", "C", "UNDF"});
    // Only ALA gets an entry, so the GLY case has nothing to look its names up in.
    set_entry(ala, {{"N", "NH1"}, {"CA", "CT1"}, {"C", "C"}});
    const auto type = [](bool undefined, const char* real) { return undefined ? "UNDF" : real; };
    build({{c.type1, {{"N", type(c.undefined1, "NH1"), n1}, {"CA", type(c.undefined1, "CT1"), ca1},
                      {"C", type(c.undefined1, "C"), c1}}},
           {ala, {{"N", type(c.undefined2, "NH1"), n2}, {"CA", type(c.undefined2, "CT1"), ca2}}}});
    // The bond N1-CA1, the link bond C1-N2 and the angle across the link: restraints 1, 2 and 3.
    set_topology({{1, 2}, {3, 4}}, {{2, 3, 4}});
    trv::parameters& p = libs->parameters;
    p.nbndprm = p.nangprm = 0;
    add_entry(st::ic_kind::bond, {"NH1", "CT1"}, 320.0f, 1.43f);
    add_entry(st::ic_kind::bond, {"C", "NH1"}, 370.0f, 1.345f);
    add_entry(st::ic_kind::angle, {"CT1", "C", "NH1"}, 80.0f, 116.5f);
    mdl->rsr.ncsr = mdl->rsr.nitcsr = mdl->rsr.nindatm = mdl->rsr.npcsr = 0;
    ASSERT_EQ(stereo({true, true, false, false}), 0) << c.what;
    ASSERT_EQ(mdl->rsr.ncsr, 3) << c.what;
    EXPECT_NEAR(restraint(1).params[0], c.own_bond, 1e-4) << c.what;
    EXPECT_NEAR(restraint(2).params[0], c.link_bond, 1e-4) << c.what;
    EXPECT_NEAR(restraint(3).params[0], c.link_angle * trv::algebra_routines::deg2rad, 1e-4) << c.what;
  }
}

// The torsions of a residue taken from a template turn as those of its
// residue type: a dihedral of undefined atoms within the residue is looked
// up with the types that the topology entry gives their names (a torsion
// the force field leaves free makes no restraint), while the residue's
// bonds and angles keep the template's geometry. Only a residue type
// without an entry invents the dihedral at the current geometry.
TEST_F(StereoRestraints, TorsionsOfUndefinedAtomsTakeTheTypesOfTheirResidueTopology)
{
  const float deg = trv::algebra_routines::deg2rad;
  // With k = 0 the ALA entry makes no restraint, so only the 3 bonds and 1 angle remain; GLY,
  // without an entry, invents a modality-3 dihedral with k = 10.
  struct Case {
    const char* what;
    int type;       // residue type of the four undefined atoms N CA C O
    float k;        // force constant of the force field's N-CA-C-O entry
    int modality;   // of the dihedral restraint made, 0 for none
    float force;    // its force constant
  } cases[] = {
      {"a residue type with an entry", ala, 0.8f, 2, 0.8f},
      {"a torsion the force field leaves free", ala, 0.0f, 0, 0.0f},
      {"a residue type without an entry", gly, 0.8f, 3, 10.0f},
  };
  for (const Case& c : cases) {
    set_atom_types({"NH1", "CT1", "C", "O", "UNDF"});
    set_entry(ala, {{"N", "NH1"}, {"CA", "CT1"}, {"C", "C"}, {"O", "O"}});
    // Four undefined atoms at dihedral 60, with N-CA 1.0 and N-CA-C 90 degrees, both unlike the
    // entries' 1.43 and 107.
    std::vector<TestResidue> residue = four_atoms(60.0f, {"UNDF", "UNDF", "UNDF", "UNDF"});
    residue[0].type = c.type;
    build(residue);
    set_topology({{1, 2}, {2, 3}, {3, 4}}, {{1, 2, 3}}, {{1, 2, 3, 4}});
    trv::parameters& p = libs->parameters;
    p.nbndprm = p.nangprm = p.ndihprm = 0;
    add_entry(st::ic_kind::bond, {"NH1", "CT1"}, 320.0f, 1.43f);
    add_entry(st::ic_kind::angle, {"NH1", "CT1", "C"}, 50.0f, 107.0f);
    add_entry(st::ic_kind::dihedral, {"NH1", "CT1", "C", "O"}, c.k, 180.0f, 2);
    mdl->rsr.ncsr = mdl->rsr.nitcsr = mdl->rsr.nindatm = mdl->rsr.npcsr = 0;
    ASSERT_EQ(stereo({true, true, true, false}), 0) << c.what;
    // 3 bonds and 1 angle, plus the dihedral when one is made.
    ASSERT_EQ(mdl->rsr.ncsr, c.modality ? 5 : 4) << c.what;
    EXPECT_NEAR(restraint(1).params[0], 1.0f, 1e-4) << c.what;         // N-CA as built, not 1.43
    EXPECT_NEAR(restraint(4).params[0], 90.0f * deg, 1e-4) << c.what;  // N-CA-C as built, not 107
    if (c.modality == 0) continue;
    const Restraint d = restraint(5);
    EXPECT_EQ(d.modality, c.modality) << c.what;
    EXPECT_FLOAT_EQ(d.params[1], c.force) << c.what;
    const float at_geometry[] = {60.0f * deg};
    const float energy = trv::e_cosine_module::cosine(1.0f, at_geometry, d.modality, d.params);
    // For the ALA entry at 60 degrees the energy is 0.8 (1 - cos 120) = 0.8 x 1.5 = 1.2.
    if (c.modality == 3)
      EXPECT_NEAR(energy, 0.0f, 1e-3) << c.what;  // the minimum at the geometry
    else
      EXPECT_NEAR(energy, 0.8f * (1.0f - std::cos(2.0f * 60.0f * deg)), 1e-4) << c.what;  // the entry's k (1 - cos 2x)
  }
}

TEST_F(StereoRestraints, TinyForceConstantsMakeNothingAndAllSwitchesOffReportZeros)
{
  set_atom_types({"CA", "CB", "CC", "CD"});
  build(four_atoms());
  set_topology({{1, 2}}, {{1, 2, 3}});
  // Both k = 5e-7 and k = 0 count as too small to make a restraint.
  add_entry(st::ic_kind::bond, {"CA", "CB"}, 5e-7f, 1.0f);
  add_entry(st::ic_kind::angle, {"CA", "CB", "CC"}, 0.0f, 100.0f);
  // Notes are switched on so that the summary line reaches the log.
  trv::test::NotesSwitch notes;
  notes.on();
  LogCapture log;
  ASSERT_EQ(stereo({true, true, false, false}), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 0);
  // With all four switches off nothing is made, yet the summary line is still written with zeros.
  ASSERT_EQ(stereo({}), 0);
  EXPECT_TRUE(log.contains("Stereochemical restraints before and after:       0       0; made for bonds, "
                           "angles, dihedrals, impropers:       0       0       0       0"))
      << log.text();
}

TEST_F(StereoRestraints, InventedDihedralHasItsMinimumAtTheGeometry)
{
  // Each pass rebuilds the model and resets the dihedral count, so the entry invented this time is
  // row 1, the one adih(1) checks.
  for (const float x0 : {180.0f, 60.0f, -75.0f}) {
    set_atom_types({"CA", "CB", "CC", "CD"});
    build(four_atoms(x0));
    set_topology({}, {}, {{1, 2, 3, 4}});
    libs->parameters.ndihprm = 0;
    mdl->rsr.ncsr = mdl->rsr.nitcsr = mdl->rsr.nindatm = mdl->rsr.npcsr = 0;
    ASSERT_EQ(stereo(dihedrals_only), 0);
    ASSERT_EQ(mdl->rsr.ncsr, 1);
    const Restraint d = restraint(1);
    EXPECT_EQ(d.modality, 3);
    EXPECT_FLOAT_EQ(d.params[1], 10.0f);
    const float x = x0 * trv::algebra_routines::deg2rad, h = 1e-3f;
    const auto energy = [&](float v) {
      const float values[] = {v};
      return trv::e_cosine_module::cosine(1.0f, values, d.modality, d.params);
    };
    EXPECT_NEAR(energy(x), 0.0f, 1e-4) << x0;
    // A central difference with h = 1e-3 radians; the tolerance of 2e-2 allows for float rounding
    // in the difference of two small energies.
    EXPECT_NEAR((energy(x + h) - energy(x - h)) / (2 * h), 0.0f, 2e-2) << x0;  // zero slope
    // The equilibrium kept for the invented entry lies in (-180, 180].
    EXPECT_GT(libs->parameters.adih(1), -180.0f);
    EXPECT_LE(libs->parameters.adih(1), 180.0f);
  }
}

TEST_F(StereoRestraints, UnusableEntriesLeaveTheSetAsItWas)
{
  // Each case makes one entry unusable: an improper of multiplicity 2, dihedrals of multiplicity 7
  // or 0, or a bond or angle with a negative k.
  struct Case {
    st::ic_kind kind;
    float k;
    int mult, message;
  } cases[] = {
      {st::ic_kind::improper, 40.0f, 2, 603},
      {st::ic_kind::dihedral, 2.0f, 7, 604},
      {st::ic_kind::dihedral, 2.0f, 0, 604},
      {st::ic_kind::bond, -5.0f, 0, 604},
      {st::ic_kind::angle, -5.0f, 0, 604},
  };
  for (const Case& c : cases) {
    set_atom_types({"CA", "CB", "CC", "CD"});
    build(four_atoms());
    set_topology({{1, 2}, {2, 3}}, {{1, 2, 3}}, {{1, 2, 3, 4}}, {{1, 2, 3, 4}});
    trv::parameters& p = libs->parameters;
    p.nbndprm = p.nangprm = p.ndihprm = p.nimpprm = 0;
    // Bond 1 is fine, so the failure comes after a restraint was made.
    add_entry(st::ic_kind::bond, {"CA", "CB"}, 100.0f, 1.0f);
    // The bad entry names the coordinate of its kind: bond 2 (CB-CC), the angle, or the dihedral
    // and improper quadruple.
    const std::vector<std::string> names = c.kind == st::ic_kind::bond    ? std::vector<std::string>{"CB", "CC"}
                                           : c.kind == st::ic_kind::angle ? std::vector<std::string>{"CA", "CB", "CC"}
                                                                          : std::vector<std::string>{"CA", "CB", "CC", "CD"};
    add_entry(c.kind, names, c.k, 10.0f, c.mult);
    trv::restraints& rsr = mdl->rsr;
    rsr.ncsr = rsr.nitcsr = rsr.nindatm = rsr.npcsr = 0;
    LogCapture log;
    // The call fails with the case's message alone and leaves the restraints made before the
    // failing kind.
    EXPECT_EQ(stereo(all_four), 1);
    EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_EQ(log.count_message(606), 0);
    // The restraints of the kinds before (missing entries invented) stay.
    const int made = static_cast<int>(c.kind);
    EXPECT_EQ(rsr.ncsr, made);
    // Each restraint takes 7 block words and 2 parameters; atoms add up as 2, 2 + 2, 2 + 2 + 3 and
    // 2 + 2 + 3 + 4.
    EXPECT_EQ(rsr.nitcsr, 7 * made);
    const int atoms_before[] = {2, 4, 7, 11};
    EXPECT_EQ(rsr.nindatm, atoms_before[made - 1]);
    EXPECT_EQ(rsr.npcsr, 2 * rsr.ncsr);
    // The error is cleared so that the next case starts without one.
    trv_error_clear();
  }
}

TEST_F(StereoRestraints, DisulfideInternalCoordinatesGoToTheirGroups)
{
  set_atom_types({"CT2", "S"});
  const auto cysteine = [](float x) {
    return TestResidue{cys, {{"CB", "CT2", {x, 0, 0}}, {"SG", "S", {x, 1.8f, 0}}}};
  };
  // Atoms are CB 1 and SG 2 of the first cysteine, CB 3 and SG 4 of the second, and the serine's
  // CB 5 and SG 6.
  build({cysteine(0.0f), cysteine(2.0f), {ser, {{"CB", "CT2", {4, 0, 0}}, {"SG", "S", {4, 1.8f, 0}}}}});
  // Bond 2-4 joins the cysteine SGs and 4-6 joins a cysteine SG to the serine's; both angles and
  // the dihedral cross the 2-4 bond.
  set_topology({{2, 4}, {4, 6}}, {{1, 2, 4}, {2, 4, 3}}, {{1, 2, 4, 3}});
  add_entry(st::ic_kind::bond, {"S", "S"}, 170.0f, 2.0f);
  add_entry(st::ic_kind::angle, {"CT2", "S", "S"}, 55.0f, 105.0f);
  add_entry(st::ic_kind::dihedral, {"CT2", "S", "S", "CT2"}, 1.0f, 0.0f, 2);
  ASSERT_EQ(stereo(all_four), 0);
  ASSERT_EQ(mdl->rsr.ncsr, 5);
  // Only the cysteine pair's coordinates get groups 18 to 20; the bond to the serine gets group 1,
  // the group of an ordinary bond in the tests above.
  EXPECT_EQ(restraint(1).group, 18);
  EXPECT_EQ(restraint(2).group, 1);  // SG-SG with a serine
  EXPECT_EQ(restraint(3).group, 19);
  EXPECT_EQ(restraint(4).group, 19);
  EXPECT_EQ(restraint(5).group, 20);
}

// ---- The command --------------------------------------------------------------------------------

TEST_F(StereoRestraints, RestraintTypeWordsGiveTheirKinds)
{
  // Lower-case words are accepted, and the stereochemistry switches are set only for kind 11; two
  // words such as "bond angle" switch on two of them.
  struct Case {
    std::string text;
    int kind;
    st::switches stereo;
  } cases[] = {
      {"PHI_DIHEDRAL", 1, {}},       {"phi-psi_binormal", 9, {}},
      {"SPHERE14", 21, {}},          {"ONE_ATOM", 26, {}},
      {"MRFP_BOND", 17, {}},         {"bond angle", 11, {true, true, false, false}},
      {"STEREO", 11, all_four},      {"DIHEDRAL", 11, dihedrals_only},
      {"IMPROPER", 11, impropers_only},
  };
  for (const Case& c : cases) {
    st::switches s;
    int kind = 0;
    // s is written by restraint_kind; kinds other than 11 must leave all four switches off.
    ASSERT_EQ(trv::flag_of([&] { kind = mk::restraint_kind(c.text, s); }), 0) << c.text;
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(s.bonds, c.stereo.bonds) << c.text;
    EXPECT_EQ(s.angles, c.stereo.angles) << c.text;
    EXPECT_EQ(s.dihedrals, c.stereo.dihedrals) << c.text;
    EXPECT_EQ(s.impropers, c.stereo.impropers) << c.text;
  }
}

// Adds the whole command: make builds an energy selection of the given atoms (all by default),
// passes it as each of the three selections, and frees it after the call whatever the flag.
class MakeRestraints : public StereoRestraints {
protected:
  // The command with the model, an energy selection of every atom and
  // `set`; the error flag.
  int make(mk::settings set, mk::presence have = {true, true, true}, std::vector<int> atoms = {})
  {
    if (atoms.empty())
      for (int a = 1; a <= mdl->cd.natm; ++a) atoms.push_back(a);
    trv::energy_selection sel;
    trv::selection_routines::new_energy_selection(*mdl, atoms, sel);
    trv::test::MdtTable table;  // created with the built-in features, as the C interface does
    const int flag = trv::flag_of([&] {
      mk::make_restraints(have, *aln, *ed, {sel, sel, sel}, *mdl, *io, set, *libs, table.mdt, table.lib);
    });
    trv::selection_routines::free_energy_selection(sel);
    return flag;
  }
  void stereo_model()
  {
    // Atoms 1-4 typed CA to CD with 3 bonds, 2 angles and 1 dihedral; only the first bond, the
    // first angle and the dihedral have entries, so the others are invented when the command runs.
    set_atom_types({"CA", "CB", "CC", "CD"});
    build(four_atoms());
    set_topology({{1, 2}, {2, 3}, {3, 4}}, {{1, 2, 3}, {2, 3, 4}}, {{1, 2, 3, 4}});
    add_entry(st::ic_kind::bond, {"CA", "CB"}, 100.0f, 1.0f);
    add_entry(st::ic_kind::angle, {"CA", "CB", "CC"}, 100.0f, 1.0f);
    add_entry(st::ic_kind::dihedral, {"CA", "CB", "CC", "CD"}, 1.0f, 0.0f, 3);
  }
  // `n` restraints in the set, the given ones picked.
  void hand_made(int n, const std::vector<int>& picks)
  {
    // Each restraint made here has form 3, modality 1, feature 1 and group 1, on atoms 1 and 2
    // with parameters 1 and 1.
    for (int k = 0; k < n; ++k) trv::test::add_restraint(mdl->rsr, {3, 1, 1, 1, 2, 2, 1}, {1, 2}, {1.0f, 1.0f});
    for (std::size_t k = 0; k < picks.size(); ++k) mdl->rsr.indcsr(static_cast<int>(k) + 1) = picks[k];
    mdl->rsr.npick = static_cast<int>(picks.size());
  }
};

TEST_F(MakeRestraints, MrfpKindsMakeNothingAndReportEqualCounts)
{
  stereo_model();
  // Three restraints, all picked; the MRFP kind must leave both counts at 3.
  hand_made(3, {1, 2, 3});
  trv::test::NotesSwitch notes;
  notes.on();
  LogCapture log;
  ASSERT_EQ(make({.restraint_type = "MRFP_BOND"}), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 3);
  EXPECT_TRUE(log.contains("Restraints before and after making:       3       3")) << log.text();
  EXPECT_TRUE(log.contains("Picked restraints before and after making:       3       3")) << log.text();
}

TEST_F(MakeRestraints, NewRestraintsArePickedAfterTheOldOnes)
{
  stereo_model();
  // Adding an improper entry and list gives 3 bonds, 2 angles, 1 dihedral and 1 improper: 7 new
  // restraints on top of 20, which makes 27.
  add_entry(st::ic_kind::improper, {"CA", "CB", "CC", "CD"}, 50.0f, 0.0f);
  set_topology({{1, 2}, {2, 3}, {3, 4}}, {{1, 2, 3}, {2, 3, 4}}, {{1, 2, 3, 4}}, {{1, 2, 3, 4}});
  hand_made(20, {2, 4, 6, 8, 10});
  ASSERT_EQ(make({.restraint_type = "STEREO"}), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 27);
  // The old picks keep their places and the new restraints 21 to 27 follow them.
  EXPECT_EQ(picked(), (std::vector<int>{2, 4, 6, 8, 10, 21, 22, 23, 24, 25, 26, 27}));
  // "bond angle" makes bonds and angles only.
  ASSERT_EQ(make({.restraint_type = "bond angle"}), 0);
  // 3 bonds + 2 angles = 5 more, restraints 28 to 32, each of feature 1 or 2.
  EXPECT_EQ(mdl->rsr.ncsr, 32);
  for (int i = 28; i <= 32; ++i) EXPECT_LE(restraint(i).feature, 2);
}

TEST_F(MakeRestraints, RefusalsComeBeforeAnythingChanges)
{
  struct Case {
    mk::settings set;
    mk::presence have;
    int entries;
    bool group_restraints;
    int message, error_class;
  } cases[] = {
      {{.restraint_type = "STEREO"}, {true, false, false}, 0, false, 419, TRV_VALUE_ERROR},
      {{.restraint_type = "BOND"}, {false, true, false}, 0, false, 420, TRV_VALUE_ERROR},
      {{.restraint_type = "ANGLE"}, {false, true, true}, 0, false, 421, TRV_VALUE_ERROR},
      {{.restraint_type = "ONE_ATOM"}, {true, true, true}, 0, false, 679, TRV_VALUE_ERROR},
      {{.restraint_type = "NO_SUCH_KIND"}, {true, true, true}, 0, false, 662, TRV_VALUE_ERROR},
      {{.restraint_type = "SPHERE LJ"}, {true, true, true}, 0, false, 662, TRV_VALUE_ERROR},
      {{.restraint_type = "SPHERE", .basis_pdf_weight = "MIDDLE"}, {true, true, true}, 0, false, 662,
       TRV_VALUE_ERROR},
      {{.restraint_type = "PHI_DIHEDRAL"}, {true, true, true}, 0, false, 584, TRV_VALUE_ERROR},
      {{.restraint_type = "PHI-PSI_BINORMAL"}, {true, true, true}, 0, false, 584, TRV_VALUE_ERROR},
      {{.restraint_type = "DISTANCE"}, {true, true, true}, 1, false, 477, TRV_VALUE_ERROR},
  };
  // Four restraints with 1 and 3 picked and one bond entry: each refusal must leave exactly these.
  stereo_model();
  hand_made(4, {1, 3});
  for (const Case& c : cases) {
    // The number of alignment entries is part of each case; the DISTANCE case is refused with one
    // entry.
    aln->nseq = c.entries;
    LogCapture log;
    EXPECT_EQ(make(c.set, c.have), 1) << c.set.restraint_type;
    if (c.message != 0) EXPECT_EQ(log.count_message(c.message), 1) << c.set.restraint_type;
    // The error record carries the class that each case expects.
    ASSERT_NE(trv_error_get(), nullptr);
    EXPECT_EQ(trv_error_get()->code, c.error_class) << c.set.restraint_type;
    EXPECT_EQ(mdl->rsr.ncsr, 4);
    EXPECT_EQ(picked(), (std::vector<int>{1, 3}));
    EXPECT_EQ(libs->parameters.nbndprm, 1);
    trv_error_clear();
  }
  // Zero alignment entries again before the fixture is torn down.
  aln->nseq = 0;
}

class OmegaCleanUp : public MakeRestraints {
protected:
  // Residues 1 and 2 (ALA, GLY) with N, CA, C, O: atoms 1-4 and 5-8.
  void SetUp() override
  {
    MakeRestraints::SetUp();
    // Types 1 to 4 are NH1, CT1, C and O, one per backbone atom.
    set_atom_types({"NH1", "CT1", "C", "O"});
    const auto residue = [](int type, float x) {
      return TestResidue{type, {{"N", "NH1", {x, 0, 0}}, {"CA", "CT1", {x + 1, 0, 0}}, {"C", "C", {x + 2, 0, 0}},
                                {"O", "O", {x + 2, 1, 0}}}};
    };
    // Residue 1 is ALA (atoms 1-4) at x = 0..2 and residue 2 is GLY (atoms 5-8) at x = 4..6; no
    // topology is set.
    build({residue(ala, 0.0f), residue(gly, 4.0f)});
  }
};

TEST_F(OmegaCleanUp, CleanUpUnpicksExactlyTheOmegaQuadruples)
{
  // A dihedral block (feature 3) with four atoms and two parameters.
  const std::vector<int> block = {3, 1, 3, 1, 4, 2, 1};
  // O1, C1, N2, CA2: the omega quadruple across the 1-2 link.
  trv::test::add_restraint(mdl->rsr, block, {4, 3, 5, 6}, {0.0f, 1.0f});  // O C N CA
  trv::test::add_restraint(mdl->rsr, block, {6, 5, 3, 4}, {0.0f, 1.0f});  // the same, reordered
  // An angle on three of the omega atoms: not a quadruple, so it stays picked.
  trv::test::add_restraint(mdl->rsr, {3, 1, 2, 1, 3, 2, 1}, {4, 3, 5}, {0.0f, 1.0f});
  // C1, N2, CA2, C2 shares three atoms with omega but is a different quadruple.
  trv::test::add_restraint(mdl->rsr, block, {3, 5, 6, 7}, {0.0f, 1.0f});
  trv::test::add_restraint(mdl->rsr, block, {4, 3, 5, 6}, {0.0f, 1.0f});  // not picked
  // Restraints 1 to 4 are picked and restraint 5 is not.
  for (int k = 1; k <= 4; ++k) mdl->rsr.indcsr(k) = k;
  mdl->rsr.npick = 4;
  trv::test::NotesSwitch notes;
  notes.on();
  LogCapture log;
  ASSERT_EQ(trv::flag_of([&] { mk::omgdel(*mdl); }), 0);
  // Both omega dihedrals are unpicked whatever their atom order; restraint 5 was never picked, and
  // nothing is deleted, so ncsr stays 5.
  EXPECT_EQ(picked(), (std::vector<int>{3, 4}));
  EXPECT_EQ(mdl->rsr.ncsr, 5);
  EXPECT_TRUE(log.contains("Restraints on the omega atoms unpicked:       2")) << log.text();
}

TEST_F(OmegaCleanUp, CisCheckNamesTheResidues)
{
  // For form 4 with two components the weights come first and then the means, and the heavier
  // component decides: weight 0.7 on mean 0 is cis, and 0.7 on mean 3.14159 is not. Form 3 has its
  // mean first. A restraint of feature 1 is not checked.
  struct Case {
    std::vector<int> block;
    std::vector<float> params;
    bool cis;
  } cases[] = {
      {{4, 2, 3, 13, 4, 6, 1}, {0.7f, 0.3f, 0.0f, 3.14159f, 0.1f, 0.1f}, true},
      {{4, 2, 3, 13, 4, 6, 1}, {0.3f, 0.7f, 0.0f, 3.14159f, 0.1f, 0.1f}, false},
      {{4, 2, 3, 13, 4, 6, 1}, {0.3f, 0.7f, 3.14159f, 0.0f, 0.1f, 0.1f}, true},
      {{3, 1, 3, 13, 4, 2, 1}, {0.0f, 0.1f}, true},
      {{3, 1, 3, 13, 4, 2, 1}, {3.14159f, 0.1f}, false},
      {{3, 1, 1, 13, 4, 2, 1}, {0.0f, 0.1f}, false},  // not a dihedral
  };
  for (const Case& c : cases) {
    // Atoms CA1, C1, N2 and CA2; each case appends one more restraint to the set.
    trv::test::add_restraint(mdl->rsr, c.block, {2, 3, 5, 6}, c.params);
    LogCapture log;
    // Passing the count before the newest restraint checks only that one: the log is new in each
    // case, and earlier cis restraints are not counted again.
    mk::omgchk(mdl->rsr.ncsr - 1, *mdl, *libs);
    EXPECT_EQ(log.count_message(424), c.cis ? 1 : 0);
    if (c.cis)
      EXPECT_TRUE(log.contains("between residues       1 and       2 ( 1 ALA and 2 GLY), atoms       2       3"))
          << log.text();
  }
}

// ---- Static non-bonded pairs ------------------------------------------------------------------

class StaticNonBonded : public MakeRestraints {
protected:
  void SetUp() override
  {
    MakeRestraints::SetUp();
    // T1 has radius 1.9 and T2 has radius 1.7.
    set_atom_types({"T1", "T2"}, {1.9f, 1.7f});
    // T1 has depth -0.1 at 2.0; T2 has depth 0, so no Lennard-Jones restraint involves it.
    libs->parameters.eminat(1) = -0.1f;
    libs->parameters.rminat(1) = 2.0f;
    libs->parameters.eminat(2) = 0.0f;
    libs->parameters.rminat(2) = 1.8f;
    // Pairs closer than 4.0 are considered, and soft-sphere bounds are the radius sum times 0.82.
    ed->contact_shell = 4.0f;
    ed->radii_factor = 0.82f;
    ed->nonbonded_sel_atoms = 1;
  }
  // One atom per residue along x at the given positions.
  void line_of(const std::vector<float>& xs, const std::string& type = "T1")
  {
    std::vector<TestResidue> residues;
    for (float x : xs) residues.push_back({ala, {{"CA", type, {x, 0, 0}}}});
    build(residues);
    set_topology({});
    trv::top_trv_routines::set_rsr_range(mdl->rsr, 0, 99999);
  }
  int nonb(nb::switches which, std::vector<int> selected = {})
  {
    if (selected.empty())
      for (int a = 1; a <= mdl->cd.natm; ++a) selected.push_back(a);
    trv::energy_selection sel;
    trv::selection_routines::new_energy_selection(*mdl, selected, sel);
    const int flag = trv::flag_of([&] { trv::r_nonb_pair_module::r_nonb_pair(which, false, *ed, *libs, *mdl, sel); });
    trv::selection_routines::free_energy_selection(sel);
    return flag;
  }
};

// Only the soft-sphere kind is switched on.
constexpr nb::switches sphere{.sphere = true};

TEST_F(StaticNonBonded, ContactShellIsStrict)
{
  // A gap of exactly 4.0 makes nothing and 3.99 makes the pair, so a pair must lie strictly inside
  // the shell.
  for (const auto& [gap, made] : {std::pair{4.0f, 0}, std::pair{3.99f, 1}}) {
    line_of({0.0f, gap});
    ASSERT_EQ(nonb(sphere), 0);
    EXPECT_EQ(mdl->rsr.ncsr, made) << gap;
    // The set is emptied for the next gap.
    mdl->rsr.ncsr = mdl->rsr.npick = 0;
  }
}

TEST_F(StaticNonBonded, SoftSphereBoundFromTheRadii)
{
  // Atom 1 of type T1 and atom 2 of type T2, 2.0 apart in two residues.
  build({{ala, {{"CA", "T1", {0, 0, 0}}}}, {ala, {{"CB", "T2", {2.0f, 0, 0}}}}});
  set_topology({});
  trv::top_trv_routines::set_rsr_range(mdl->rsr, 0, 99999);
  ASSERT_EQ(nonb(sphere), 0);
  ASSERT_EQ(mdl->rsr.ncsr, 1);
  const Restraint r = restraint(1);
  EXPECT_EQ(r.form, 1);
  EXPECT_EQ(r.group, 5);
  EXPECT_EQ(r.atoms, (std::vector<int>{1, 2}));
  // (1.9 + 1.7) x 0.82 = 3.6 x 0.82 = 2.952.
  EXPECT_NEAR(r.params[0], 2.952f, 1e-5);
  EXPECT_FLOAT_EQ(r.params[1], 1.0f);
  // The new restraint is also picked.
  EXPECT_EQ(picked(), (std::vector<int>{1}));
}

TEST_F(StaticNonBonded, OneFourSwitchChoosesTheDihedralEnds)
{
  // A bonded chain 1-2-3-4 and a free atom 5, all close.
  line_of({0.0f, 1.0f, 2.0f, 3.0f, 1.5f});
  // Atom 5 moves to (1.5, 1, 0), within 4 of every atom of the chain.
  mdl->cd.y(5) = 1.0f;
  set_topology({{1, 2}, {2, 3}, {3, 4}}, {{1, 2, 3}, {2, 3, 4}}, {{1, 2, 3, 4}});
  ASSERT_EQ(nonb(sphere), 0);
  std::vector<std::vector<int>> pairs;
  for (int i = 1; i <= mdl->rsr.ncsr; ++i) pairs.push_back(restraint(i).atoms);
  // Pairs within the chain are joined by a bond, an angle or the dihedral and make nothing; only
  // the pairs with the free atom remain.
  EXPECT_EQ(pairs, (std::vector<std::vector<int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}}));
  mdl->rsr.ncsr = mdl->rsr.npick = 0;
  ASSERT_EQ(nonb({.sphere = true, .only14 = true}), 0);
  ASSERT_EQ(mdl->rsr.ncsr, 1);
  // With only14, just the two ends of the dihedral are paired.
  EXPECT_EQ(restraint(1).atoms, (std::vector<int>{1, 4}));
}

TEST_F(StaticNonBonded, SelectionAndChainsLimitThePairs)
{
  std::vector<float> xs;
  // Twelve atoms 0.3 apart: atom 10 at 2.7, and atoms 11 and 12 at 3.0 and 3.3.
  for (int k = 0; k < 12; ++k) xs.push_back(0.3f * static_cast<float>(k));
  line_of(xs);
  ed->nonbonded_sel_atoms = 1;
  // With nonbonded_sel_atoms 1 and atom 10 alone selected, the expected list holds only its pairs
  // with the two later atoms.
  ASSERT_EQ(nonb(sphere, {10}), 0);
  std::vector<std::vector<int>> pairs;
  for (int i = 1; i <= mdl->rsr.ncsr; ++i) pairs.push_back(restraint(i).atoms);
  EXPECT_EQ(pairs, (std::vector<std::vector<int>>{{10, 11}, {10, 12}}));
  mdl->rsr.ncsr = mdl->rsr.npick = 0;
  ed->nonbonded_sel_atoms = 0;
  // With 0, the same lone selected atom makes no pair at all.
  ASSERT_EQ(nonb(sphere, {10}), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 0);

  // Two chains of one atom each.
  build({{ala, {{"CA", "T1", {0, 0, 0}}}}}, {{{ala, {{"CA", "T1", {1, 0, 0}}}}}});
  // Two chains of one atom each, 1.0 apart: nothing unless inter_chain is on.
  set_topology({});
  trv::top_trv_routines::set_rsr_range(mdl->rsr, 0, 99999);
  ASSERT_EQ(nonb(sphere), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 0);
  ASSERT_EQ(nonb({.sphere = true, .inter_chain = true}), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 1);
}

TEST_F(StaticNonBonded, ZeroDepthsAndChargesMakeNothingAndTheReportSaysSo)
{
  // T1 at (0,0), T1 at (2,0) and T2 at (1,1): all three pairs lie within the shell.
  build({{ala, {{"CA", "T1", {0, 0, 0}}}}, {ala, {{"CB", "T1", {2, 0, 0}}}}, {ala, {{"CG", "T2", {1, 1, 0}}}}});
  set_topology({});
  trv::top_trv_routines::set_rsr_range(mdl->rsr, 0, 99999);
  mdl->charge(1) = 0.5f;
  mdl->charge(2) = -0.5f;
  mdl->charge(3) = 0.0f;
  LogCapture log;
  ASSERT_EQ(nonb({.sphere = true, .lennard = true, .coulomb = true}), 0);
  // Sphere: 3 pairs; Lennard-Jones: only T1-T1; Coulomb: only 1-2.
  ASSERT_EQ(mdl->rsr.ncsr, 5);
  // The restraints of one pair come together: pair 1-2 gives restraint 2, the Lennard-Jones one,
  // and restraint 3, the Coulomb one, which carries the two charges.
  EXPECT_EQ(restraint(2).form, 5);
  EXPECT_EQ(restraint(2).group, 6);
  EXPECT_EQ(restraint(3).form, 6);
  EXPECT_EQ(restraint(3).params, (std::vector<float>{0.5f, -0.5f}));
  // The report compares the whole log text, so its column widths and order are fixed.
  EXPECT_EQ(log.text(), "r_nonb_pair____> All atoms, selected atoms    :          3         3\n"
                        "r_nonb_pair____> 1--4 pairs only              :          F\n"
                        "r_nonb_pair____> Intersegment restraints      :          F\n"
                        "r_nonb_pair____> NONBONDED_SEL_ATOMS          :          1\n"
                        "r_nonb_pair____> CONTACT_SHELL                :       4.00\n"
                        "r_nonb_pair____> RADII_FACTOR                 :         0.82000\n"
                        "r_nonb_pair____> New soft sphere   restraints :          3\n"
                        "r_nonb_pair____> New Lennard-Jones restraints :          1\n"
                        "r_nonb_pair____> New Coulomb       restraints :          1\n"
                        "\n");
}

TEST_F(StaticNonBonded, AtomTypesOutsideTheTablesAreRefused)
{
  // 0 and 3 fall outside types 1 and 2.
  for (const int bad : {0, 3}) {
    line_of({0.0f, 1.0f});
    mdl->iatttyp(2) = bad;
    LogCapture log;
    // Refused before any restraint is made.
    EXPECT_EQ(nonb({.lennard = true}), 1) << bad;
    EXPECT_EQ(log.count_message(597), 1);
    EXPECT_EQ(mdl->rsr.ncsr, 0);
    trv_error_clear();
  }
}

TEST_F(StaticNonBonded, ThroughTheCommandWithItsKinds)
{
  line_of({0.0f, 1.0f});
  // One T1-T1 pair gives one Lennard-Jones restraint, form 5.
  ASSERT_EQ(make({.restraint_type = "LJ"}), 0);
  ASSERT_EQ(mdl->rsr.ncsr, 1);
  EXPECT_EQ(restraint(1).form, 5);
  // COULOMB14 adds nothing here, with an empty topology; the set stays at one.
  ASSERT_EQ(make({.restraint_type = "COULOMB14"}), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 1);
}

// ---- One-atom restraints ------------------------------------------------------------------------

class OneAtomRestraints : public MakeRestraints {
protected:
  // Classes C1 (a one-atom restraint), C2 (none), C3 (a restraint on two
  // atoms), C4 (a spline without second derivatives).
  void SetUp() override
  {
    MakeRestraints::SetUp();
    set_atom_types({"T1"});
    build({{ala, {{"N", "T1", {0, 0, 0}}, {"CA", "T1", {1, 0, 0}}, {"C", "T1", {2, 0, 0}}, {"O", "T1", {3, 0, 0}},
                  {"CB", "T1", {4, 0, 0}}}}});
    trv::group_restraints& g = *gr;
    // Three class restraints of 7 block words each (21), parameter lengths 2, 2 and 10 (14 in
    // all), and three atom-class entries.
    g.ngrsr = g.maxgrsr = 3;
    g.nitacsr = g.maxitacsr = 21;
    g.npacsr = g.maxpacsr = 2 + 2 + 10;
    g.nindatt = g.maxindatt = 3;
    trv::memory_group_restraints::alloc_group_restraints(g);
    // Restraint 1 has one atom and 2 parameters, restraint 2 has two atoms and 2 parameters, and
    // restraint 3 has form 10, modality 2, one atom and 8 parameters; all three have feature 9 and
    // group 32.
    const int blocks[3][7] = {{3, 1, 9, 32, 1, 2, 1}, {3, 1, 9, 32, 2, 2, 1}, {10, 2, 9, 32, 1, 8, 1}};
    const float params[] = {1.5f, 0.25f, 1.0f, 1.0f, 1.0f, 0.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.7f, 0, 0};
    for (int r = 1; r <= 3; ++r) {
      // Blocks start at 1, 8 and 15, 7 words apart.
      g.ispec(r) = 7 * (r - 1) + 1;
      for (int w = 0; w < 7; ++w) g.itacsr(g.ispec(r) + w) = blocks[r - 1][w];
      g.iatt(r) = r;
      g.indatt(r) = r;
    }
    // The parameters of the three restraints start at 1, 3 and 5.
    g.ipacsr(1) = 1;
    g.ipacsr(2) = 3;
    g.ipacsr(3) = 5;
    for (int k = 1; k <= g.npacsr; ++k) g.pacsr(k) = params[k - 1];
    // iarsr maps a class to its restraint: C1 to 1, C2 to none, C3 to 2 and C4 to 3.
    g.iarsr(1) = 1;
    g.iarsr(2) = 0;
    g.iarsr(3) = 2;
    g.iarsr(4) = 3;
    // Atoms 1 and 3 are of class C1, atom 2 has no class, atom 4 is C3 and atom 5 is C4.
    const int classes[] = {1, 0, 1, 3, 4};
    for (int a = 1; a <= 5; ++a) mdl->iatta(a) = classes[a - 1];
    // The model points at the fixture's tables; TearDown clears the pointer before the model is
    // released.
    mdl->gprsr = gr.get();
  }
  void TearDown() override
  {
    mdl->gprsr = nullptr;
    MakeRestraints::TearDown();
  }
  int one_atom(const std::vector<int>& selected)
  {
    trv::energy_selection sel;
    trv::selection_routines::new_energy_selection(*mdl, selected, sel);
    const int flag = trv::flag_of([&] { trv::r_one_atom_module::r_one_atom(*mdl, *gr, sel, *libs); });
    trv::selection_routines::free_energy_selection(sel);
    return flag;
  }
  // The names of classes 1 to 4.
  trv::test::GroupRestraints gr{{"C1", "C2", "C3", "C4"}};
};

TEST_F(OneAtomRestraints, AtomsOfAClassGetItsRestraint)
{
  trv::test::NotesSwitch notes;
  notes.on();
  LogCapture log;
  // Atoms 1 to 3 are selected; atom 2 has no class and gets nothing.
  ASSERT_EQ(one_atom({1, 2, 3}), 0);
  EXPECT_EQ(log.count_message(599), 1);
  ASSERT_EQ(mdl->rsr.ncsr, 2);
  const Restraint a = restraint(1), b = restraint(2);
  EXPECT_EQ(a.atoms, (std::vector<int>{1}));
  EXPECT_EQ(b.atoms, (std::vector<int>{3}));
  EXPECT_EQ(a.params, (std::vector<float>{1.5f, 0.25f}));
  // Atom 3 gets a copy of the same class restraint as atom 1.
  EXPECT_EQ(b.params, a.params);
  EXPECT_EQ(a.group, 32);
  EXPECT_EQ(a.feature, 9);
  // The three numbers are made, now and before: 2, 2 and 0.
  EXPECT_TRUE(log.contains("One-atom restraints made, restraints now and before:       2       2       0"));
  log.clear();
  // With no selected atom nothing is made, so the line reads 0 made, 2 now and 2 before.
  ASSERT_EQ(one_atom({}), 0);
  EXPECT_TRUE(log.contains("before:       0       2       2")) << log.text();
}

TEST_F(OneAtomRestraints, UnusableClassRestraintsFailAfterEarlierAtoms)
{
  // Atom 4's class restraint holds two atoms and atom 5's is a spline of form 10; each case pairs
  // atom 1 with one of them.
  struct Case {
    int atom, message;
  } cases[] = {{4, 601}, {5, 312}};
  trv::test::NotesSwitch notes;
  notes.on();
  for (const Case& c : cases) {
    mdl->rsr.ncsr = mdl->rsr.npick = 0;
    LogCapture log;
    // Atom 1 comes first and keeps its restraint, then the case's atom fails.
    EXPECT_EQ(one_atom({1, c.atom}), 1);
    EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_EQ(log.count_message(598), 0);
    EXPECT_EQ(mdl->rsr.ncsr, 1);
    trv_error_clear();
  }
  // Class C1 is now mapped to no restraint: an atom whose class has none is an error, unlike atom
  // 2, which has no class at all.
  gr->iarsr(1) = 0;
  LogCapture log;
  EXPECT_EQ(one_atom({1}), 1);
  EXPECT_EQ(log.count_message(600), 1);
}

TEST_F(OneAtomRestraints, ThroughTheCommand)
{
  // All five atoms are selected, so atom 4 makes the command fail.
  ASSERT_EQ(make({.restraint_type = "ONE_ATOM"}, {true, true, true}), 1);  // atom 4 holds two atoms
  // Atoms 4 and 5 move to class C1, so every atom but atom 2 gets its restraint: 4 restraints, all
  // picked.
  mdl->iatta(4) = 1;
  mdl->iatta(5) = 1;
  trv_error_clear();
  mdl->rsr.ncsr = mdl->rsr.npick = 0;
  ASSERT_EQ(make({.restraint_type = "ONE_ATOM"}, {false, false, false}), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 4);
  EXPECT_EQ(picked(), (std::vector<int>{1, 2, 3, 4}));
}

// ---- Helix, strand and sheet ------------------------------------------------------------------

class SecondaryStructureRestraints : public MakeRestraints {
protected:
  // n residues with N, CA, C, O (prolines where asked) and their phi and
  // psi atoms; class tables "ABPLE" whose class c has means (c, -c).
  void chain(int n, const std::vector<int>& prolines = {}, const std::string& classes = "ABPLE")
  {
    set_atom_types({"T1"});
    std::vector<TestResidue> residues;
    for (int r = 1; r <= n; ++r) {
      const int type = std::find(prolines.begin(), prolines.end(), r) != prolines.end() ? pro : ala;
      const float x = 4.0f * static_cast<float>(r);
      residues.push_back({type, {{"N", "T1", {x, 0, 0}}, {"CA", "T1", {x + 1, 0, 0}}, {"C", "T1", {x + 2, 0, 0}},
                                 {"O", "T1", {x + 2, 1, 0}}}});
    }
    build(residues);
    trv::model& m = *mdl;
    // idihres must have room for n residues in its third extent.
    ASSERT_GE(m.idihres.extent(3), n);
    for (int r = 1; r <= n; ++r) {
      // Residue r has N at 4r - 3, CA at 4r - 2, C at 4r - 1 and O at 4r.
      const int n_at = 4 * r - 3;
      // All nine dihedral entries start at -999.
      for (int t = 1; t <= 9; ++t) m.idihres(1, t, r) = -999;
      if (r > 1) {
        // Phi is C of residue r - 1, then N, CA and C of r; residue 1 has none.
        const int phi[] = {n_at - 2, n_at, n_at + 1, n_at + 2};
        for (int k = 0; k < 4; ++k) m.idihres(k + 1, 2, r) = phi[k];
      }
      if (r < n) {
        // Psi is N, CA and C of r, then N of r + 1; the last residue has none.
        const int psi[] = {n_at, n_at + 1, n_at + 2, n_at + 4};
        for (int k = 0; k < 4; ++k) m.idihres(k + 1, 3, r) = psi[k];
      }
    }
    trv::libraries& l = *libs;
    // Class c is the c-th letter of the string; the refusal cases drop A, B or P from it.
    l.mnchsym = classes;
    l.nmnch = static_cast<int>(classes.size());
    for (int t = 1; t <= l.amnch.extent(3); ++t)
      for (int c = 1; c <= 6; ++c) {
        // For every residue type, class c has phi mean c (c + 0.5 for proline), psi mean -c and
        // sds 0.1 and 0.2: class B of ALA is (2, -2) and class P of PRO is (3.5, -3).
        l.amnch(c, 1, t) = static_cast<float>(c) + (t == pro ? 0.5f : 0.0f);
        l.amnch(c, 2, t) = -static_cast<float>(c);
        l.smnch(c, 1, t) = 0.1f;
        l.smnch(c, 2, t) = 0.2f;
        l.rmnch(c, t) = 0.0f;
      }
  }
  std::vector<int> count_by_group() const
  {
    // Indexed by group number, which here stays below 30.
    std::vector<int> n(30, 0);
    for (int i = 1; i <= mdl_const().rsr.ncsr; ++i) n[static_cast<std::size_t>(restraint(i).group)] += 1;
    return n;
  }

public:
  // Each wrapper returns the error flag of its maker.
  int alpha(int a, int b) { return trv::flag_of([&] { trv::r_alpha_module::r_alpha(a, b, *mdl, *libs); }); }
  int strand(int a, int b) { return trv::flag_of([&] { trv::r_strand_module::r_strand(a, b, *mdl, *libs); }); }
  int sheet(int p, int q, int n) { return trv::flag_of([&] { trv::r_sheet_module::r_sheet(p, q, n, *mdl); }); }
  int atom(int r, const std::string& name) const { return trv::atom_residue_routines::find_atom_name(mdl_const().cd, mdl_const().seq.nres, r, name); }
};

TEST_F(SecondaryStructureRestraints, HelixRestraints)
{
  chain(12);
  ASSERT_EQ(alpha(2, 5), 0);
  auto n = count_by_group();
  // Residues 2 to 5 each get one phi-psi restraint of group 25.
  EXPECT_EQ(n[25], 4);
  EXPECT_EQ(n[8], 0);
  EXPECT_EQ(n[27], 3 + 3 + 3);  // CA-CA, O-O and O-CA for k = 2, 3
  const Restraint b = restraint(1);
  EXPECT_EQ(b.form, 9);
  // Phi of residue 2 (C1 = 3, N2 = 5, CA2 = 6, C2 = 7), then psi (5, 6, 7, N3 = 9).
  EXPECT_EQ(b.atoms, (std::vector<int>{3, 5, 6, 7, 5, 6, 7, 9}));
  // Weight 1, the class A means (1, -1), the sds 0.1 and 0.2, and the value 0 set in rmnch.
  EXPECT_EQ(b.params, (std::vector<float>{1.0f, 1.0f, -1.0f, 0.1f, 0.2f, 0.0f}));

  mdl->rsr.ncsr = mdl->rsr.npick = 0;
  ASSERT_EQ(alpha(1, 10), 0);
  n = count_by_group();
  EXPECT_EQ(n[25], 9);  // residue 1 starts the chain: no phi
  // 6 matches the residue pairs four apart within 1 to 10 (1-5 up to 6-10); the run 2 to 5 has
  // none.
  EXPECT_EQ(n[8], 6);
  int ca_ca = 0;
  for (int i = 1; i <= mdl->rsr.ncsr; ++i) {
    const Restraint r = restraint(i);
    if (r.group == 27 && mdl->cd.atmnam(r.atoms[0]) == "CA" && mdl->cd.atmnam(r.atoms[1]) == "CA") ++ca_ca;
  }
  // 36 = 8 + 7 + ... + 1, one CA-CA pair for every separation of 2 or more among 10 residues; the
  // run 2 to 5 gives 2 + 1 = 3 the same way.
  EXPECT_EQ(ca_ca, 36);
}

TEST_F(SecondaryStructureRestraints, StrandWalksDownAndProlinesTakeClassP)
{
  // Residue 17 is a proline.
  chain(22, {17});
  ASSERT_EQ(strand(20, 15), 0);
  ASSERT_EQ(mdl->rsr.ncsr, 6);
  for (int k = 1; k <= 6; ++k) {
    const Restraint r = restraint(k);
    // The walk runs down from residue 20, so restraint k belongs to residue 21 - k; atoms[1] is N,
    // the second phi atom.
    const int residue = 21 - k;
    EXPECT_EQ(r.atoms[1], atom(residue, "N"));
    EXPECT_FLOAT_EQ(r.params[1], residue == 17 ? 3.5f : 2.0f);  // class P is 3, class B 2
  }
}

TEST_F(SecondaryStructureRestraints, SheetWalks)
{
  chain(20);
  // n = 1 and n = 0 give only the starting pair; n = -3 and n = 3 add two pairs each, moving
  // opposite ways along the second strand. The mean is 2.92 for positive n and 2.91 otherwise.
  struct Case {
    int n;
    std::vector<std::vector<int>> pairs;  // residue of the N, residue of the O
    float mean;
  } cases[] = {
      {1, {{3, 12}}, 2.92f},
      {0, {{3, 12}}, 2.91f},
      {-3, {{3, 12}, {12, 3}, {5, 10}}, 2.91f},
      {3, {{3, 12}, {14, 3}, {5, 14}}, 2.92f},
  };
  for (const Case& c : cases) {
    mdl->rsr.ncsr = mdl->rsr.npick = 0;
    ASSERT_EQ(sheet(atom(3, "N"), atom(12, "O"), c.n), 0) << c.n;
    ASSERT_EQ(mdl->rsr.ncsr, static_cast<int>(c.pairs.size())) << c.n;
    for (int i = 1; i <= mdl->rsr.ncsr; ++i) {
      const Restraint r = restraint(i);
      const auto& p = c.pairs[static_cast<std::size_t>(i - 1)];
      // The atom order within a restraint is not fixed, so either order is accepted.
      const bool n_first = mdl->cd.atmnam(r.atoms[0]) == "N";
      const int n_atom = atom(p[0], "N"), o_atom = atom(p[1], "O");
      EXPECT_EQ(n_first ? r.atoms[0] : r.atoms[1], n_atom) << c.n << " " << i;
      EXPECT_EQ(n_first ? r.atoms[1] : r.atoms[0], o_atom) << c.n << " " << i;
      EXPECT_FLOAT_EQ(r.params[0], c.mean);
      EXPECT_FLOAT_EQ(r.params[1], 0.14f);
      EXPECT_EQ(r.group, 8);
    }
  }
}

TEST_F(SecondaryStructureRestraints, RefusalsAppendNothing)
{
  struct Case {
    std::string classes;
    std::function<int(SecondaryStructureRestraints&)> call;
    int message;
  };
  // Class strings lacking A, B or P refuse the maker that needs that class; the other cases give
  // residues or atoms outside the 20-residue chain, or an O atom as the first sheet argument.
  const Case cases[] = {
      {"BPLE", [](SecondaryStructureRestraints& t) { return t.alpha(2, 5); }, 428},
      {"APLE", [](SecondaryStructureRestraints& t) { return t.strand(2, 5); }, 430},
      {"ABLE", [](SecondaryStructureRestraints& t) { return t.strand(2, 5); }, 431},
      {"ABPLE", [](SecondaryStructureRestraints& t) { return t.alpha(0, 5); }, 757},
      {"ABPLE", [](SecondaryStructureRestraints& t) { return t.strand(2, 21); }, 757},
      {"ABPLE", [](SecondaryStructureRestraints& t) { return t.sheet(t.atom(3, "N"), t.atom(12, "O"), 30); }, 757},
      {"ABPLE", [](SecondaryStructureRestraints& t) { return t.sheet(t.atom(3, "N"), 0, 1); }, 757},
      {"ABPLE", [](SecondaryStructureRestraints& t) { return t.sheet(t.atom(3, "O"), t.atom(12, "O"), 1); }, 433},
  };
  for (const Case& c : cases) {
    // The chain and its class tables are rebuilt for each case.
    chain(20, {}, c.classes);
    LogCapture log;
    EXPECT_EQ(c.call(*this), 1) << c.message;
    EXPECT_EQ(log.count_message(c.message), 1) << c.message;
    EXPECT_EQ(mdl->rsr.ncsr, 0);
    trv_error_clear();
  }
}


// ---- Restraints from templates -------------------------------------------------

// The hairpin family: two identical templates and a target of the same
// sequence, the model built with the template's coordinates, the shipped
// dihedral classes, residue matrix and MDT list.
class TemplateDihedrals : public MakeRestraints {
protected:
  void SetUp() override
  {
    MakeRestraints::SetUp();
    // The fixture's own atom directories are kept and restored in TearDown; meanwhile the
    // hairpin's directories are used to find its files.
    own_dirs_ = io->atom_dirs;
    io->atom_dirs = hairpin.io.atom_dirs;
    trv::test::read_dihedral_libraries(*libs);
    const auto shipped = [](const std::string& name) { return (trv::test::trvlib_dir() / name).string(); };
    float sign = 0.0f;
    ASSERT_EQ(trv::flag_of([&] {
                // sign is filled by the reader but not checked here.
                trv::rdlib_routines::rdrrwght(shipped("grantham.mat"), libs->rrwght, libs->maxrestyp, sign, *libs);
              }),
              0);
    // The library directory is passed with a trailing slash.
    trv::set_libdir_c_(trv::test::trvlib_dir().string() + "/");
    std::int32_t nfiles = 0;
    std::int32_t nclass = 0;
    ASSERT_EQ(trv::flag_of([&] {
                trv::rdlib_routines::rdclass(shipped("mnch.lib"), libs->amnch, libs->smnch, libs->rmnch, nclass, false,
                                             *libs);
                trv::rdlib_routines::rdrwgh1(libs->wmnch, nclass, shipped("mnch1.lib"), *libs);
              }),
              0)
        << trv::test::current_error().message;
    ASSERT_EQ(trv::flag_of([&] {
                trv::rdlib_routines::rdmdtfil(shipped("mdt.lib"), trv::mdt_mdt_common::mdtfiles, nfiles);
              }),
              0);
    hairpin.read(*aln, *libs);
    mdl->seq.rng_res[0] = "FIRST";
    mdl->seq.rng_res[1] = "LAST";
    mdl->seq.rng_chain[0] = "@";
    trv::OpenFile fh((hairpin.dir.path() / "hairpin.pdb").string(), "r");
    ASSERT_EQ(trv::read_model_module::read_model(fh, *mdl, "PDB", hairpin.io, *libs), 0);
    fh.close();
    // inddihs fills idihres from the model just read; has_dihedral and the expected atoms come
    // from it.
    ASSERT_EQ(trv::flag_of([&] { trv::dihedral_routines::inddihs(*mdl, *libs); }), 0);
  }
  void TearDown() override
  {
    io->atom_dirs = own_dirs_;
    MakeRestraints::TearDown();
  }
  // Restraints first..ncsr.
  std::vector<Restraint> made(int first = 1) const
  {
    std::vector<Restraint> out;
    for (int i = first; i <= mdl_const().rsr.ncsr; ++i) out.push_back(restraint(i));
    return out;
  }
  static mk::settings dihedral(const std::string& kind)
  {
    // A component weight ratio of 0 and the spline settings; all other settings keep their
    // defaults.
    return {.restraint_type = kind, .component_weight_ratio = 0.0f, .spline_step = 0.1f, .spline_min_grid = 5,
            .spline_spread = 5.0f};
  }
  int type_of(int r) const { return mdl_const().seq.irestyp(r); }
  // The first n values over their sum, to 4 decimals.
  static std::vector<long> shares(const std::vector<float>& v, int n)
  {
    // Normalised to the sum and rounded to 1e-4, so proportional weights compare equal: {1, 3} and
    // {2, 6} both give {2500, 7500}.
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += v[static_cast<std::size_t>(k)];
    std::vector<long> out;
    for (int k = 0; k < n; ++k) out.push_back(std::lround(1e4f * v[static_cast<std::size_t>(k)] / sum));
    return out;
  }
  // t is the idihres dihedral index; the dihedral exists when its first atom is not undefined.
  bool has_dihedral(int t, int r) const { return !trv::algebra_routines::undefined_i(mdl_const().idihres(1, t, r)); }

  trv::test::HairpinAlignment hairpin;

private:
  // The directories that SetUp replaced, written back in TearDown.
  trv::cstrvec own_dirs_ = nullptr;
};

TEST_F(TemplateDihedrals, KindsCarryTheirGroupsAndComeInResidueOrder)
{
  // type is the idihres index of the kind's dihedral; group is the group its restraints must
  // carry.
  struct Case {
    const char* kind;
    int type, group;
  } cases[] = {{"PHI_DIHEDRAL", 2, 11}, {"PSI_DIHEDRAL", 3, 12}, {"CHI1_DIHEDRAL", 5, 14},
               {"CHI4_DIHEDRAL", 8, 17}, {"CHI5_DIHEDRAL", 9, 24}};
  // Two restraints, with restraint 2 picked, come before the first kind.
  hand_made(2, {2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const int before = mdl->rsr.ncsr;
    const std::vector<int> picked_before = picked();
    ASSERT_EQ(make(dihedral(c.kind)), 0) << trv::test::current_error().message;
    // Expected: one restraint for each residue with the dihedral, in residue order.
    std::vector<int> residues;
    for (int r = 1; r <= mdl->seq.nres; ++r)
      if (has_dihedral(c.type, r)) residues.push_back(r);
    const std::vector<Restraint> got = made(before + 1);
    ASSERT_EQ(got.size(), residues.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      const int r = residues[k];
      EXPECT_EQ(got[k].group, c.group);
      EXPECT_EQ(got[k].feature, 3);
      const std::vector<int> atoms = {mdl->idihres(1, c.type, r), mdl->idihres(2, c.type, r),
                                      mdl->idihres(3, c.type, r), mdl->idihres(4, c.type, r)};
      // The restraint's atoms are the residue's idihres quadruple in order.
      EXPECT_EQ(got[k].atoms, atoms);
    }
    // Picked after the earlier picked ones.
    std::vector<int> expected = picked_before;
    for (int i = before + 1; i <= mdl->rsr.ncsr; ++i) expected.push_back(i);
    EXPECT_EQ(picked(), expected);
  }
  // Glycine (residue 11) has no chi1; the hairpin has no chi5.
  EXPECT_FALSE(has_dihedral(5, 11));
  EXPECT_FALSE(has_dihedral(9, 1));
}

TEST_F(TemplateDihedrals, ResidueTypeWithoutClassesOfTheDihedralMakesNone)
{
  // A bridge angle in the chi2 entry of a residue whose type has no chi2
  // classes, as a disulfide cysteine has: no restraint there, the others made.
  int r = 1;
  while (r <= mdl->seq.nres && (has_dihedral(6, r) || libs->ndihopt(6, type_of(r)) > 0 || !has_dihedral(5, r))) ++r;
  // Finds a residue without chi2 whose type has no chi2 classes but which has a chi1; the test
  // needs one.
  ASSERT_LE(r, mdl->seq.nres);
  // Its chi1 atoms are copied into its chi2 entry, so it has a chi2 quadruple but no classes for
  // it.
  for (int k = 1; k <= 4; ++k) mdl->idihres(k, 6, r) = mdl->idihres(k, 5, r);
  std::vector<int> residues;
  // Expected: residues with a chi2 quadruple whose type has chi2 classes.
  for (int i = 1; i <= mdl->seq.nres; ++i)
    if (has_dihedral(6, i) && libs->ndihopt(6, type_of(i)) > 0) residues.push_back(i);
  ASSERT_EQ(make(dihedral("CHI2_DIHEDRAL")), 0) << trv::test::current_error().message;
  const std::vector<Restraint> got = made();
  ASSERT_EQ(got.size(), residues.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].atoms[0], mdl->idihres(1, 6, residues[k]));
}

TEST_F(TemplateDihedrals, IdenticalTemplatesPutTheLargestWeightOnTheTemplateClass)
{
  for (const char* kind : {"PHI_DIHEDRAL", "PSI_DIHEDRAL", "CHI1_DIHEDRAL"}) {
    SCOPED_TRACE(kind);
    const int before = mdl->rsr.ncsr;
    ASSERT_EQ(make(dihedral(kind)), 0) << trv::test::current_error().message;
    for (int i = before + 1; i <= mdl->rsr.ncsr; ++i) {
      const Restraint r = restraint(i);
      ASSERT_EQ(r.form, 4);
      const int n = r.modality;
      // The first n parameters are the weights and the next n are the means.
      const auto heaviest = std::max_element(r.params.begin(), r.params.begin() + n) - r.params.begin();
      // The nearest class mean to the model's (= template's) angle.
      const float angle = trv::dihedral_routines::dihedral(mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(),
                                                           std::span<const int, 4>(r.atoms.data(), 4));
      int nearest = 0;
      // best starts at 10, above pi, so the first class always replaces it.
      float best = 10.0f;
      for (int k = 0; k < n; ++k) {
        // The remainder by 2 pi wraps the difference into [-pi, pi].
        const float d =
            std::abs(std::remainder(angle - r.params[static_cast<std::size_t>(n + k)], 2.0f * 3.14159265f));
        if (d < best) best = d, nearest = k;
      }
      EXPECT_EQ(heaviest, nearest) << "restraint " << i;
    }
  }
}

TEST_F(TemplateDihedrals, SelectionGapsAndSkippedTemplates)
{
  // Three of the four phi atoms of residue 5 selected.
  std::vector<int> atoms;
  // idihres(4, 2, 5) is the fourth phi atom of residue 5.
  const int dropped = mdl->idihres(4, 2, 5);
  for (int a = 1; a <= mdl->cd.natm; ++a)
    if (a != dropped) atoms.push_back(a);
  // That atom (C of residue 5) also ends the phi of residue 6.
  for (const auto& [min_selected, expected] : {std::pair{4, 17}, std::pair{3, 19}}) {
    // Of the 19 phi angles, those of residues 5 and 6 have 3 of 4 atoms selected: a minimum of 4
    // drops both (17), and a minimum of 3 keeps them (19).
    const int before = mdl->rsr.ncsr;
    auto set = dihedral("PHI_DIHEDRAL");
    set.min_selected_atoms = min_selected;
    ASSERT_EQ(make(set, {true, true, true}, atoms), 0);
    EXPECT_EQ(mdl->rsr.ncsr - before, expected) << min_selected;
  }
  // Skipped templates: the library's class weights; a residue aligned only
  // to gaps gets the same.
  const int before = mdl->rsr.ncsr;
  auto skip = dihedral("PHI_DIHEDRAL");
  skip.skip_templates = true;
  ASSERT_EQ(make(skip), 0);
  // The first phi belongs to residue 2, so the sixth new restraint is residue 7's.
  const Restraint prior = restraint(before + 6);  // residue 7
  const int n = prior.modality;
  ASSERT_EQ(n, libs->ndihopt(2, type_of(7)));
  // The weights are proportional to the library's wdihlib weights for residue 7's type.
  EXPECT_EQ(shares(prior.params, n), shares({&libs->wdihlib(1, 2, type_of(7)), &libs->wdihlib(1, 2, type_of(7)) + n}, n));
  // p is residue 7's alignment position in entry 3, the target; gapping both templates there must
  // give the same weights as skipping them.
  const int p = aln->invaln(7, 3);
  aln->ialn(p, 1) = 0;
  aln->ialn(p, 2) = 0;
  const int again = mdl->rsr.ncsr;
  ASSERT_EQ(make(dihedral("PHI_DIHEDRAL")), 0);
  EXPECT_EQ(restraint(again + 6).params, prior.params);
}

TEST_F(TemplateDihedrals, SplinesAndReducedRestraints)
{
  auto set = dihedral("PSI_DIHEDRAL");
  set.make_splines = true;
  set.skip_templates = true;  // every class of the library keeps a weight
  ASSERT_EQ(make(set), 0) << trv::test::current_error().message;
  for (const Restraint& r : made()) {
    EXPECT_EQ(r.group, 12);
    EXPECT_EQ(r.form, 10);
  }
  // A ratio of 1 keeps the heaviest class only: Gaussians, not splines.
  const int before = mdl->rsr.ncsr;
  set.component_weight_ratio = 1.0f;
  ASSERT_EQ(make(set), 0);
  for (const Restraint& r : made(before + 1)) EXPECT_EQ(r.form, 3);
}

TEST_F(TemplateDihedrals, OmegaUnpicksStereochemistryAndAModelOfAnotherLengthIsRefused)
{
  // A picked restraint on the omega quadruple of residues 3 and 4.
  const auto atom = [&](const char* name, int r) {
    for (int a = mdl->cd.iatmr1(r); a <= mdl->cd.natm && mdl->cd.iresatm(a) == r; ++a)
      if (mdl->cd.atmnam(a).view() == name) return a;
    return 0;
  };
  // O3, C3, N4 and CA4: the omega quadruple between residues 3 and 4.
  const std::vector<int> omega = {atom("O", 3), atom("C", 3), atom("N", 4), atom("CA", 4)};
  ASSERT_EQ(std::count(omega.begin(), omega.end(), 0), 0);
  // A dihedral restraint on that quadruple, picked as the only pick.
  trv::test::add_restraint(mdl->rsr, {3, 1, 3, 3, 4, 2, 1}, omega, {3.14f, 0.1f});
  mdl->rsr.indcsr(1) = 1;
  mdl->rsr.npick = 1;
  trv::test::NotesSwitch notes;
  notes.on();
  LogCapture log;
  // The command unpicks restraint 1 and logs message 425 once; the new restraints all carry group
  // 13.
  ASSERT_EQ(make(dihedral("OMEGA_DIHEDRAL")), 0) << trv::test::current_error().message;
  EXPECT_EQ(log.count_message(425), 1);
  EXPECT_GT(mdl->rsr.ncsr, 1);
  for (int i : picked()) EXPECT_NE(i, 1);
  for (const Restraint& r : made(2)) EXPECT_EQ(r.group, 13);

  // The target entry one residue shorter than the model.
  const int ncsr = mdl->rsr.ncsr;
  const std::vector<int> picks = picked();
  // The target entry now has 19 residues, one fewer than the model.
  aln->seq(3).nres = 19;
  int refusals = 0;
  for (const char* kind : {"PHI_DIHEDRAL", "CHI1_DIHEDRAL", "PHI-PSI_BINORMAL"}) {
    EXPECT_EQ(make(dihedral(kind)), 1);
    // The log is not cleared between kinds, so the count of message 340 grows by one per refused
    // kind.
    EXPECT_EQ(log.count_message(340), ++refusals);
    // A refused kind leaves the set and the picks as they were.
    EXPECT_EQ(mdl->rsr.ncsr, ncsr);
    EXPECT_EQ(picked(), picks);
  }
}


TEST_F(TemplateDihedrals, PhiPsiBinormalRestraints)
{
  // The chain start has no phi and the chain end no psi.
  auto set = dihedral("PHI-PSI_BINORMAL");
  set.binormal_weights = 1;
  ASSERT_EQ(make(set), 0) << trv::test::current_error().message;
  const std::vector<Restraint> got = made();
  // 18 restraints, for residues 2 to 19, the only ones with both phi and psi.
  ASSERT_EQ(got.size(), 18u);
  for (std::size_t k = 0; k < got.size(); ++k) {
    const int r = static_cast<int>(k) + 2;
    EXPECT_EQ(got[k].form, 9);
    EXPECT_EQ(got[k].group, 25);
    // atoms 0 to 3 are the residue's phi and atoms 4 to 7 its psi.
    EXPECT_EQ(got[k].atoms[0], mdl->idihres(1, 2, r));
    EXPECT_EQ(got[k].atoms[4], mdl->idihres(1, 3, r));
  }
  // Priors alone, by variant: the library's class weights, then the tables
  // of the previous and the next residue's type.
  set.skip_templates = true;
  namespace cc = trv::cmpcsr_common;
  // Copies the global wmnch2 and wmnch3 on construction and writes them back in the destructor, so
  // the values set below do not outlast this test.
  struct SavedPriors {  // the process-wide tables, restored at the end
    SavedPriors() { std::memcpy(w2, cc::wmnch2, sizeof w2), std::memcpy(w3, cc::wmnch3, sizeof w3); }
    ~SavedPriors() { std::memcpy(cc::wmnch2, w2, sizeof w2), std::memcpy(cc::wmnch3, w3, sizeof w3); }
    float w2[cc::nrestyp][cc::nrestyp][cc::maxmnch], w3[cc::nrestyp][cc::nrestyp][cc::maxmnch];
  } saved;
  // The target's residue type as a 1-based standard type; the tables below take it minus one.
  const auto stdtype = [&](int r) { return static_cast<int>(libs->stdres(aln->seq(3).irestyp(r))); };
  for (int variant : {1, 2, 3}) {
    SCOPED_TRACE(variant);
    set.binormal_weights = variant;
    for (int c = 0; c < cc::maxmnch; ++c)
      for (int t = 0; t < cc::nrestyp; ++t)
        for (int u = 0; u < cc::nrestyp; ++u) {
          // Class 1 of wmnch2 and class 2 of wmnch3 weigh 1 + u for neighbour type u, and every
          // other class weighs 1, so the weights differ only through the neighbour's type.
          cc::wmnch2[u][t][c] = c == 0 ? 1.0f + static_cast<float>(u) : 1.0f;
          cc::wmnch3[u][t][c] = c == 1 ? 1.0f + static_cast<float>(u) : 1.0f;
        }
    const int before = mdl->rsr.ncsr;
    ASSERT_EQ(make(set), 0) << trv::test::current_error().message;
    const Restraint second = restraint(before + 1);  // residue 2
    const Restraint last = restraint(mdl->rsr.ncsr);  // residue 19
    const int n = second.modality;
    std::vector<float> expected(static_cast<std::size_t>(n));
    for (int c = 1; c <= n; ++c) {
      if (variant == 1) expected[static_cast<std::size_t>(c - 1)] = libs->wmnch(c, stdtype(2));
      // Variant 2 reads wmnch2 by the previous residue's type (residue 1) and variant 3 reads
      // wmnch3 by the next (residue 3); both tables are indexed [neighbour][own][class] from 0.
      if (variant == 2) expected[static_cast<std::size_t>(c - 1)] = cc::wmnch2[stdtype(1) - 1][stdtype(2) - 1][c - 1];
      if (variant == 3) expected[static_cast<std::size_t>(c - 1)] = cc::wmnch3[stdtype(3) - 1][stdtype(2) - 1][c - 1];
    }
    ASSERT_EQ(n, libs->nmnch);
    EXPECT_EQ(shares(second.params, n), shares(expected, n));
    EXPECT_EQ(last.form, 9);
  }
  // Weights outside 1 to 3: nothing appended.
  for (const auto& [variant, message, error_class] :
       {std::tuple{7, 235, TRV_VALUE_ERROR}, std::tuple{4, 781, TRV_NOT_IMPLEMENTED_ERROR}}) {
    // Weights 7 give a value error and 4 a not-implemented error; neither appends.
    set.binormal_weights = variant;
    const int before = mdl->rsr.ncsr;
    LogCapture log;
    EXPECT_EQ(make(set), 1);
    EXPECT_EQ(log.count_message(message), 1);
    EXPECT_EQ(trv_error_get()->code, error_class);
    EXPECT_EQ(mdl->rsr.ncsr, before);
    trv_error_clear();
  }
  // No residue qualifies: weights 7 raise nothing. Phi fully selected and
  // two psi atoms of residue 5 pass with a minimum of 6.
  set.binormal_weights = 7;
  set.min_selected_atoms = 9;
  // With atom 1 alone and a minimum of 9 no residue qualifies, and weights 7 then raise no error.
  ASSERT_EQ(make(set, {true, true, true}, {1}), 0);
  std::vector<int> atoms;  // phi of residue 5, which holds three psi atoms
  // The four phi atoms of residue 5 include its N, CA and C, three of its four psi atoms, so
  // residue 5 has 7 of 8 selected.
  for (int k = 1; k <= 4; ++k) atoms.push_back(mdl->idihres(k, 2, 5));
  std::sort(atoms.begin(), atoms.end());
  set.binormal_weights = 1;
  // A minimum of 8 gives nothing and 7 gives residue 5's restraint; every other residue shares at
  // most one atom with this set.
  set.min_selected_atoms = 8;
  int before = mdl->rsr.ncsr;
  ASSERT_EQ(make(set, {true, true, true}, atoms), 0);
  EXPECT_EQ(mdl->rsr.ncsr, before);
  set.min_selected_atoms = 7;
  before = mdl->rsr.ncsr;
  ASSERT_EQ(make(set, {true, true, true}, atoms), 0);
  EXPECT_EQ(mdl->rsr.ncsr - before, 1);
}

// Distance restraints between the hairpin's atoms; the two templates are
// the model's own coordinates, template 2 can be moved or gapped.
class TemplateDistances : public TemplateDihedrals {
protected:
  // The atom types of the template accessibilities.
  void SetUp() override
  {
    TemplateDihedrals::SetUp();
    // Reads the van der Waals radii needed for the template accessibilities.
    trv::rdlib_routines::rdvdw((trv::test::trvlib_dir() / "radii.lib").string(), *libs);
  }
  int atom(const char* name, int r) const
  {
    const trv::coordinates& cd = mdl_const().cd;
    for (int a = cd.iatmr1(r); a <= cd.natm && cd.iresatm(a) == r; ++a)
      if (cd.atmnam(a).view() == name) return a;
    return 0;
  }
  static trv::r_distance_module::settings distances(float cutoff, float exclusion = 0.0f)
  {
    // Group 9, sds from sd_base 0.5 and 0, neighbour cutoff 6; the distance and exclusion cut-offs
    // come from the caller.
    return {.group = 9, .local = false, .sd_mode = 7, .distance_cutoff = cutoff, .exclusion_cutoff = exclusion,
            .sd_base = {0.5f, 0.0f}, .neighbour_cutoff = 6.0f, .accessibility_type = 1, .accessibility_option = 1};
  }
  // r_distance on the two atom sets; the error flag.
  int run(const trv::r_distance_module::settings& set, const std::vector<int>& first, const std::vector<int>& second)
  {
    trv::energy_selection s1, s2;
    trv::selection_routines::new_energy_selection(*mdl, first, s1);
    trv::selection_routines::new_energy_selection(*mdl, second, s2);
    const int flag = trv::flag_of([&] { trv::r_distance_module::r_distance(set, *mdl, s1, s2, *aln, *ed, *io, *libs); });
    trv::selection_routines::free_energy_selection(s1);
    trv::selection_routines::free_energy_selection(s2);
    return flag;
  }
  // Reads the templates so that they can be edited before a call.
  void read_templates()
  {
    // Reads both templates into aln so that their coordinates can be edited before r_distance
    // runs.
    ASSERT_EQ(trv::flag_of([&] { trv::getdata_routines::read_template_structures(*aln, 2, *io, *libs); }), 0)
        << trv::test::current_error().message;
  }
  float model_distance(int a, int b) const
  {
    const trv::coordinates& cd = mdl_const().cd;
    return trv::algebra_routines::dist1(cd.x(a), cd.y(a), cd.z(a), cd.x(b), cd.y(b), cd.z(b));
  }
};

TEST_F(TemplateDistances, PairsSpansCutoffsAndTemplates)
{
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int>> first, second;
    bool signed_span;
    float cutoff_offset, exclusion_offset;  // relative to the template-1 distance of the first pair
    float move;                              // x shift of template 2's second atom
    bool gap;                                // template 2 gapped at the second atom's residue
    // A single Gaussian (form 3, modality 1) when the template distances coincide or only one
    // template is aligned, and two components (form 4) when template 2's distance differs. A move
    // of 1.5 gives a second distance; a move of 6 puts it beyond the cut-off, yet one distance
    // within it is enough.
    int restraints, form, modality, excluded;
  } cases[] = {
      {"same residue", {{"CA", 3}}, {{"CB", 3}}, false, 100.0f, -100.0f, 0.0f, false, 0, 0, 0, 0},
      {"identical templates merge", {{"CA", 2}}, {{"CA", 6}}, false, 0.0f, -100.0f, 0.0f, false, 1, 3, 1, 0},
      {"two distances", {{"CA", 2}}, {{"CA", 6}}, false, 0.0f, -100.0f, 1.5f, false, 1, 4, 2, 0},
      {"cut-off below every distance", {{"CA", 2}}, {{"CA", 6}}, false, -0.01f, -100.0f, 0.0f, false, 0, 0, 0, 0},
      {"one distance is enough", {{"CA", 2}}, {{"CA", 6}}, false, 0.0f, -100.0f, 6.0f, false, 1, 4, 2, 0},
      {"excluded at the cut-off", {{"CA", 2}}, {{"CA", 6}}, false, 0.0f, 0.0f, 0.0f, false, 1, 3, 1, 1},
      {"not excluded below it", {{"CA", 2}}, {{"CA", 6}}, false, 0.0f, -0.01f, 0.0f, false, 1, 3, 1, 0},
      {"gap leaves one template", {{"CA", 2}}, {{"CA", 6}}, false, 0.0f, -100.0f, 1.5f, true, 1, 3, 1, 0},
      {"signed span, earlier second", {{"CA", 6}}, {{"CA", 2}}, true, 0.0f, -100.0f, 0.0f, false, 0, 0, 0, 0},
      {"signed span, later second", {{"CA", 2}}, {{"CA", 6}}, true, 0.0f, -100.0f, 0.0f, false, 1, 3, 1, 0},
      {"unsigned span, both orders", {{"CA", 2}, {"CA", 6}}, {{"CA", 6}, {"CA", 2}}, false, 0.0f, -100.0f, 0.0f,
       false, 2, 3, 1, 0},
      {"signed span, both in both sets", {{"CA", 2}, {"CA", 6}}, {{"CA", 6}, {"CA", 2}}, true, 0.0f, -100.0f, 0.0f,
       false, 1, 3, 1, 0},
  };
  read_templates();
  // Spans start at 1, so a pair within one residue makes nothing.
  mdl->rsr.span_range[0] = 1;
  mdl->rsr.span_range[1] = 9999;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto atoms = [&](const std::vector<std::pair<const char*, int>>& names) {
      std::vector<int> out;
      for (const auto& [name, r] : names) out.push_back(atom(name, r));
      // Sorted atom lists for the energy selections.
      std::sort(out.begin(), out.end());
      return out;
    };
    const std::vector<int> first = atoms(c.first), second = atoms(c.second);
    const int a = atom(c.first[0].first, c.first[0].second), b = atom(c.second[0].first, c.second[0].second);
    ASSERT_GT(a * b, 0);
    trv::structure& t2 = aln->struc(2);
    const int moved = atom(c.second[0].first, c.second[0].second);  // the template atoms follow the model's
    t2.cd.x(moved) += c.move;
    const int rb = mdl->cd.iresatm(b), pb = aln->invaln(rb, 3);
    // Template 2 is gapped at the second atom's residue; the alignment is restored after the call.
    if (c.gap) aln->ialn(pb, 2) = 0;
    const float d = model_distance(a, b);
    const int before = mdl->rsr.ncsr, excl = mdl->rsr.nexcl;
    // The cut-off and exclusion are offsets from the model distance d, so an offset of 0 puts the
    // cut-off exactly at d.
    trv::r_distance_module::settings set = distances(d + c.cutoff_offset, d + c.exclusion_offset);
    set.signed_span = c.signed_span;
    EXPECT_EQ(run(set, first, second), 0) << trv::test::current_error().message;
    t2.cd.x(moved) -= c.move;
    if (c.gap) aln->ialn(pb, 2) = rb;
    ASSERT_EQ(mdl->rsr.ncsr - before, c.restraints);
    // An excluded pair is still restrained but is also added to the exclusion list, raising nexcl.
    EXPECT_EQ(mdl->rsr.nexcl - excl, c.excluded);
    for (const Restraint& r : made(before + 1)) {
      EXPECT_EQ(r.form, c.form);
      EXPECT_EQ(r.modality, c.modality);
      EXPECT_EQ(r.feature, 1);
      EXPECT_EQ(r.group, 9);
      EXPECT_NE(r.atoms[0], r.atoms[1]);
      if (c.form == 3) {
        EXPECT_NEAR(r.params[0], d, 1e-4f);
        EXPECT_NEAR(r.params[1], 0.5f, 1e-6f);
      } else {
        EXPECT_NEAR(r.params[c.modality], d, 1e-4f);  // the means follow the weights
      }
    }
  }
}

TEST_F(TemplateDistances, ThroughTheCommandWithExclusionsAndItsChecks)
{
  mdl->rsr.span_range[0] = 1;
  mdl->rsr.span_range[1] = 9999;
  const std::vector<int> atoms = {atom("CA", 2), atom("CA", 6), atom("CA", 10)};
  // An excluded pair of the restraint set is never restrained.
  trv::restraint_routines::add_excluded_pair(mdl->rsr, atoms[0], atoms[1]);
  ed->excl_pairs[3] = true;
  mk::settings set{.restraint_type = "DISTANCE", .distance_group = 9, .basis_pdf_weight = "GLOBAL",
                   .distance_sd_mode = 7, .distance_cutoff = 100.0f, .accessibility_option = 1,
                   .distance_sd_table_1 = {0.5f, 0.0f}, .accessibility_type = 1, .neighbour_cutoff = 6.0f};
  ASSERT_EQ(make(set, {true, true, true}, atoms), 0) << trv::test::current_error().message;
  // Both orders of (2, 10) and of (6, 10); (2, 6) excluded.
  EXPECT_EQ(mdl->rsr.ncsr, 4);
  // Every new restraint is picked.
  EXPECT_EQ(mdl->rsr.npick, 4);
  for (const Restraint& r : made()) {
    EXPECT_EQ(r.group, 9);
    EXPECT_FALSE((r.atoms[0] == atoms[0] && r.atoms[1] == atoms[1]) ||
                 (r.atoms[0] == atoms[1] && r.atoms[1] == atoms[0]));
  }
  // A target entry shorter than the model is refused before anything changes.
  aln->seq(3).nres = 19;
  LogCapture log;
  EXPECT_EQ(make(set, {true, true, true}, atoms), 1);
  EXPECT_EQ(log.count_message(340), 1);
  EXPECT_EQ(mdl->rsr.ncsr, 4);
  // The exclusion list still holds only the pair stored by hand.
  EXPECT_EQ(mdl->rsr.nexcl, 1);
}

}  // namespace
