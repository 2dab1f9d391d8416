// Dihedral rotation: geometry kept but for the target dihedral, the moving
// atoms of chi1 and psi, disulfides between distant cysteines, the PRO and
// CYS rules, type names and change words, the random path's draws and
// messages, the restraint path's targets, and the exported function.
#include "build/rotate_dihedrals_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_model_topology.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>
#include <tarvesse/selection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace rd = trv::rotate_dihedrals_module;
namespace ar = trv::algebra_routines;
using trv::test::LogCapture;
using trv::test::Point;
using trv::test::ResidueSpec;
using Xyz = std::vector<std::array<float, 3>>;

// Dihedral type indices, the second index of idihres; each residue has types 1 to 9, and type 1 is
// alpha, which the random path does not choose.
constexpr int phi = 2, psi = 3, omega = 4, chi1 = 5, chi2 = 6;

// Each test builds a small peptide whose bonds come from interatomic distances and whose dihedral
// atoms come from inddihs, then drives rotate_dihedrals over every residue through run or
// restrain.
class RotateDihedrals : public ::testing::Test {
protected:
  // Residue types and the dihedral library must be read before type() or build() can be used; both
  // reads are asserted to succeed.
  void SetUp() override {
    trv::test::load_messages();
    trv_error_clear();
    trv_log_set(1, 1); // notes
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    // flag_of returns 0 when the call raised no failure; the library read here is what inddihs
    // later uses to fill idihres.
    ASSERT_EQ(trv::flag_of([&] {
                trv::rdlib_routines::rdrdih(
                    (trv::test::trvlib_dir() / "resdih.lib").string(), *libs);
              }),
              0);
    // The module applies its PRO and CYS rules through these globals, so they must hold the
    // library's type numbers.
    trv::residues_common::iprotyp = type("PRO");
    trv::residues_common::icystyp = type("CYS");
    // A fixed negative seed makes the random draws repeat; tests that rebuild reset ranstate and
    // set this seed again to get the same turns.
    libs->ranstate.ranseed = -5;
  }
  int type(const std::string &name) {
    return trv::atom_residue_routines::istr2int(name, *libs);
  }

  // Main chain N CA C CB (none for GLY) with O, plus one side-chain atom
  // (OG of SER, SG of CYS, CG of PHE, PRO) at chi1 = -60; PHE also gets CD1.
  void build(const std::vector<std::string> &names,
             const std::vector<std::pair<int, int>> &extra_bonds = {}) {
    // Names are mapped to library type numbers before the backbone is built with phi -60, psi -45
    // and omega 180 degrees.
    std::vector<int> types;
    for (const auto &n : names)
      types.push_back(type(n));
    std::vector<ResidueSpec> residues =
        trv::test::build_backbone(types, -60.0f, -45.0f, 180.0f);
    for (std::size_t r = 0; r < residues.size(); ++r) {
      auto &atoms = residues[r].atoms;
      // build_backbone gives each residue N, CA and C first, then CB when the type has one.
      const Point n = atoms[0].xyz, ca = atoms[1].xyz, c = atoms[2].xyz;
      // O is appended after CB, so for GLY the residue holds four atoms and the CB check below
      // skips it.
      atoms.push_back(
          {"O", trv::test::place_atom(n, ca, c, 1.23f, 121.0f, 135.0f)});
      const std::string &name = names[r];
      if (atoms.size() < 5 || atoms[3].name != "CB")
        continue;
      const Point cb = atoms[3].xyz;
      const char *side = name == "SER"                      ? "OG"
                         : name == "CYS"                    ? "SG"
                         : (name == "PHE" || name == "PRO") ? "CG"
                                                            : nullptr;
      if (!side)
        continue;
      // The side atom sits 1.5 Angstrom from CB with chi1 N-CA-CB-X at -60 degrees.
      const Point g = trv::test::place_atom(n, ca, cb, 1.5f, 114.0f, -60.0f);
      atoms.push_back({side, g});
      // CD1 gives PHE a complete chi2, so the random test has a chi2 to turn.
      if (name == "PHE")
        atoms.push_back(
            {"CD1", trv::test::place_atom(ca, cb, g, 1.39f, 120.0f, 90.0f)});
    }
    trv::test::build_model(*mdl, residues);
    trv::restraints &rsr = mdl->rsr;
    // Zeroing every restraint count means the restraint path sees none until restrain() adds some;
    // a rebuild also discards earlier restraints.
    rsr.ncsr = rsr.npick = rsr.nitcsr = rsr.nindatm = rsr.npcsr = 0;
    // movind and geometry() both walk this bond list, so it must exist before any rotation.
    bond_by_distance(extra_bonds);
    ASSERT_EQ(
        trv::flag_of([&] { trv::dihedral_routines::inddihs(*mdl, *libs); }), 0);
    // Every residue is selected by default.
    picked.assign(names.size(), trv::logical(true));
  }
  // Bonds between atoms closer than 1.9 Angstrom, and the extra ones.
  void bond_by_distance(const std::vector<std::pair<int, int>> &extra) {
    // The topology is rebuilt from scratch on each call, so a second call drops the extra bonds of
    // the first.
    trv::model_topology &topo = mdl->topo;
    std::vector<std::pair<int, int>> bonds = extra;
    const int natm = mdl->cd.natm;
    // Atoms are 1-based, and each unordered pair is tested once; the 1.9 Angstrom cut catches
    // covalent bonds in the built geometry.
    for (int i = 1; i <= natm; ++i)
      for (int j = i + 1; j <= natm; ++j)
        if (distance(i, j) < 1.9f)
          bonds.push_back({i, j});
    topo.nbond = topo.maxbond = static_cast<int>(bonds.size());
    trv::memory_model_topology::alloc_model_topology(topo, mdl->cd.maxatm);
    // natc must start at zero because it serves as the fill counter below.
    for (int a = 1; a <= natm; ++a)
      topo.natc(a) = 0;
    for (std::size_t k = 0; k < bonds.size(); ++k) {
      const auto [i, j] = bonds[k];
      topo.iatb(1, int(k) + 1) = i;
      topo.iatb(2, int(k) + 1) = j;
      // Pre-increment makes the first neighbour slot 1; iatc(slot, atom) lists the neighbours of
      // that atom.
      topo.iatc(++topo.natc(i), i) = j;
      topo.iatc(++topo.natc(j), j) = i;
    }
  }
  float distance(int i, int j) {
    const auto &cd = mdl->cd;
    return std::hypot(cd.x(i) - cd.x(j), cd.y(i) - cd.y(j), cd.z(i) - cd.z(j));
  }
  int atom(int r, const std::string &name) {
    return trv::atom_residue_routines::find_atom_name(mdl->cd, mdl->seq.nres, r,
                                                      name);
  }
  // Returns the dihedral in radians, or -999 when the residue lacks this type; idihres marks such
  // a type with -999 as its first atom.
  float angle(int t, int r) {
    const std::array<int, 4> a{mdl->idihres(1, t, r), mdl->idihres(2, t, r),
                               mdl->idihres(3, t, r), mdl->idihres(4, t, r)};
    if (a[0] == -999)
      return -999.0f;
    return trv::dihedral_routines::dihedral(mdl->cd.x.data(), mdl->cd.y.data(),
                                            mdl->cd.z.data(), a);
  }
  // Atom i lands at index i - 1.
  Xyz xyz() {
    Xyz out;
    for (int i = 1; i <= mdl->cd.natm; ++i)
      out.push_back({mdl->cd.x(i), mdl->cd.y(i), mdl->cd.z(i)});
    return out;
  }
  // Bond lengths, then every angle between two bonds that share an atom.
  std::vector<float> geometry() {
    const auto &topo = mdl->topo;
    std::vector<float> out;
    for (int k = 1; k <= topo.nbond; ++k)
      out.push_back(distance(topo.iatb(1, k), topo.iatb(2, k)));
    for (int b = 1; b <= mdl->cd.natm; ++b)
      for (int p = 1; p <= topo.natc(b); ++p)
        for (int q = p + 1; q <= topo.natc(b); ++q) {
          // a and c are two neighbours of b, one pair per bond angle at b.
          const int a = topo.iatc(p, b), c = topo.iatc(q, b);
          out.push_back(distance(
              a, c)); // with both bonds fixed, the 1-3 distance fixes the angle
        }
    return out;
  }
  void run(const std::vector<std::string_view> &names, float deviation,
           std::string_view change) {
    // Asserts that the rotation raised no failure; the log can still hold notes.
    ASSERT_EQ(trv::flag_of([&] {
                rd::rotate_dihedrals(*mdl, names, deviation, change, picked,
                                     *libs);
              }),
              0);
  }
  // A restraint on residue r's dihedral type t (form, modality, feature
  // type, atoms, parameters), picked.
  void restrain(int form, int modality, int feature,
                const std::vector<int> &atoms, const std::vector<float> &p) {
    trv::restraints &rsr = mdl->rsr;
    trv::test::add_restraint(
        rsr, {form, modality, feature, 1, int(atoms.size()), int(p.size()), 1},
        atoms, p);
    // Every restraint present, not only the newest, is picked by making the pick list the identity
    // 1..ncsr.
    rsr.npick = rsr.ncsr;
    for (int k = 1; k <= rsr.ncsr; ++k)
      rsr.indcsr(k) = k;
  }
  std::vector<int> quad(int t, int r) {
    return {mdl->idihres(1, t, r), mdl->idihres(2, t, r), mdl->idihres(3, t, r),
            mdl->idihres(4, t, r)};
  }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  std::vector<trv::logical> picked;
};

TEST_F(RotateDihedrals, RandomTurnsKeepGeometryAndFollowThePerTypeRules) {
  build({"ALA", "SER", "PRO", "PHE", "CYS", "ALA"});
  const std::vector<float> before = geometry();
  // Indexed by residue 1..6 and type 1..9; row 0 is unused.
  std::vector<std::array<float, 9>> angles(7);
  for (int r = 1; r <= 6; ++r)
    for (int t = 1; t <= 9; ++t)
      angles[r][t - 1] = angle(t, r);
  LogCapture log;
  run({"phi psi", "OMEG", "Chi1 chi2", "OMEGA"}, 60.0f,
      "RANDOMIZE"); // OMEGA is no type name
  const std::vector<float> after = geometry();
  ASSERT_EQ(after.size(), before.size());
  // Bond lengths and 1-3 distances staying within 1e-4 show that the turns moved rigid groups
  // only.
  for (std::size_t k = 0; k < after.size(); ++k)
    EXPECT_NEAR(after[k], before[k], 1e-4f) << k;
  EXPECT_EQ(log.count_message(247), 0);
  EXPECT_EQ(log.count_message(518), 5);
  EXPECT_EQ(log.count_message(516), 5);
  // Every changed dihedral moved by at most 60 degrees; PRO (residue 3)
  // keeps phi and chi1, CYS never changes chi2.
  for (int r = 1; r <= 6; ++r)
    for (int t = 1; t <= 9; ++t) {
      const float a = angles[r][t - 1];
      if (a == -999.0f || t == 1)
        continue; // alpha is not chosen; it follows the others
      // diffrad wraps the difference, so a turn from 170 to -170 degrees counts as 20 degrees;
      // 60.01 allows for rounding.
      const float change = std::fabs(ar::diffrad(angle(t, r), a)) * ar::rad2deg;
      EXPECT_LE(change, 60.01f) << r << " " << t;
      if (r == 3 && (t == phi || t == psi || t == chi1))
        EXPECT_LT(change, 0.01f) << t;
    }
  // These two checks guard against a run that turned nothing, which would pass every bound above.
  EXPECT_GT(std::fabs(ar::diffrad(angle(omega, 3), angles[3][omega - 1])),
            1e-4f);
  EXPECT_GT(std::fabs(ar::diffrad(angle(chi1, 2), angles[2][chi1 - 1])), 1e-4f);
}

TEST_F(RotateDihedrals, MovingAtomsOfChi1PsiAndDisulfides) {
  build({"SER", "SER", "ALA"});
  // chi1 of SER 2 moves only OG, since nothing beyond OG is bonded on the far side.
  const std::array<int, 4> chi1_atoms{atom(2, "N"), atom(2, "CA"),
                                      atom(2, "CB"), atom(2, "OG")};
  EXPECT_EQ(rd::movind(*mdl, chi1_atoms), (std::vector<int>{atom(2, "OG")}));
  const std::array<int, 4> psi_atoms{atom(2, "N"), atom(2, "CA"), atom(2, "C"),
                                     atom(3, "N")};
  // psi of residue 2 moves its O and every atom from residue 3's N on, because atoms are numbered
  // in residue order; sorting matches the order movind returns.
  std::vector<int> want{atom(2, "O")};
  for (int i = atom(3, "N"); i <= mdl->cd.natm; ++i)
    want.push_back(i);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(rd::movind(*mdl, psi_atoms), want);

  // An SG-SG bond between residues 1 and 4 is not followed; between 1 and 2 it
  // is.
  build({"CYS", "CYS", "ALA", "CYS"});
  // The first bond_by_distance call adds the 1-4 SG-SG bond to the distance bonds.
  bond_by_distance({{atom(1, "SG"), atom(4, "SG")}});
  const std::array<int, 4> cys_chi1{atom(1, "N"), atom(1, "CA"), atom(1, "CB"),
                                    atom(1, "SG")};
  EXPECT_EQ(rd::movind(*mdl, cys_chi1), (std::vector<int>{atom(1, "SG")}));
  // This call replaces the topology, so the 1-4 bond is gone and only the 1-2 bond remains.
  bond_by_distance({{atom(1, "SG"), atom(2, "SG")}});
  const std::vector<int> moving = rd::movind(*mdl, cys_chi1);
  EXPECT_NE(std::find(moving.begin(), moving.end(), atom(2, "SG")),
            moving.end());
}

TEST_F(RotateDihedrals, TypeNamesAndChangeWords) {
  build({"SER", "ALA"});
  const Xyz start = xyz();
  struct Case {
    std::vector<std::string_view> names;
    std::string_view change;
    int random_notes, restraint_notes;
  } cases[] = {
      {{"nothing"}, "RANDOMIZE", 0, 0},
      {{"chi1", "CHI1 chi1"}, "randomize", 1, 0},
      {{"CHI1"}, "FAST randomize", 1, 0},
      {{"CHI1"}, "RANDOMIZED", 0, 1},
  };
  // The cases show that an unknown name yields no log record, that a name repeated in one or
  // several strings yields a single note, and that "FAST randomize" selects the random path while
  // "RANDOMIZED" selects the restraint path.
  for (const Case &c : cases) {
    LogCapture log;
    run(c.names, 0.0f, c.change);
    EXPECT_EQ(log.count_message(518), c.random_notes) << c.change;
    EXPECT_EQ(log.count_message(519), c.random_notes) << c.change;
    EXPECT_EQ(log.count_message(517), c.restraint_notes) << c.change;
    if (c.random_notes + c.restraint_notes == 0)
      EXPECT_TRUE(log.records().empty());
  }
  // With zero deviation no coordinate moves, and raniff staying 0 shows that no draw was made.
  EXPECT_EQ(xyz(), start);
  EXPECT_EQ(libs->ranstate.raniff, 0); // nothing drawn
}

TEST_F(RotateDihedrals, CollinearDihedralIsSkippedAndTheSameSeedRepeats) {
  build({"SER", "SER", "SER"});
  // OG of residue 1 on the CA-CB line.
  const int ca = atom(1, "CA"), cb = atom(1, "CB"), og = atom(1, "OG");
  auto &cd = mdl->cd;
  // OG = 2 CB - CA puts OG on the CA-CB line past CB, so chi1 of residue 1 is undefined and that
  // dihedral is skipped.
  cd.x(og) = 2 * cd.x(cb) - cd.x(ca);
  cd.y(og) = 2 * cd.y(cb) - cd.y(ca);
  cd.z(og) = 2 * cd.z(cb) - cd.z(ca);
  const Xyz start = xyz();
  LogCapture log;
  run({"CHI1"}, 90.0f, "RANDOMIZE");
  EXPECT_EQ(log.count_message(512), 1);
  EXPECT_EQ(log.count_message(516), 1);
  const Xyz first = xyz();
  // Residue 2 still turns, so a skipped dihedral does not stop the others.
  EXPECT_NE(first[atom(2, "OG") - 1], start[atom(2, "OG") - 1]);

  // From the same state the same turns.
  build({"SER", "SER", "SER"});
  cd.x(og) = start[og - 1][0];
  cd.y(og) = start[og - 1][1];
  cd.z(og) = start[og - 1][2];
  // The whole random state is cleared before reseeding, because the seed alone would leave earlier
  // draws in effect.
  libs->ranstate = {};
  libs->ranstate.ranseed = -5;
  run({"CHI1"}, 90.0f, "RANDOMIZE");
  EXPECT_EQ(xyz(), first);
}

TEST_F(RotateDihedrals, RestraintTargets) {
  build({"SER", "SER", "SER", "SER", "SER"});
  LogCapture none_log;
  // An empty change word takes the restraint path; with no restraints it logs 513 and no 515.
  run({"CHI1"}, 0.0f, "");
  EXPECT_EQ(none_log.count_message(513), 1);
  EXPECT_EQ(none_log.count_message(515), 0);

  const float pi = 3.1415927f;
  std::vector<int> r1 = quad(chi1, 1), r2 = quad(chi1, 2), r3 = quad(chi1, 3),
                   r4 = quad(chi1, 4);
  const std::vector<int> r2_reversed(r2.rbegin(), r2.rend());
  // The eight atoms are psi of residue 1 followed by chi1 of residue 3, so chi1 of residue 3 is
  // the second dihedral of the pair.
  std::vector<int> pair = quad(psi, 1); // a binormal on (psi 1, chi1 3)
  pair.insert(pair.end(), r3.begin(), r3.end());
  restrain(3, 1, 3, r1, {1.0f, 0.1f}); // harmonic: p(1)
  // The atoms are given in reverse order, yet still match chi1 of residue 2, because a reversed
  // quadruple has the same dihedral value.
  restrain(
      4, 2, 3, r2_reversed,
      {0.5f, 0.5f, -1.0f, 2.0f, 0.1f, 0.1f}); // equal weights: the first mean
  // Weights 0.3 and 0.7 choose component 2; the means of the second dihedral are 0.4 and -2.5, so
  // chi1 of residue 3 is set to -2.5.
  restrain(9, 2, 4, pair,
           {0.3f, 0.7f, 0.0f, 0.0f, 0.4f, -2.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.0f,
            0.0f});
  restrain(7, 3, 3, r4,
           {0.6f, 1.0f}); // cosine, positive p(2): (p1 + 2 pi) / -n
  std::vector<int> first = quad(chi1, 5); // a binormal on (chi1 5, psi 4)
  const std::vector<int> psi4 = quad(psi, 4);
  first.insert(first.end(), psi4.begin(), psi4.end());
  restrain(9, 2, 4, first,
           {0.7f, 0.3f, 1.2f, -0.5f, 0.0f, 0.0f, 0.1f, 0.1f, 0.1f, 0.1f, 0.0f,
            0.0f}); // the first mean of the heavier component
  LogCapture log;
  run({"CHI1"}, 0.0f, "SET");
  EXPECT_NEAR(angle(chi1, 1), 1.0f, 1e-3f);
  EXPECT_NEAR(angle(chi1, 2), -1.0f, 1e-3f);
  EXPECT_NEAR(angle(chi1, 3), -2.5f, 1e-3f);
  // diffrad compares angles modulo 2 pi; (0.6 + 2 pi) / -3 is about -2.294.
  EXPECT_NEAR(ar::diffrad(angle(chi1, 4), (0.6f + 2 * pi) / -3.0f), 0.0f,
              1e-3f);
  EXPECT_NEAR(angle(chi1, 5), 1.2f, 1e-3f);
  EXPECT_EQ(log.count_message(515), 1);
  EXPECT_EQ(log.count_message(247), 0);

  // Cosine with p(2) <= 0, the heaviest of unequal Gaussians, forms
  // without a target and modality 0.
  struct Case {
    int form, modality;
    std::vector<float> p;
    int message;
    float target; // -999: unchanged
  } cases[] = {{7, 2, {0.4f, -1.0f}, 0, (pi - 0.4f) / 2.0f},
               {4, 2, {0.2f, 0.8f, -1.0f, 2.0f, 0.1f, 0.1f}, 0, 2.0f},
               {5, 1, {1.0f, 0.1f}, 202, -999.0f},
               {6, 1, {1.0f, 0.1f}, 202, -999.0f},
               {8, 1, {1.0f}, 202, -999.0f},
               {10, 1, {1.0f}, 202, -999.0f},
               {11, 1, {1.0f, 0.1f}, 235, -999.0f},
               {7, 0, {0.4f, 1.0f}, 514, -999.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.form);
    // Rebuilding clears earlier restraints and coordinates, so each case starts from chi1 at -60
    // degrees.
    build({"SER", "SER"});
    const float start = angle(chi1, 1);
    restrain(c.form, c.modality, 3, quad(chi1, 1), c.p);
    LogCapture case_log;
    run({"CHI1"}, 0.0f, "SET");
    if (c.message != 0)
      EXPECT_EQ(case_log.count_message(c.message), 1);
    EXPECT_NEAR(angle(chi1, 1), c.target == -999.0f ? start : c.target, 1e-3f);
    // Even refused forms must leave every coordinate finite.
    for (const auto &p : xyz())
      for (const float v : p)
        EXPECT_TRUE(std::isfinite(v));
  }
}

TEST_F(RotateDihedrals, ExportedFunction) {
  build({"SER", "SER"});
  const Xyz start = xyz();
  // With a count of 2, the entry 99 lies beyond the two-residue model, and the call reports
  // failure 596 through ierr.
  const int atoms[] = {1, 99};
  int ierr = -1;
  trv_rotate_dihedrals(mdl.get(), libs.get(), atoms, 2, 30.0f, "RANDOMIZE",
                       "CHI1", 4, 1, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(trv::test::current_error().message.find("596E>"), std::string::npos)
      << trv::test::current_error().message;
  LogCapture log;
  // A count of 0 selects nothing: message 449 is logged and the coordinates stay.
  trv_rotate_dihedrals(mdl.get(), libs.get(), atoms, 0, 30.0f, "RANDOMIZE",
                       "CHI1", 4, 1, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(log.count_message(449), 1);
  EXPECT_EQ(xyz(), start);

  // Lower and upper case names give the same turns from one seed.
  trv_rotate_dihedrals(mdl.get(), libs.get(), atoms, 1, 30.0f, "RANDOMIZE",
                       "chi1phi ", 4, 2, &ierr);
  ASSERT_EQ(ierr, 0);
  const Xyz lower = xyz();
  EXPECT_NE(lower, start);
  // Rebuilding and reseeding restore the state of the lower-case run, so the upper-case names must
  // give the same coordinates.
  build({"SER", "SER"});
  libs->ranstate = {};
  libs->ranstate.ranseed = -5;
  trv_rotate_dihedrals(mdl.get(), libs.get(), atoms, 1, 30.0f, "RANDOMIZE",
                       "CHI1PHI ", 4, 2, &ierr);
  EXPECT_EQ(xyz(), lower);

  // With no bonds the call fails with error 583.
  mdl->topo.nbond = 0;
  trv_rotate_dihedrals(mdl.get(), libs.get(), atoms, 1, 30.0f, "RANDOMIZE",
                       "CHI1", 4, 1, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(trv::test::current_error().message.find("583E>"), std::string::npos)
      << trv::test::current_error().message;
}

} // namespace
