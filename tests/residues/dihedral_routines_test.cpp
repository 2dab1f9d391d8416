/*
 * Tests the dihedral routines: the four-atom torsion, the whole-model angle table and its
 * warnings, disulfide and side-chain naming handling, the atom index table, angle classes and
 * bins, and the written report. Fixture tests load the messages, residue types and dihedral
 * library once in SetUp. Each then calls build, which replaces the model and reallocates the nres
 * by 9 angle array, and calls all_angles or inddihs on that model. In the angle array, columns 1
 * to 9 are alpha, phi, psi, omega and chi1 to chi5 in degrees, and -999 marks an angle that is not
 * defined.
 */
#include "residues/dihedral_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/residue_lookup.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace {

namespace dr = trv::dihedral_routines;
using trv::test::AtomSpec;
using trv::test::ChainAtoms;
using trv::test::LogCapture;
using trv::test::Point;
using trv::test::ResidueSpec;
using trv::test::place_atom;

// Residue types of the shipped residue-type library.
constexpr int ala = 1, cys = 2, asp = 3, gly = 6, ile = 8, lys = 9, leu = 10, thr = 17, val = 18;

// Each test gets its own Libraries and Model objects. They are used through -> and *, so they
// behave like owning pointers.
class Dihedrals : public ::testing::Test {
protected:
  // Messages are loaded first so that later reads can report. The error state is cleared so that a
  // flag left by an earlier test does not make these ASSERTs fail. ASSERT_EQ stops the test if
  // either library cannot be read.
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    // flag_of runs the callable and returns the error flag it leaves, so 0 means the library read
    // without error.
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    ASSERT_EQ(trv::flag_of([&] { trv::rdlib_routines::rdrdih((trv::test::trvlib_dir() / "resdih.lib").string(), *libs); }), 0);
  }
  // Tests call this several times. Each call rebuilds the model and reallocates angles to the new
  // residue count, so old rows never survive into a new model.
  void build(const std::vector<ChainAtoms>& chains)
  {
    trv::test::build_atom_model(*mdl, chains);
    trv::memory_array::alloc2real(angles, 1, mdl->seq.nres, 1, 9, false, "test", "angles");
  }
  // The coordinate view covers every residue of the current model, so it must be taken after
  // build.
  dr::atom_data atoms() { return dr::atoms_of(mdl->cd, mdl->seq.nres); }
  std::span<const int> types() { return mdl->seq.irestyp.elements(); }
  // All angles of the model in degrees, with the checks; the error flag.
  int all_angles() { return trv::flag_of([&] { dr::diheds(atoms(), types(), libs->mxdihlib, {}, *libs, angles); }); }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::Array<float, 2> angles;
};

// ---- Four atoms -------------------------------------------------------------------------

TEST(DihedralOfFourAtoms, SignAndDegenerateGeometry)
{
  // Each array holds one coordinate of the four atoms in order, for example x = {x1, x2, x3, x4}.
  // dihedral2 returns radians, and the lambda converts them to degrees.
  const auto angle = [](std::array<float, 4> x, std::array<float, 4> y, std::array<float, 4> z, int& status) {
    return trv::algebra_routines::degrees(dr::dihedral2(x, y, z, status));
  };
  // status starts at -1, so the check below shows that dihedral2 wrote 0.
  int status = -1;
  // The atoms are (1,1,0), (0,0,0), (1,0,0) and (2,-1,0). They lie in one plane with the end atoms
  // on opposite sides of the central bond, which gives 180.
  EXPECT_FLOAT_EQ(angle({1, 0, 1, 2}, {1, 0, 0, -1}, {0, 0, 0, 0}, status), 180.0f);  // trans
  EXPECT_EQ(status, 0);
  // The fourth atom moves to (2,1,0), on the same side as the first, which gives 0. EXPECT_NEAR
  // allows for rounding near zero.
  EXPECT_NEAR(angle({1, 0, 1, 2}, {1, 0, 0, 1}, {0, 0, 0, 0}, status), 0.0f, 1e-4f);  // cis
  // The fourth atom is (1,0,1), perpendicular to the plane of the first three, so the torsion is
  // ±90.
  const std::array<float, 4> x = {1, 0, 1, 1}, y = {1, 0, 0, 0}, z = {0, 0, 0, 1};
  const float gauche = angle(x, y, z, status);
  EXPECT_NEAR(std::fabs(gauche), 90.0f, 1e-4f);
  // Running the four atoms in reverse order gives the same torsion with the same sign.
  EXPECT_FLOAT_EQ(angle({x[3], x[2], x[1], x[0]}, {y[3], y[2], y[1], y[0]}, {z[3], z[2], z[1], z[0]}, status), gauche);
  // Negating z mirrors the atoms and flips the sign of the torsion.
  EXPECT_FLOAT_EQ(angle(x, y, {-z[0], -z[1], -z[2], -z[3]}, status), -gauche);  // mirror image
  // The atoms (0,0,0), (1,0,0) and (2,0,0) are collinear, so no plane is defined. The result is
  // -999 and status is set to 1.
  EXPECT_EQ(dr::dihedral2(std::array<float, 4>{0, 1, 2, 3}, std::array<float, 4>{0, 0, 0, 1},
                          std::array<float, 4>{0, 0, 0, 0}, status),
            -999.0f);
  EXPECT_EQ(status, 1);

  // The atom-index forms agree with the coordinate form.
  const std::array<int, 4> order = {1, 2, 3, 4};
  // The index form takes the coordinate arrays and four 1-based atom indices. Here {1,2,3,4} picks
  // the same atoms, so the result matches.
  EXPECT_FLOAT_EQ(trv::algebra_routines::degrees(dr::dihedral(x.data(), y.data(), z.data(), order)), gauche);
}

// ---- Whole models ---------------------------------------------------------------------------

TEST_F(Dihedrals, ChainEndsAreSilentAndOffsetsCrossChains)
{
  // Chain A is three helical alanines. Chain B is three alanines with phi -120 and psi 130,
  // shifted 20 along x, so residues 4 to 6 form chain B.
  build({{"A", trv::test::build_backbone({ala, ala, ala}, -60.0f, -45.0f, 180.0f)},
         {"B", trv::test::build_backbone({ala, ala, ala}, -120.0f, 130.0f, 180.0f, {20.0f, 0.0f, 0.0f})}});
  LogCapture log;
  ASSERT_EQ(all_angles(), 0);
  EXPECT_EQ(log.text(), "");
  // The first residue has no previous residue, so its alpha and phi stay -999.
  EXPECT_EQ(angles(1, 1), -999.0f);
  EXPECT_EQ(angles(1, 2), -999.0f);
  EXPECT_NEAR(angles(2, 2), -60.0f, 0.01f);
  EXPECT_NEAR(angles(2, 3), -45.0f, 0.01f);
  EXPECT_NEAR(angles(2, 4), 180.0f, 0.01f);
  // Alpha of residue 2 is defined, while alpha of residues 1, 5 and 6 is not.
  EXPECT_NE(angles(2, 1), -999.0f);
  // The model's last residue has no following residue, so psi and omega are -999.
  EXPECT_EQ(angles(6, 3), -999.0f);
  EXPECT_EQ(angles(6, 4), -999.0f);
  EXPECT_EQ(angles(5, 1), -999.0f);
  EXPECT_EQ(angles(6, 1), -999.0f);
  // The angle calculation goes across the chain break without a warning, unlike inddihs further
  // down. Only its presence is checked, not its value.
  EXPECT_NE(angles(4, 2), -999.0f);  // phi through the C of the first chain's last residue
  EXPECT_NEAR(angles(5, 2), -120.0f, 0.01f);
  for (int d = 5; d <= 9; ++d) EXPECT_EQ(angles(2, d), -999.0f);  // alanine has 4 types

  // A gap inside the model is reported; collinear atoms too.
  mdl->seq.irestyp(2) = 0;
  // N, CA, C of residue 3 on one line.
  const int c2 = mdl->cd.iatmr1(2) + 2, n3 = mdl->cd.iatmr1(3);
  // n3 + 1 is residue 3's CA. Setting it to 2N - C reflects residue 2's C through residue 3's N,
  // so C(2), N(3) and CA(3) lie on one line.
  mdl->cd.x(n3 + 1) = 2 * mdl->cd.x(n3) - mdl->cd.x(c2);
  mdl->cd.y(n3 + 1) = 2 * mdl->cd.y(n3) - mdl->cd.y(c2);
  mdl->cd.z(n3 + 1) = 2 * mdl->cd.z(n3) - mdl->cd.z(c2);
  // Clearing the log keeps the first run's output out of the checks below.
  log.clear();
  ASSERT_EQ(all_angles(), 0);
  EXPECT_TRUE(log.contains("errdih__638W>")) << log.text();
  EXPECT_TRUE(log.contains("errdih__642W>")) << log.text();
  // With its type set to 0, residue 2 no longer gets a phi.
  EXPECT_EQ(angles(2, 2), -999.0f);
}

// Columns 6 to 9 of a bridged cysteine hold the bridge torsions and the partner's chi1, in place
// of chi2 to chi5.
TEST_F(Dihedrals, DisulfideBridges)
{
  // Cysteine i, and cysteine j placed from i's SG: SG-SG' at `ss`, with
  // CA-CB-SG-SG' -80, CB-SG-SG'-CB' 90, SG-SG'-CB'-CA' -70, chi1(j) -50.
  const auto pair = [&](float ss, bool cb_j) {
    // build_backbone gives N, CA, C and CB at indices 0 to 3. SG is appended after them, so its
    // chi1 (N-CA-CB-SG) is -65.
    ResidueSpec i = trv::test::build_backbone({cys}, -120.0f, 130.0f, 180.0f)[0];
    const Point n = i.atoms[0].xyz, ca = i.atoms[1].xyz, cb = i.atoms[3].xyz;
    const Point sg = place_atom(n, ca, cb, 1.81f, 114.0f, -65.0f);
    i.atoms.push_back({"SG", sg});
    const Point sg2 = place_atom(ca, cb, sg, ss, 104.0f, -80.0f);
    const Point cb2 = place_atom(cb, sg, sg2, 1.81f, 104.0f, 90.0f);
    const Point ca2 = place_atom(sg, sg2, cb2, 1.53f, 114.0f, -70.0f);
    const Point n2 = place_atom(sg2, cb2, ca2, 1.458f, 110.0f, -50.0f);
    // C' is placed from N', CB' and CA', which fixes the partner's handedness.
    const Point c2 = place_atom(n2, cb2, ca2, 1.525f, 110.0f, 120.0f);
    ResidueSpec j{cys, {{"N", n2}, {"CA", ca2}, {"C", c2}, {"SG", sg2}}};
    // Inserting at index 3 gives j the same atom order as i: N, CA, C, CB, SG.
    if (cb_j) j.atoms.insert(j.atoms.begin() + 3, {"CB", cb2});
    build({{"A", {i}}, {"B", {j}}});
  };
  pair(2.03f, true);
  LogCapture log;
  ASSERT_EQ(all_angles(), 0);
  EXPECT_NEAR(angles(1, 5), -65.0f, 0.01f);
  EXPECT_NEAR(angles(1, 6), -80.0f, 0.01f);
  EXPECT_NEAR(angles(1, 7), 90.0f, 0.01f);
  EXPECT_NEAR(angles(1, 8), -70.0f, 0.01f);
  EXPECT_NEAR(angles(1, 9), -50.0f, 0.01f);  // the partner's chi1
  // Read from the partner's side, the central torsion is the same. The two half-bridge torsions
  // trade columns, and column 9 holds i's chi1.
  EXPECT_EQ(angles(2, 7), angles(1, 7));
  EXPECT_EQ(angles(2, 6), angles(1, 8));
  EXPECT_EQ(angles(2, 8), angles(1, 6));
  EXPECT_EQ(angles(2, 9), angles(1, 5));
  EXPECT_EQ(log.text(), "");

  // An SG-SG' distance of 2.4 is not taken as a bridge, while 2.03 is. This puts the cut-off
  // between those two values, and i's columns 6 to 9 fall back to -999.
  pair(2.4f, true);
  ASSERT_EQ(all_angles(), 0);
  for (int d = 6; d <= 9; ++d) EXPECT_EQ(angles(1, d), -999.0f);

  // Without CB', only the torsion that needs no CB' (column 6) is still computed. The two torsions
  // through CB' become -999 and warning 300W is logged.
  pair(2.03f, false);
  log.clear();
  ASSERT_EQ(all_angles(), 0);
  EXPECT_NE(angles(1, 6), -999.0f);
  EXPECT_EQ(angles(1, 7), -999.0f);
  EXPECT_EQ(angles(1, 8), -999.0f);
  EXPECT_TRUE(log.contains("diheds__300W>")) << log.text();
  EXPECT_TRUE(log.contains("0      10      10")) << log.text();
}

TEST_F(Dihedrals, SideChainNamingChecks)
{
  // One residue with N, CA, C, CB and the given side-chain atoms placed on
  // N-CA-CB by their torsion.
  const auto residue = [&](int type, std::vector<std::pair<std::string, float>> side) {
    ResidueSpec r = trv::test::build_backbone({type}, -120.0f, 130.0f, 180.0f)[0];
    const Point n = r.atoms[0].xyz, ca = r.atoms[1].xyz, cb = r.atoms[3].xyz;
    for (const auto& [name, torsion] : side) r.atoms.push_back({name, place_atom(n, ca, cb, 1.53f, 110.5f, torsion)});
    build({{"A", {r}}});
  };
  struct Case {
    int type;
    std::vector<std::pair<std::string, float>> side;
    float chi1;
    std::string message;
  };
  // In the first case CG1 and CG2 are in the swapped order. The reported chi1 is -60, taken from
  // the other branch, and 639W is logged. A missing CG2 still leaves chi1 from CG1 but logs 638W.
  // Threonine or isoleucine with only one branch logs 639W and gets no chi1.
  const Case cases[] = {
      {val, {{"CG1", 60.0f}, {"CG2", -60.0f}}, -60.0f, "errdih__639W>"},
      {val, {{"CG1", 60.0f}, {"CG2", 180.0f}}, 60.0f, ""},
      {val, {{"CG1", 60.0f}}, 60.0f, "errdih__638W>"},
      {thr, {{"OG1", 60.0f}}, -999.0f, "errdih__639W>"},
      {ile, {{"CG1", 60.0f}}, -999.0f, "errdih__639W>"},
      {ile, {{"CG1", 60.0f}, {"CG2", -60.0f}}, 60.0f, ""},
  };
  for (const auto& c : cases) {
    // The residue type labels any failure, so a failing case can be identified.
    SCOPED_TRACE(c.type);
    residue(c.type, c.side);
    LogCapture log;
    ASSERT_EQ(all_angles(), 0);
    EXPECT_NEAR(angles(1, 5), c.chi1, 0.01f);
    // Only chi1 (type 5) is checked; isoleucine's chi2 lacks its CD1 here.
    const std::string chi1 = "angle       5 of residue";
    // An empty message means no line about angle type 5 may appear in the log at all.
    if (c.message.empty())
      EXPECT_FALSE(log.contains(chi1)) << log.text();
    else
      EXPECT_TRUE(log.contains(c.message) && log.contains(chi1)) << log.text();
  }
}

TEST_F(Dihedrals, LeucineNamingCheckKeepsTheIupacBranchesAndCorrectsSwappedOnes)
{
  // CD1 and CD2 placed on CA-CB-CG by their torsions; the IUPAC naming puts
  // CD2 about 120 degrees forward of CD1, as in real leucines.
  const auto leucine = [&](float cd1, float cd2) {
    // The leucine is built N, CA, C, CB, CG, CD1, CD2, with chi1 -60. The CD torsions are taken
    // about CA-CB-CG, so each one is a candidate chi2.
    ResidueSpec r = trv::test::build_backbone({leu}, -120.0f, 130.0f, 180.0f)[0];
    const Point n = r.atoms[0].xyz, ca = r.atoms[1].xyz, cb = r.atoms[3].xyz;
    const Point cg = place_atom(n, ca, cb, 1.53f, 116.0f, -60.0f);
    r.atoms.push_back({"CG", cg});
    r.atoms.push_back({"CD1", place_atom(ca, cb, cg, 1.52f, 110.5f, cd1)});
    r.atoms.push_back({"CD2", place_atom(ca, cb, cg, 1.52f, 110.5f, cd2)});
    build({{"A", {r}}});
  };
  struct Case {
    float cd1, cd2, chi2;
    bool warned;
  };
  // In the first case CD2 is 175 + 120 = 295, or -65, which is close to -63, so the order is kept.
  // In the second, 65 + 120 = 185, or -175. In the third, -63 + 120 = 57, which is far from 175.
  // The names are treated as swapped, chi2 is reported from CD2 as 175, and 639W is logged.
  const Case cases[] = {
      {175.0f, -63.0f, 175.0f, false}, // IUPAC naming
      {65.0f, -175.0f, 65.0f, false},
      {-63.0f, 175.0f, 175.0f, true}, // CD1 and CD2 swapped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cd1);
    leucine(c.cd1, c.cd2);
    LogCapture log;
    ASSERT_EQ(all_angles(), 0);
    EXPECT_NEAR(angles(1, 6), c.chi2, 0.01f);
    EXPECT_EQ(log.contains("errdih__639W>"), c.warned) << log.text();
  }
}

TEST_F(Dihedrals, FoldingAndStatusCodes)
{
  std::array<float, 2> chi2 = {trv::algebra_routines::radians(-30.0f), trv::algebra_routines::radians(-30.0f)};
  const std::array<int, 2> residue_types = {asp, lys};
  // Angles are passed in radians to dihunqn, and 6 selects chi2. Aspartate's -30 is moved by 180
  // to 150, and lysine's value is left unchanged.
  dr::dihunqn(chi2, residue_types, 6, *libs);
  EXPECT_NEAR(trv::algebra_routines::degrees(chi2[0]), 150.0f, 1e-4f);
  EXPECT_NEAR(trv::algebra_routines::degrees(chi2[1]), -30.0f, 1e-4f);

  // Each of these incoming status values is reset to 0 without raising an error.
  for (const int s : {0, 1, 6, 7, 8}) {
    int status = s;
    dr::errdih(status, 1, residue_types, 2, 5, *libs);
    EXPECT_EQ(status, 0) << s;
  }
  int status = 5;
  // The error state is cleared so that current_error reflects only this call.
  trv_error_clear();
  dr::errdih(status, 1, residue_types, 2, 5, *libs);
  EXPECT_EQ(status, 1);
  // rfind with position 0 tests that the message starts with the code.
  EXPECT_EQ(trv::test::current_error().message.rfind("errdih__235E>", 0), 0u);
}

TEST_F(Dihedrals, RealStructureAgreesWithAnIndependentProgram)
{
  // Residues 1-6 of ubiquitin (PDB 1UBQ, 1.8 A) and their angles by gemmi
  // (tools/dihedral_reference.py).
  struct Residue {
    const char* name;
    std::vector<AtomSpec> atoms;
  };
  const std::vector<Residue> residues = {
      {"MET", {{"N", {27.340f, 24.430f, 2.614f}}, {"CA", {26.266f, 25.413f, 2.842f}}, {"C", {26.913f, 26.639f, 3.531f}}, {"O", {27.886f, 26.463f, 4.263f}}, {"CB", {25.112f, 24.880f, 3.649f}}, {"CG", {25.353f, 24.860f, 5.134f}}, {"SD", {23.930f, 23.959f, 5.904f}}, {"CE", {24.447f, 23.984f, 7.620f}}}},
      {"GLN", {{"N", {26.335f, 27.770f, 3.258f}}, {"CA", {26.850f, 29.021f, 3.898f}}, {"C", {26.100f, 29.253f, 5.202f}}, {"O", {24.865f, 29.024f, 5.330f}}, {"CB", {26.733f, 30.148f, 2.905f}}, {"CG", {26.882f, 31.546f, 3.409f}}, {"CD", {26.786f, 32.562f, 2.270f}}, {"OE1", {27.783f, 33.160f, 1.870f}}, {"NE2", {25.562f, 32.733f, 1.806f}}}},
      {"ILE", {{"N", {26.849f, 29.656f, 6.217f}}, {"CA", {26.235f, 30.058f, 7.497f}}, {"C", {26.882f, 31.428f, 7.862f}}, {"O", {27.906f, 31.711f, 7.264f}}, {"CB", {26.344f, 29.050f, 8.645f}}, {"CG1", {27.810f, 28.748f, 8.999f}}, {"CG2", {25.491f, 27.771f, 8.287f}}, {"CD1", {27.967f, 28.087f, 10.417f}}}},
      {"PHE", {{"N", {26.214f, 32.097f, 8.771f}}, {"CA", {26.772f, 33.436f, 9.197f}}, {"C", {27.151f, 33.362f, 10.650f}}, {"O", {26.350f, 32.778f, 11.395f}}, {"CB", {25.695f, 34.498f, 8.946f}}, {"CG", {25.288f, 34.609f, 7.499f}}, {"CD1", {24.147f, 33.966f, 7.038f}}, {"CD2", {26.136f, 35.346f, 6.640f}}, {"CE1", {23.812f, 34.031f, 5.677f}}, {"CE2", {25.810f, 35.392f, 5.267f}}, {"CZ", {24.620f, 34.778f, 4.853f}}}},
      {"VAL", {{"N", {28.260f, 33.943f, 11.096f}}, {"CA", {28.605f, 33.965f, 12.503f}}, {"C", {28.638f, 35.461f, 12.900f}}, {"O", {29.522f, 36.103f, 12.320f}}, {"CB", {29.963f, 33.317f, 12.814f}}, {"CG1", {30.211f, 33.394f, 14.304f}}, {"CG2", {29.957f, 31.838f, 12.352f}}}},
      {"LYS", {{"N", {27.751f, 35.867f, 13.740f}}, {"CA", {27.691f, 37.315f, 14.143f}}, {"C", {28.469f, 37.475f, 15.420f}}, {"O", {28.213f, 36.753f, 16.411f}}, {"CB", {26.219f, 37.684f, 14.307f}}, {"CG", {25.884f, 39.139f, 14.615f}}, {"CD", {24.348f, 39.296f, 14.642f}}, {"CE", {23.865f, 40.723f, 14.749f}}, {"NZ", {22.375f, 40.720f, 14.907f}}}},
  };
  // phi, psi, omega, chi1.
  const float reference[6][4] = {
      {-999.000f, 149.629f, 178.307f, 80.365f},   {-91.020f, 138.264f, 173.359f, 165.960f},
      {-131.099f, 163.047f, 179.569f, 60.265f},   {-115.991f, 140.226f, 175.794f, -60.672f},
      {-118.030f, 114.224f, -178.116f, -179.785f}, {-95.226f, -999.000f, -999.000f, -175.561f},
  };
  ChainAtoms chain{"A", {}};
  // istr2int turns the three-letter name into a residue type using the loaded library.
  for (const auto& r : residues) chain.residues.push_back({trv::atom_residue_routines::istr2int(r.name, *libs), r.atoms});
  build({chain});
  ASSERT_EQ(all_angles(), 0);
  for (int i = 1; i <= 6; ++i)
    for (int k = 0; k < 4; ++k) {
      const float want = reference[i - 1][k];
      if (want == -999.0f)
        EXPECT_EQ(angles(i, k + 2), -999.0f) << i << " " << k;
      else
        EXPECT_NEAR(trv::algebra_routines::diffdeg(angles(i, k + 2), want), 0.0f, 0.05f) << i << " " << k;
    }
}

// ---- Atom table -------------------------------------------------------------------------

TEST_F(Dihedrals, AtomTable)
{
  // The atoms are numbered as alanine 1 to 4 (N, CA, C, CB), glycine 5 to 7 (N, CA, C), then chain
  // B from 8. idihres(k, type, residue) holds the index of the k-th atom.
  build({{"A", trv::test::build_backbone({ala, gly}, -60.0f, -45.0f, 180.0f)},
         {"B", trv::test::build_backbone({ala}, -60.0f, -45.0f, 180.0f, {20.0f, 0.0f, 0.0f})}});
  ASSERT_EQ(trv::flag_of([&] { dr::inddihs(*mdl, *libs); }), 0);
  // phi of residue 2: C of residue 1, N CA C of residue 2 (atoms 5..7).
  EXPECT_EQ(mdl->idihres(1, 2, 2), 3);
  EXPECT_EQ(mdl->idihres(2, 2, 2), 5);
  EXPECT_EQ(mdl->idihres(4, 2, 2), 7);
  // When a dihedral cannot be formed, entry 1 holds -999 as the marker. The cases further down
  // show the entries of atoms that were not found set to 0.
  EXPECT_EQ(mdl->idihres(1, 2, 1), -999);  // no previous residue
  // Unlike diheds, inddihs does not pair atoms across a chain boundary.
  EXPECT_EQ(mdl->idihres(1, 3, 2), -999);  // +N in the other chain
  EXPECT_EQ(mdl->idihres(1, 2, 3), -999);  // -C in the other chain
  EXPECT_EQ(mdl->idihres(1, 5, 1), -999);  // alanine has no chi1

  // A disulfide pair of the model's list.
  ResidueSpec i = trv::test::build_backbone({cys}, -120.0f, 130.0f, 180.0f)[0];
  i.atoms.push_back({"SG", place_atom(i.atoms[0].xyz, i.atoms[1].xyz, i.atoms[3].xyz, 1.81f, 114.0f, -65.0f)});
  // The cysteines are 5 atoms each (N, CA, C, CB, SG), so j's atoms are 6 to 10. j is shifted 6
  // along x.
  ResidueSpec j = trv::test::build_backbone({cys}, -120.0f, 130.0f, 180.0f, {6.0f, 0.0f, 0.0f})[0];
  j.atoms.push_back({"SG", place_atom(j.atoms[0].xyz, j.atoms[1].xyz, j.atoms[3].xyz, 1.81f, 114.0f, -65.0f)});
  build({{"A", {i, j}}});
  // The pair comes from the model's iss list, not from the geometry. After this, residue 1's chi2
  // runs CA(2)-CB(4)-SG(5)-SG'(10), and type 7 is CB-SG-SG'-CB'.
  mdl->nss = 1;
  mdl->iss(1, 1) = 1;
  mdl->iss(2, 1) = 2;
  ASSERT_EQ(trv::flag_of([&] { dr::inddihs(*mdl, *libs); }), 0);
  const std::array<int, 4> chi2_i = {2, 4, 5, 10}, bridge = {4, 5, 10, 9}, chi2_j = {7, 9, 10, 5};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(mdl->idihres(k, 6, 1), chi2_i[k - 1]);
    EXPECT_EQ(mdl->idihres(k, 7, 1), bridge[k - 1]);
    EXPECT_EQ(mdl->idihres(k, 6, 2), chi2_j[k - 1]);
  }

  // A specification the lookup refuses ends the call with its flag.
  libs->dihlib(1, 1, cys) = " CA";
  trv_error_clear();
  // The flag is 1, so this call fails.
  EXPECT_EQ(trv::flag_of([&] { dr::inddihs(*mdl, *libs); }), 1);

  // Atom names are matched as whole words, and a library text changed
  // after the library was read is the one followed.
  build({{"A", trv::test::build_backbone({ala, ala}, -60.0f, -45.0f, 180.0f)}});
  struct Case {
    const char* ca_name;    // name of atom 2, the CA of residue 1
    const char* psi_last;   // the fourth atom of psi (type 3) of alanine
    std::array<int, 4> psi;  // idihres(1..4, 3, 1)
  };
  const Case cases[] = {{"CA", "+N", {1, 2, 3, 5}},  {"X CA", "+N", {1, 2, 3, 5}}, {" CA", "+N", {1, 2, 3, 5}},
                        {"CAX", "+N", {-999, 0, 3, 5}}, {"CA", "CB", {1, 2, 3, 4}},    {"CA", "+CA", {1, 2, 3, 6}},
                        {"CA", "#N", {-999, 2, 3, 0}}};
  for (const Case& c : cases) {
    mdl->cd.atmnam(2) = c.ca_name;
    libs->dihlib(4, 3, ala) = c.psi_last;
    ASSERT_EQ(trv::flag_of([&] { dr::inddihs(*mdl, *libs); }), 0);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(mdl->idihres(k, 3, 1), c.psi[k - 1]) << c.ca_name << ' ' << c.psi_last << ' ' << k;
  }
}

// The dihedral table's parsed atoms find what the general atom search finds,
// for atom names built of random words and blanks.
TEST_F(Dihedrals, ParsedAtomsAgreeWithTheGeneralSearch)
{
  build({{"A", trv::test::build_backbone({ala, lys, leu, lys}, -60.0f, -45.0f, 180.0f)}});
  // A fixed seed makes every round the same on each run.
  std::mt19937 rng(4242);
  const std::string_view pieces[] = {"CA", "N", "C", "O", "CB", "CG", "CD", "NZ", " ", "X"};
  const auto table = [&] {
    const auto idihres = mdl->idihres.elements();
    return std::vector<int>(idihres.begin(), idihres.end());
  };
  for (int round = 0; round < 300; ++round) {
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      std::string name;
      while (name.size() < 4 && rng() % 4 != 0) name += pieces[rng() % std::size(pieces)];
      mdl->cd.atmnam(a) = name;
    }
    ASSERT_EQ(trv::flag_of([&] { dr::inddihs(*mdl, *libs); }), 0);
    const std::vector<int> parsed = table();
    // With the lookup taken out, the same call takes the general search path. Restoring it keeps
    // the lookup for later rounds.
    trv::residue_lookup* lookup = std::exchange(libs->lookup, nullptr);
    ASSERT_EQ(trv::flag_of([&] { dr::inddihs(*mdl, *libs); }), 0);
    libs->lookup = lookup;
    EXPECT_EQ(parsed, table()) << round;
  }
}

// ---- Classes ----------------------------------------------------------------------------

TEST_F(Dihedrals, LibraryClasses)
{
  const int count = libs->mxdihopt;
  // Phi (type 2) of alanine gets one class, with bounds 2.6 and 3.7.
  libs->ndihopt(2, ala) = 1;
  libs->dihcls(1, 1, 2, ala) = 2.6f;
  libs->dihcls(2, 1, 2, ala) = 3.7f;
  // -175 falls in class 1.
  EXPECT_EQ(dr::idihcls(-175.0f, ala, 2, *libs, count), 1);
  // 0, an undefined angle and residue type 0 all return count + 1, meaning no class.
  EXPECT_EQ(dr::idihcls(0.0f, ala, 2, *libs, count), count + 1);
  EXPECT_EQ(dr::idihcls(-999.0f, ala, 2, *libs, count), count + 1);
  EXPECT_EQ(dr::idihcls(-175.0f, 0, 2, *libs, count), count + 1);

  // Lysine chi1 and chi2 of the shipped library: g+ 1, t 2, g- 3; a bin
  // beyond 4 is capped.
  const std::array<float, 3> chi1 = {60.0f, 180.0f, -60.0f}, chi2 = {180.0f, -60.0f, 10.0f};
  const std::array<int, 3> lysines = {lys, lys, lys};
  std::array<int, 3> bins{}, classes{};
  dr::dihclsn(chi1, lysines, 5, *libs, 5, classes);
  EXPECT_EQ(classes, (std::array<int, 3>{1, 2, 3}));
  dr::sc12dihbin(chi1, chi2, lysines, 5, 6, *libs, 5, bins);
  // Each bin is the chi1 class plus 4 × (chi2 class − 1). For example, t and g- give 2 + 4 × 2 =
  // 10, and chi2 at 10 degrees lands in class 1, so that bin is 3.
  EXPECT_EQ(bins, (std::array<int, 3>{1 + 4, 2 + 8, 3 + 0}));
  const std::array<float, 1> nowhere = {-999.0f};
  std::array<int, 1> capped{};
  dr::sc12dihbin(nowhere, nowhere, std::array<int, 1>{lys}, 5, 6, *libs, 5, capped);
  // Undefined angles give classes above 4, which are capped at 4, so the bin is 4 + 4 × 3 = 16.
  EXPECT_EQ(capped[0], 4 + 4 * 3);
}

TEST(MainChainClasses, FourStatesAndGrids)
{
  // A positive phi gives state 4 for any secondary-structure letter. A negative phi gives 1 for H,
  // 2 for E or blank, and 3 for T. An undefined phi with G gives 1.
  EXPECT_EQ(dr::iclsmcbin(60.0f, 'H'), 4);
  EXPECT_EQ(dr::iclsmcbin(60.0f, 'E'), 4);
  EXPECT_EQ(dr::iclsmcbin(-60.0f, 'H'), 1);
  EXPECT_EQ(dr::iclsmcbin(-60.0f, 'E'), 2);
  EXPECT_EQ(dr::iclsmcbin(-60.0f, ' '), 2);
  EXPECT_EQ(dr::iclsmcbin(-60.0f, 'T'), 3);
  EXPECT_EQ(dr::iclsmcbin(-999.0f, 'G'), 1);

  static dr::class_grid grid;
  for (int row = 1; row <= 36; ++row)
    for (int col = 1; col <= 36; ++col) grid[row - 1][col - 1] = 100 * row + col;
  // Both sign patterns land in the centre cell, row 19 and column 19.
  EXPECT_EQ(dr::iwclsmcbin(-5.0f, 5.0f, grid, 5), 1919);
  EXPECT_EQ(dr::iwclsmcbin(5.0f, -5.0f, grid, 5), 1919);
  // Columns follow phi, from 1 at -180 to 36 at 180. Rows run the other way with psi, with row 1
  // at +180 and row 36 at -180.
  EXPECT_EQ(dr::iwclsmcbin(-180.0f, 0.0f, grid, 5) % 100, 1);
  EXPECT_EQ(dr::iwclsmcbin(-179.9f, 0.0f, grid, 5) % 100, 2);
  EXPECT_EQ(dr::iwclsmcbin(180.0f, 0.0f, grid, 5) % 100, 36);
  EXPECT_EQ(dr::iwclsmcbin(0.0f, 180.0f, grid, 5) / 100, 1);
  EXPECT_EQ(dr::iwclsmcbin(0.0f, -180.0f, grid, 5) / 100, 36);
  // An undefined phi returns 6, which is not of the grid's 100 × row + column form.
  EXPECT_EQ(dr::iwclsmcbin(-999.0f, 0.0f, grid, 5), 6);
}

// ---- Report -------------------------------------------------------------------------------

TEST(DihedralReport, LinesAsWritten)
{
  trv::test::load_messages();
  trv::Array<float, 2> angles;
  trv::memory_array::alloc2real(angles, 1, 2, 1, 9, false, "test", "angles");
  for (int i = 1; i <= 2; ++i)
    for (int d = 1; d <= 9; ++d) angles(i, d) = d == 1 && i == 1 ? -999.0f : 10.0f * d + i + 0.25f;
  const std::vector<dr::residue_label> labels = {{1, "A", "ALA", "A"}, {12, "G", "GLY", "AB  "}};
  trv::test::TempDir dir;
  const std::string file = (dir / "dih.txt").string();
  ASSERT_EQ(trv::flag_of([&] { dr::wrdih(file, angles, labels, 9); }), 0);
  // Values are written with one decimal, so 21.25 appears as 21.2 and -999 as -999.0. The header
  // gives the residue count.
  EXPECT_EQ(trv::test::read_file(file),
            "TOTAL RES:    2\n"
            "   #   RES     ALPHA    PHI    PSI  OMEGA  CHI_1  CHI_2  CHI_3  CHI_4  CHI_5\n"
            "    1A   ALA A -999.0   21.2   31.2   41.2   51.2   61.2   71.2   81.2   91.2\n"
            "   12G   GLY AB   12.2   22.2   32.2   42.2   52.2   62.2   72.2   82.2   92.2\n");
}

}  // namespace
