// The GBSA solvation term: Born radii of isolated atoms and lone ions, the
// pair window of the Still energy, partners outside the atom list, the
// gradient at fixed Born radii against central differences, the rebuild
// rule of the neighbour list, the refused atom types and radii, and the
// parameters read from the shipped solvation library and refused variants.
#include "energy/e_gbsa_module.hpp"
#include "energy/gbsa_term.hpp"

#include "objects/memory_energy_data.hpp"
#include "support/energy_term_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"
#include "runtime/failure.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace eg = trv::e_gbsa_module;

// Each test shares one model, energy data block, neighbour list and per-type radius and nonpolar
// tables. The helpers rebuild the model in place, so a test sets charges and pairs only after
// calling atoms.
class Gbsa : public ::testing::Test {
protected:
  // Messages are loaded before every test so that LogCapture can count failures by message number.
  void SetUp() override { trv::test::load_messages(); }

  // Atoms at the given x positions (y = z = 0), of type 1 and charge 0.
  void atoms(const std::vector<float>& xs)
  {
    // Rebuilds the model with one atom per x position and replaces any earlier atoms. Calling
    // atoms again therefore resets coordinates, types and charges.
    trv::test::build_model(*mdl, {{"A", 1, static_cast<int>(xs.size()), 1, 1}});
    for (int a = 1; a <= static_cast<int>(xs.size()); ++a) {
      // Atom numbers start at 1 while xs starts at 0, hence the a - 1.
      mdl->cd.x(a) = xs[static_cast<std::size_t>(a - 1)];
      mdl->cd.y(a) = mdl->cd.z(a) = 0.0f;
      // Type t reads radius[t - 1] and nonpolar[t - 1], as the peptide test shows by giving atom a
      // type a with row a's radius. Type 1 therefore takes the first entry of each table.
      mdl->iatttyp(a) = 1;
      mdl->charge(a) = 0.0f;
    }
  }

  void pairs(const std::vector<std::pair<int, int>>& list) { trv::test::set_pair_list(*mdl, list); }

  // Returns the GBSA energy of the listed atoms with a neighbour cutoff of 8. The gradient is
  // requested only when grad is non-null. It comes back as three blocks of n floats (all x, then
  // all y, then all z), so component axis of list entry k sits at grad[axis * n + k].
  float energy(const std::vector<int>& list, int& status, std::vector<float>* grad = nullptr)
  {
    const std::size_t n = list.size();
    std::vector<float> g(3 * n, 0.0f);
    const eg::atoms_xyz xyz{mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data()};
    // The type and charge spans are trimmed to the model's atom count.
    const auto natm = static_cast<std::size_t>(mdl->cd.natm);
    // The call may rebuild nbl, so the same list object carries over between calls within a test.
    const float e = eg::e_gbsa(grad != nullptr, xyz, g.data(), g.data() + n, g.data() + 2 * n, mdl->cd.natm,
                               mdl->iatttyp.elements().first(natm), list, mdl->charge.elements().first(natm), ed,
                               radius, nonpolar, 8.0f, *mdl, nbl, status);
    if (grad != nullptr) *grad = g;
    return e;
  }

  trv::test::Model mdl;
  trv::energy_data ed;
  trv::gbsa_neighbors nbl;
  // Type 1 has radius 1.5 and a nonzero nonpolar factor; type 2 has radius 2.0 and none. The
  // failure test zeroes the type 2 radius.
  std::vector<float> radius{1.5f, 2.0f}, nonpolar{0.0072f, 0.0f};
};

TEST_F(Gbsa, LoneIonHasSelfAndNonPolarEnergyOfItsClampedScaledRadius)
{
  struct Case {
    float r, p, q;
  };
  for (const Case c : {Case{1.5f, 0.0072f, 1.0f}, Case{2.0f, 0.0054f, -0.5f}, Case{0.5f, 0.016f, 2.0f},
                       Case{60.0f, 0.0f, 1.0f}}) {
    SCOPED_TRACE(c.r);
    atoms({0.0f});
    radius = {c.r};
    nonpolar = {c.p};
    mdl->charge(1) = c.q;
    // The scaled radius is clamped into [1, 50] to give the Born radius; the nonpolar part carries
    // a factor of (rho / born)^6. For r = 0.5, rho = 0.56 is clamped to 1, giving a factor of
    // 0.56^6 ≈ 0.0308. For r = 1.5, rho = 1.68 is left as it is, giving a factor of 1. For r = 60,
    // rho = 67.2 is clamped to 50, and the nonpolar part is zero because p = 0.
    const float rho = 1.12f * c.r;
    const float born = std::clamp(rho, 1.0f, 50.0f);
    const double expected = c.p * 12.56637 * std::pow(rho + 0.5, 2) * std::pow(rho / born, 6) -
                            80.89306 * c.q * c.q / born;
    // Starting at -1 checks that a successful call writes 0 itself.
    int status = -1;
    EXPECT_NEAR(energy({1}, status), expected, 1e-5 * std::fabs(expected) + 1e-6);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(Gbsa, PairsOutsideTheWindowAddOnlyNonPolarAndSelfEnergy)
{
  // The upper edge of the pair window comes from coulomb_switch[0]. The cases place the lower edge
  // between 2.6 and 2.65, and the upper edge between 6.0 and 6.1.
  ed.coulomb_switch[0] = 6.0f;
  struct Case {
    float d;
    bool paired;
  };
  for (const Case c : {Case{2.6f, false}, Case{2.65f, true}, Case{6.0f, true}, Case{6.1f, false}}) {
    SCOPED_TRACE(c.d);
    // The third atom lies 30 away, beyond the neighbour cutoff, so it never takes part in a pair.
    atoms({0.0f, c.d, 30.0f});
    mdl->charge(1) = 0.5f;
    mdl->charge(2) = -1.0f;
    pairs({{1, 2}});
    // The neighbour list is cleared so it is built for the new geometry; moving atoms alone does
    // not rebuild it (see the rebuild test).
    nbl = {};
    int status = 0;
    const float with_pair = energy({1, 2}, status);
    pairs({});
    nbl = {};
    const float without = energy({1, 2}, status);
    // Removing the pair changes the energy only where the pair lies inside the window.
    EXPECT_EQ(with_pair != without, c.paired);
  }
  // Zero charges: the non-polar energy only.
  atoms({0.0f, 3.0f});
  pairs({{1, 2}});
  nbl = {};
  int status = 0;
  const float e = energy({1, 2}, status);
  // This rebuilds the Born radii the term computes itself (start at 1, rho = 1.12 * 1.5 for type
  // 1). With all charges zero, the nonpolar part alone must equal the total.
  std::vector<float> born(2, 1.0f), rho{1.12f * 1.5f, 1.12f * 1.5f};
  const eg::atoms_xyz xyz{mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data()};
  eg::calculate_born_radii(nbl, xyz, std::vector<int>{1, 2}, rho, born);
  EXPECT_FLOAT_EQ(e, eg::nonpolar_solvation(std::vector<int>{1, 2}, rho, born, std::vector<float>(2, 0.0072f)));
}

TEST_F(Gbsa, PartnerOutsideTheListUsesBornRadiusOne)
{
  ed.coulomb_switch[0] = 10.0f;
  atoms({0.0f, 4.0f});
  mdl->charge(1) = 1.0f;
  mdl->charge(2) = 1.0f;
  pairs({{1, 2}});
  int status = 0;
  // Only atom 1 is listed, yet the pair (1, 2) still contributes.
  const float e = energy({1}, status);
  std::vector<float> born(2, 1.0f), rho{1.68f, 1.68f};
  const eg::atoms_xyz xyz{mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data()};
  eg::calculate_born_radii(nbl, xyz, std::vector<int>{1}, rho, born);
  // calculate_born_radii writes only listed atoms, so the unlisted partner keeps its starting
  // radius of 1.
  EXPECT_EQ(born[1], 1.0f);
  // The distance is 4, so r2 = 16. The Born product is born[0] times the partner's 1.
  const float r2 = 16.0f, rr = born[0] * 1.0f, f = std::sqrt(r2 + rr * std::exp(-r2 / (4.0f * rr)));
  const float expected = eg::nonpolar_solvation(std::vector<int>{1}, rho, born, std::vector<float>(2, 0.0072f)) +
                         eg::get_self_energy(std::vector<int>{1}, std::vector<float>{1.0f, 1.0f}, born) +
                         166.02692f / 4.0f - 161.78612f / f;
  EXPECT_NEAR(e, expected, 1e-5f * std::fabs(expected));
}

// The analytic gradient of the full term is compared with central differences of stillgb alone,
// with the Born radii frozen at the starting geometry.
TEST_F(Gbsa, GradientMatchesFiniteDifferencesOfThePairEnergyAtFixedBornRadii)
{
  ed.coulomb_switch[0] = 12.0f;
  atoms({0.0f, 3.1f, 5.0f, 20.0f});
  mdl->cd.y(2) = 1.2f;
  mdl->cd.z(3) = -2.2f;
  mdl->charge(1) = 0.7f;
  mdl->charge(2) = -0.4f;
  mdl->charge(3) = 0.3f;  // atom 4 uncharged and far: zero gradient
  pairs({{1, 2}, {1, 3}, {2, 3}, {3, 4}});
  const std::vector<int> list{1, 2, 3, 4};
  std::vector<float> grad;
  int status = 0;
  energy(list, status, &grad);
  ASSERT_EQ(status, 0);
  // rho = 1.68 is 1.12 times the type 1 radius of 1.5.
  std::vector<float> born(4, 1.0f), rho(4, 1.68f);
  const eg::atoms_xyz xyz{mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data()};
  eg::calculate_born_radii(nbl, xyz, list, rho, born);
  const auto q = mdl->charge.elements().first(4);
  // The tolerances allow for float rounding in a central difference with step 0.01.
  const float h = 1e-2f;
  for (int a = 1; a <= 4; ++a) {
    for (int axis = 0; axis < 3; ++axis) {
      // The reference aliases the model coordinate, which xyz already points at, so stillgb sees
      // the shift; the coordinate is restored before the next axis.
      float& coord = axis == 0 ? mdl->cd.x(a) : axis == 1 ? mdl->cd.y(a) : mdl->cd.z(a);
      const float saved = coord;
      coord = saved + h;
      const float up = eg::stillgb(*mdl, xyz, q, born, 12.0f, nullptr, nullptr, nullptr);
      coord = saved - h;
      const float down = eg::stillgb(*mdl, xyz, q, born, 12.0f, nullptr, nullptr, nullptr);
      coord = saved;
      const float numeric = (up - down) / (2.0f * h);
      // Index axis * 4 + a - 1 follows the x, y, z block layout of the energy helper for four
      // listed atoms.
      const float analytic = grad[static_cast<std::size_t>(axis * 4 + a - 1)];
      EXPECT_NEAR(analytic, numeric, 2e-3f + 2e-3f * std::fabs(numeric)) << "atom " << a << " axis " << axis;
    }
  }
  // Atom 4 is about 15 from atom 3, beyond the pair cutoff of 12.
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(grad[static_cast<std::size_t>(axis * 4 + 3)], 0.0f);
}

TEST_F(Gbsa, NeighbourListIsRebuiltOnANewAtomCountOrADuePairUpdateOnly)
{
  atoms({0.0f, 3.0f, 20.0f});
  int status = 0;
  energy({1, 2, 3}, status);
  // The first call builds the list. Atom 1 has one contact: atom 2 at distance 3 is within the
  // cutoff of 8, while atom 3 at 20 is not.
  EXPECT_EQ(nbl.natm, 3);
  EXPECT_EQ(nbl.capacity, 500);
  EXPECT_EQ(nbl.ncontact(1), 1);
  mdl->cd.x(3) = 4.0f;  // moved, but the list stays
  energy({1, 2, 3}, status);
  EXPECT_EQ(nbl.ncontact(3), 0);
  ed.dynamic_pairs = true;
  ed.update_dynamic = 0.1f;
  // A shift of 0.5 exceeds the update threshold of 0.1, so the rebuilt list sees atom 3 at x = 4
  // within 8 of both other atoms.
  ed.shift_since_update = 0.5f;  // the pair list is due: the neighbour list too
  energy({1, 2, 3}, status);
  EXPECT_EQ(nbl.ncontact(3), 2);
  // The shift is reset so that the next rebuild comes from the new atom count alone.
  ed.shift_since_update = 0.0f;
  atoms({0.0f, 3.0f});
  energy({1, 2}, status);
  EXPECT_EQ(nbl.natm, 2);
  EXPECT_EQ(nbl.ncontact(1), 1);
}

TEST_F(Gbsa, AtomWithoutTypeOrRadiusFailsWithStatusOneAndNoEnergy)
{
  trv::test::LogCapture log;
  atoms({0.0f, 3.0f});
  // Atom 2 is outside the list {1}, yet its missing type still makes the evaluation fail.
  mdl->iatttyp(2) = 0;
  int status = 0;
  EXPECT_EQ(energy({1}, status), 0.0f);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(log.count_message(203), 1);
  mdl->iatttyp(2) = 2;
  // A zero radius for type 2 is refused under a different message number.
  radius[1] = 0.0f;
  EXPECT_EQ(energy({1}, status), 0.0f);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(log.count_message(234), 1);
}

// tests/data/gbsa/peptide10.txt: a ten-residue helical backbone; every atom
// listed, every pair in the pair list, neighbour cutoff 8, pair cutoff 7.5.
// Reference values: tools/verify/gbsa_reference.py, an independent NumPy
// implementation in double precision (run 2026-12-13).
TEST_F(Gbsa, PeptideEnergiesAgreeWithTheDoublePrecisionReference)
{
  std::ifstream in(std::string(TRV_TEST_DATA_DIR) + "/gbsa/peptide10.txt");
  std::vector<std::array<float, 6>> rows;
  for (std::string line; std::getline(in, line);) {
    // Blank lines and lines starting with '#' are skipped. Each row is a name followed by x, y, z,
    // radius, charge and the nonpolar factor.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::array<float, 6> r{};
    fields >> name >> r[0] >> r[1] >> r[2] >> r[3] >> r[4] >> r[5];
    rows.push_back(r);
  }
  ASSERT_EQ(rows.size(), 40u);
  trv::test::build_model(*mdl, {{"A", 1, 40, 1, 1}});
  radius.clear();
  nonpolar.clear();
  std::vector<std::pair<int, int>> all;
  for (int a = 1; a <= 40; ++a) {
    const auto& r = rows[static_cast<std::size_t>(a - 1)];
    mdl->cd.x(a) = r[0], mdl->cd.y(a) = r[1], mdl->cd.z(a) = r[2];
    // Every atom gets its own type, so row a's radius and nonpolar factor apply to atom a alone.
    mdl->iatttyp(a) = a;
    radius.push_back(r[3]);
    mdl->charge(a) = r[4];
    nonpolar.push_back(r[5]);
    for (int b = a + 1; b <= 40; ++b) all.emplace_back(a, b);
  }
  pairs(all);
  ed.coulomb_switch[0] = 7.5f;
  std::vector<int> list(40);
  for (int a = 1; a <= 40; ++a) list[static_cast<std::size_t>(a - 1)] = a;
  int status = 0;
  const float total = energy(list, status);
  ASSERT_EQ(status, 0);
  std::vector<float> rho(40), born(40, 1.0f);
  for (std::size_t k = 0; k < 40; ++k) rho[k] = 1.12f * radius[k];
  const eg::atoms_xyz xyz{mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data()};
  eg::calculate_born_radii(nbl, xyz, list, rho, born);
  const auto q = mdl->charge.elements().first(40);
  const auto relative = [](double value, double reference) {
    return std::fabs(value - reference) / std::fabs(reference);
  };
  // The three parts are checked one by one and sum to the total: 4.422751 - 255.079705 + 52.334878
  // = -198.322076.
  EXPECT_LT(relative(eg::nonpolar_solvation(list, rho, born, nonpolar), 4.422751034), 1e-5);
  EXPECT_LT(relative(eg::get_self_energy(list, q, born), -255.0797045), 1e-5);
  EXPECT_LT(relative(eg::stillgb(*mdl, xyz, q, born, 7.5f, nullptr, nullptr, nullptr), 52.33487801), 1e-5);
  EXPECT_LT(relative(total, -198.3220755), 1e-5);
}

class GbsaLibrary : public ::testing::Test {
protected:
  void SetUp() override { trv::test::load_messages(); }
  std::string shipped() const { return std::string(TRV_SOURCE_DIR) + "/trvlib/solvation.lib"; }
  std::string shipped_text() const
  {
    std::ifstream in(shipped());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  trv::test::TopologyLibraries libs;
  trv::test::TempDir dir;
};

TEST_F(GbsaLibrary, ShippedLibraryMatchesTheRadiiLibraryWithPositiveRadii)
{
  std::vector<float> radius, nonpolar;
  for (int column = 1; column <= 3; ++column) {
    // flag_of gives 0 when the read succeeds. Every column must yield one radius per atom type of
    // the topology libraries.
    EXPECT_EQ(trv::flag_of([&] { trv::gbsa_term::trv_gbsa_read_library(shipped(), radius, nonpolar, column, *libs); }),
              0);
    ASSERT_EQ(static_cast<int>(radius.size()), libs->natmtyp);
    for (float r : radius) EXPECT_GT(r, 0.0f);
  }
}

TEST_F(GbsaLibrary, RefusedLibrariesLeaveTheArraysAndMakeTheEvaluationFail)
{
  std::string text = shipped_text();
  // Cutting the text at the last "UNDF" drops that entry and everything after it.
  const std::string dropped = text.substr(0, text.rfind("UNDF"));
  std::string renamed = text;
  renamed.replace(renamed.find("\nHC "), 4, "\nHX ");
  const std::string extra = text + "XTRA 1.0 0 0 0\n";
  struct Case {
    std::string name, content;
    int column, message;
  };
  const std::vector<Case> cases{{"column", text, 4, 229},
                                {"count", dropped, 1, 628},
                                {"name", renamed, 1, 630},
                                {"extra", extra, 1, 223}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trv::test::LogCapture log;
    const auto path = dir.write(c.name + ".lib", c.content);
    // The arrays are preset to 7 to show that a refused library leaves them unchanged.
    std::vector<float> radius{7.0f}, nonpolar{7.0f};
    EXPECT_EQ(trv::flag_of([&] {
                trv::gbsa_term::trv_gbsa_read_library(path.string(), radius, nonpolar, c.column, *libs);
              }),
              1);
    EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_EQ(radius, std::vector<float>{7.0f});

    trv::energy_data ed;
    trv::test::Model mdl;
    // The last argument becomes the term's cutoff, as the next test shows with 6.0.
    trv::gbsa_term::trv_gbsa_create(ed.user_terms, 0, 1, path.string(), c.column, 8.0f);
    float e = 0.0f;
    const int list[1] = {1};
    EXPECT_EQ(ed.user_terms->eval(ed.user_terms->data, mdl.get(), 0, list, 0, &e, nullptr, nullptr, nullptr, nullptr,
                                  &ed, libs.get()),
              1);
    auto* data = static_cast<trv::gbsa_term::gbsa_data*>(ed.user_terms->data);
    // libs stays null after a failed read, so the next evaluation reads the file again.
    EXPECT_EQ(data->libs, nullptr);  // tried again at the next evaluation
    trv::user_terms_free_(ed.user_terms);
  }
}

TEST_F(GbsaLibrary, TermsKeepTheirOwnDataAndReadAgainForOtherLibraries)
{
  trv::energy_data ed;
  trv::test::Model mdl;
  trv::test::build_model(*mdl, {{"A", 1, 2, 1, 1}});
  mdl->cd.x(2) = 3.0f;
  mdl->iatttyp(1) = mdl->iatttyp(2) = 13;
  trv::gbsa_term::trv_gbsa_create(ed.user_terms, 0, 1, shipped(), 1, 8.0f);
  // A second create appends the term at user_terms->next.
  trv::gbsa_term::trv_gbsa_create(ed.user_terms, 1, 1, shipped(), 3, 6.0f);
  auto* first = static_cast<trv::gbsa_term::gbsa_data*>(ed.user_terms->data);
  auto* second = static_cast<trv::gbsa_term::gbsa_data*>(ed.user_terms->next->data);
  EXPECT_NE(first->nbl, second->nbl);
  EXPECT_EQ(ed.user_terms->next->cutoff, 6.0f);
  const int list[2] = {1, 2};
  float e = 0.0f;
  for (trv::energy_term* t = ed.user_terms; t != nullptr; t = t->next)
    EXPECT_EQ(t->eval(t->data, mdl.get(), 0, list, 2, &e, nullptr, nullptr, nullptr, nullptr, &ed, libs.get()), 0);
  EXPECT_EQ(first->libs, libs.get());
  // The same file read in columns 1 and 3 gives type 13 different nonpolar factors, so each term
  // holds its own arrays.
  EXPECT_NE(first->nonpolar[12], second->nonpolar[12]);
  // With the same libraries the cached arrays are reused, so the negative radius makes the
  // evaluation fail.
  first->radius[12] = -1.0f;  // same libraries: not read again
  trv::test::LogCapture log;
  EXPECT_EQ(ed.user_terms->eval(first, mdl.get(), 0, list, 2, &e, nullptr, nullptr, nullptr, nullptr, &ed, libs.get()),
            1);
  trv::test::TopologyLibraries other;
  // New libraries trigger a fresh read, which replaces the bad radius and records the new
  // libraries.
  EXPECT_EQ(ed.user_terms->eval(first, mdl.get(), 0, list, 2, &e, nullptr, nullptr, nullptr, nullptr, &ed,
                                other.get()),
            0);
  EXPECT_EQ(first->libs, other.get());
  trv::user_terms_free_(ed.user_terms);
}

}  // namespace
