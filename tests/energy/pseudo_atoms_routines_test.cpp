// Pseudo atoms: their place after the real atoms, the check of their
// definitions, their positions by kind, the values saved for the
// derivatives, and the hand-on of their gradient, checked against finite
// differences of a restraint's energy.
#include "energy/pseudo_atoms_routines.hpp"

#include "energy/objective_function_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/restr_common.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

namespace pa = trv::pseudo_atoms_routines;
using Vec = std::array<double, 3>;

TEST(Psdjob, WithoutPseudoAtomsOnlyTheTotalFollowsTheRealAtoms)
{
  trv::test::Model mdl;
  trv::test::build_model(*mdl, {{"A", 1, 3, 1, 2}});
  mdl->cd.natmtot = 99;
  const std::int32_t capacity = mdl->cd.maxatm;
  pa::psdjob(*mdl);
  EXPECT_EQ(mdl->cd.natmtot, 6);
  EXPECT_EQ(mdl->cd.maxatm, capacity);
}

TEST(Psdjob, PseudoAtomsFollowTheRealAtomsInTheResidueOfTheirFirstDefiningAtom)
{
  trv::test::load_messages();
  trv::test::LogCapture log;
  trv::test::Model mdl;
  trv::test::build_model(*mdl, {{"A", 1, 3, 1, 2}});
  trv::test::add_pseudo_atom(*mdl, {5, 1});
  trv::test::add_pseudo_atom(*mdl, {2});

  // Real atoms up to the whole capacity, so that the pseudo atoms need more.
  const std::int32_t natm = mdl->cd.maxatm;
  mdl->cd.natm = natm;
  for (int a = 7; a <= natm; ++a) mdl->cd.iresatm(a) = 3;
  pa::psdjob(*mdl);
  EXPECT_EQ(mdl->cd.natmtot, natm + 2);
  EXPECT_EQ(mdl->cd.maxatm, natm + 22);
  for (int k : {1, 2}) {
    const int atom = natm + k;
    EXPECT_EQ(mdl->cd.atmnam(atom).padded(), "PSD ");
    EXPECT_EQ(mdl->cd.element(atom).padded(), "X ");
    EXPECT_EQ(mdl->iatttyp(atom), 0);
  }
  EXPECT_EQ(mdl->cd.iresatm(natm + 1), 3);  // atom 5 is in residue 3
  EXPECT_EQ(mdl->cd.iresatm(natm + 2), 1);
  mdl->cd.x(natm + 1) = 7.5f;
  pa::psdjob(*mdl);
  EXPECT_EQ(mdl->cd.x(natm + 1), 7.5f);  // positions are not computed here
  EXPECT_EQ(log.records().size(), 0u) << log.text();

  // Atoms that no longer exist give residue 0 and one message, the first
  // fault's; nothing fails.
  trv::test::build_model(*mdl, {{"A", 1, 1, 1, 3}});
  pa::psdjob(*mdl);
  EXPECT_EQ(mdl->cd.natmtot, 5);
  EXPECT_EQ(mdl->cd.iresatm(4), 0);
  EXPECT_EQ(mdl->cd.iresatm(5), 1);
  EXPECT_EQ(log.count_message(333), 1);
  EXPECT_TRUE(log.contains("Atom index       5 of restraint       1 is out of range")) << log.text();
}

TEST(PseudoAtomDefinition, KindCountAndRealAtomsAreChecked)
{
  trv::test::load_messages();
  struct Case {
    int kind;
    std::vector<int> atoms;
    int message;  // 0: accepted
  };
  const std::vector<Case> cases = {
      {1, {4}, 0},          {1, {1, 2, 3, 4, 5}, 0}, {2, {1, 2, 3, 4}, 0}, {3, {1, 2, 3}, 0},
      {4, {1, 2, 3}, 0},    {5, {1, 2, 3}, 0},       {6, {1, 2}, 0},       {7, {1, 2, 3}, 0},
      {0, {1}, 235},        {8, {1, 2, 3}, 235},     {-3, {}, 235},        {1, {}, 843},
      {2, {1, 2, 3}, 843},  {3, {1, 2}, 843},        {6, {1, 2, 3}, 843},  {7, {1, 2, 3, 4}, 843},
      {3, {1, 0, 2}, 333},  {6, {1, 11}, 333},        {1, {-1}, 333},
  };
  for (const Case& c : cases) {
    trv::test::LogCapture log;
    EXPECT_EQ(pa::check_definition(c.kind, c.atoms, 10, 4, "test"), c.message == 0 ? 0 : 1) << c.kind;
    if (c.message != 0) EXPECT_EQ(log.count_message(c.message), 1) << c.kind << log.text();
  }
}

// ---- Positions and the gradient hand-on ----------------------------------------------------

Vec operator-(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec operator+(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec operator*(double f, const Vec& a) { return {f * a[0], f * a[1], f * a[2]}; }
double norm(const Vec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec cross(const Vec& a, const Vec& b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The definitions of the test model: one pseudo atom per kind, atoms 9..15
// after the 8 real atoms.
struct Definition {
  int kind;
  std::vector<int> atoms;
};
const std::vector<Definition> one_per_kind = {{1, {1, 2, 3}},  {2, {1, 2, 3, 4}}, {3, {2, 1, 3}}, {4, {3, 2, 4}},
                                              {5, {4, 3, 5}},  {6, {5, 6}},       {7, {6, 5, 7}}};
constexpr int n_real = 8;

class PseudoAtomGeometry : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::restr_common::maxresf = 2;
    trv::test::build_model(*mdl, {{"A", 1, 4, 1, 2}});
  }

  int add(int kind, const std::vector<int>& atoms)
  {
    const int k = trv::test::add_pseudo_atom(*mdl, atoms);
    mdl->psd.ipstyp(k) = kind;
    pa::psdjob(*mdl);
    grad_.assign(static_cast<std::size_t>(3 * mdl->cd.natmtot), 0.0f);
    return n_real + k;
  }
  void add_all()
  {
    for (const Definition& d : one_per_kind) add(d.kind, d.atoms);
  }
  // Random positions in a box of 4 Angstrom (seed printed on failure).
  void scatter(unsigned seed)
  {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int i = 1; i <= n_real; ++i) place(i, {u(gen), u(gen), u(gen)});
  }
  void place(int atom, const Vec& p)
  {
    mdl->cd.x(atom) = static_cast<float>(p[0]);
    mdl->cd.y(atom) = static_cast<float>(p[1]);
    mdl->cd.z(atom) = static_cast<float>(p[2]);
  }
  Vec at(int atom) { return {mdl->cd.x(atom), mdl->cd.y(atom), mdl->cd.z(atom)}; }
  float* x() { return mdl->cd.x.data(); }
  float* y() { return mdl->cd.y.data(); }
  float* z() { return mdl->cd.z.data(); }
  pa::gradient grad()
  {
    const std::size_t n = static_cast<std::size_t>(mdl->cd.natmtot);
    return {grad_.data(), grad_.data() + n, grad_.data() + 2 * n};
  }
  Vec grad_of(int atom) const
  {
    const std::size_t n = grad_.size() / 3, i = static_cast<std::size_t>(atom - 1);
    return {grad_[i], grad_[n + i], grad_[2 * n + i]};
  }
  void set_grad(int atom, const Vec& g)
  {
    const pa::gradient d = grad();
    d.dx[atom - 1] = static_cast<float>(g[0]);
    d.dy[atom - 1] = static_cast<float>(g[1]);
    d.dz[atom - 1] = static_cast<float>(g[2]);
  }
  // All atoms selected; the pseudo atoms are the last entries.
  std::vector<int> everything()
  {
    std::vector<int> atoms(static_cast<std::size_t>(mdl->cd.natmtot));
    std::iota(atoms.begin(), atoms.end(), 1);
    return atoms;
  }
  void place_pseudo(const std::vector<int>& selected, int n_pseudo)
  {
    pa::pseudo(x(), y(), z(), n_real, mdl->cd.natmtot, selected, n_pseudo, mdl->psd);
  }
  void hand_on(const std::vector<int>& selected, int n_pseudo)
  {
    pa::dpseudo(x(), y(), z(), n_real, grad(), selected, mdl->cd.natmtot, n_pseudo, mdl->psd);
  }

  trv::test::Model mdl;
  std::vector<float> grad_;
};

TEST_F(PseudoAtomGeometry, PositionsByKind)
{
  scatter(11);
  add_all();
  const int centre_of_two = add(1, {7, 8}), centre_of_one = add(1, {6});
  const int swapped = add(5, {4, 5, 3}), ch2_centre = add(4, {4, 3, 5});
  place_pseudo(everything(), mdl->psd.npsd);
  const auto def = [&](int k, std::size_t j) { return at(one_per_kind[static_cast<std::size_t>(k - 1)].atoms[j]); };
  const double tol = 2e-6;

  const Vec mid = 0.5 * (at(7) + at(8));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(at(centre_of_two)[c], mid[c], tol);
    EXPECT_NEAR(at(centre_of_one)[c], at(6)[c], tol);
    const Vec centre = (1.0 / 3.0) * (at(1) + at(2) + at(3));
    EXPECT_NEAR(at(9)[c], centre[c], tol);
  }

  // Kind 2: 1 Angstrom from a, beyond it on the line from the centre of b, c, d.
  const Vec a2 = def(2, 0), centre = (1.0 / 3.0) * (def(2, 1) + def(2, 2) + def(2, 3));
  const Vec beyond = a2 + (1.0 / norm(a2 - centre)) * (a2 - centre);
  EXPECT_NEAR(norm(at(10) - a2), 1.0, tol);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(10)[c], beyond[c], tol);

  // Kinds 3, 6 and 7: a + f s/|s|.
  struct Scase {
    int k;
    double f;
    Vec s;
  };
  const std::vector<Scase> s_cases = {
      {3, 1.0, 2.0 * def(3, 0) - def(3, 1) - def(3, 2)},
      {6, 0.33333334, def(6, 0) - def(6, 1)},
      {7, -1.0758121, 2.0 * def(7, 0) - def(7, 1) - def(7, 2)},
  };
  for (const Scase& c : s_cases) {
    const Vec want = def(c.k, 0) + (c.f / norm(c.s)) * c.s;
    for (int q = 0; q < 3; ++q) EXPECT_NEAR(at(n_real + c.k)[q], want[q], tol) << c.k;
  }

  // Kind 5: 1 Angstrom from a; kind 4 halfway between the kind-5 positions
  // for b, c and for c, b.
  EXPECT_NEAR(norm(at(13) - def(5, 0)), 1.0, tol);
  const Vec half = 0.5 * (at(13) + at(swapped));
  EXPECT_NEAR(norm(at(swapped) - def(5, 0)), 1.0, tol);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(ch2_centre)[c], half[c], tol);
}

TEST_F(PseudoAtomGeometry, EveryPlacementRefillsTheSavedValuesFromTheFirst)
{
  scatter(5);
  add_all();
  place_pseudo({}, 0);
  EXPECT_EQ(mdl->psd.npsdsv, 0);
  place_pseudo(everything(), 7);
  EXPECT_EQ(mdl->psd.npsdsv, 6 * 4 + 4);  // kinds 2-7, kind 5 twice as many
  EXPECT_EQ(mdl->psd.ipsdsv(6), 21);  // after kinds 2, 3, 4 and 5
  place_pseudo({2, 3, 14}, 1);  // only the kind-6 pseudo atom
  EXPECT_EQ(mdl->psd.npsdsv, 4);
  EXPECT_EQ(mdl->psd.ipsdsv(6), 1);
  const Vec s = at(5) - at(6);
  EXPECT_FLOAT_EQ(mdl->psd.psdsv(1), static_cast<float>(s[0]));
  EXPECT_FLOAT_EQ(mdl->psd.psdsv(4), static_cast<float>(norm(s)));

  // An energy selection of atom 5 holds the pseudo atoms of kinds 5, 6
  // and 7 last.
  trv::energy_selection sel;
  trv::selection_routines::new_energy_selection(*mdl, std::vector<int>{5}, sel);
  ASSERT_EQ(sel.npsd_sel, 3);
  place_pseudo(std::vector<int>(&sel.inds(1), &sel.inds(1) + sel.natm_sel), sel.npsd_sel);
  trv::selection_routines::free_energy_selection(sel);
  EXPECT_EQ(mdl->psd.npsdsv, 8 + 4 + 4);
  EXPECT_EQ(mdl->psd.ipsdsv(7), 13);
}

// A harmonic distance restraint between real atom 8 and the pseudo atom of
// each kind: the gradient handed on to the real atoms equals central
// differences of the energy.
TEST_F(PseudoAtomGeometry, HandOnEqualsFiniteDifferences)
{
  add_all();
  trv::energy_data ed;
  const std::vector<int> selected = everything();
  for (unsigned seed : {1u, 2u, 3u}) {
    scatter(seed);
    for (int kind = 1; kind <= 7; ++kind) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", kind " + std::to_string(kind));
      const int u = n_real + kind;
      const std::vector<int> block = {3, 0, 1, 1, 2, 2, 1}, atoms = {8, u};
      place_pseudo(selected, 7);
      const std::vector<float> params = {static_cast<float>(norm(at(8) - at(u))) + 0.7f, 0.5f};
      const auto energy = [&](bool deriv) {
        place_pseudo(selected, 7);
        int ierr = 0;
        const float e = trv::objective_function_routines::featpdf2(
            deriv, 1.0f, block, atoms, params, ed, {x(), y(), z(), mdl.get()}, grad(), ierr);
        EXPECT_EQ(ierr, 0);
        return e;
      };
      std::fill(grad_.begin(), grad_.end(), 0.0f);
      energy(true);
      const Vec g = grad_of(u);
      hand_on(selected, 7);
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(grad_of(u)[c], g[c]);  // the pseudo atom keeps g

      const float h = 1e-3f;
      for (int atom = 1; atom <= n_real; ++atom) {
        float* coords[3] = {&mdl->cd.x(atom), &mdl->cd.y(atom), &mdl->cd.z(atom)};
        for (int c = 0; c < 3; ++c) {
          const float saved = *coords[c];
          *coords[c] = saved + h;
          const double plus = energy(false);
          *coords[c] = saved - h;
          const double minus = energy(false);
          *coords[c] = saved;
          const double numeric = (plus - minus) / (2.0 * h);
          EXPECT_NEAR(grad_of(atom)[c], numeric, 2e-3 + 2e-3 * std::fabs(numeric)) << "atom " << atom << " c " << c;
        }
      }
    }
  }
}

// A gradient g on one pseudo atom: the shares of its defining atoms add up
// to g, and the pseudo atom keeps g.
TEST_F(PseudoAtomGeometry, SharesAddUpToTheGradient)
{
  scatter(7);
  add_all();
  const Vec g = {0.3, -0.7, 1.1};
  for (int kind = 1; kind <= 7; ++kind) {
    const int u = n_real + kind;
    place_pseudo({u}, 1);
    std::fill(grad_.begin(), grad_.end(), 0.0f);
    set_grad(u, g);
    hand_on({u}, 1);
    Vec sum = {0.0, 0.0, 0.0};
    for (int atom = 1; atom <= n_real; ++atom) sum = sum + grad_of(atom);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(sum[c], g[c], 1e-5) << kind;
      EXPECT_FLOAT_EQ(grad_of(u)[c], static_cast<float>(g[c])) << kind;
    }
  }
}

// Closed forms: kind 6 along x (its Jacobian is diagonal there) and kind 3
// with s along the diagonal of x and y.
TEST_F(PseudoAtomGeometry, HandOnInClosedForm)
{
  const double n = 1.5, third = 0.33333334;
  place(1, {2.0, 1.0, 1.0});
  place(2, {2.0 - n, 1.0, 1.0});
  const int methyl = add(6, {1, 2});
  const double r = n / std::sqrt(2.0);  // kind 3: s = 2a - b - c = (r, r, 0)
  place(3, {0.0, 0.0, 0.0});
  place(4, {-0.5 * r, -0.5 * r, 1.0});
  place(5, {-0.5 * r, -0.5 * r, -1.0});
  const int planar = add(3, {3, 4, 5});
  struct Case {
    int u;
    Vec g, central, other;
  };
  const Vec g6 = {0.3, -0.7, 1.1};
  const std::vector<Case> cases = {
      {methyl, g6, {g6[0], g6[1] * (1 + third / n), g6[2] * (1 + third / n)}, {0.0, -third * g6[1] / n, -third * g6[2] / n}},
      {planar, {1.0, 0.0, 0.0}, {1.0 + 1.0 / n, -1.0 / n, 0.0}, {-0.5 / n, 0.5 / n, 0.0}},
  };
  for (const Case& c : cases) {
    place_pseudo({c.u}, 1);
    std::fill(grad_.begin(), grad_.end(), 0.0f);
    set_grad(c.u, c.g);
    hand_on({c.u}, 1);
    const int first = c.u == methyl ? 1 : 3;
    for (int q = 0; q < 3; ++q) {
      EXPECT_NEAR(grad_of(first)[q], c.central[q], 1e-6) << c.u;
      EXPECT_NEAR(grad_of(first + 1)[q], c.other[q], 1e-6) << c.u;
    }
  }
}

TEST_F(PseudoAtomGeometry, NoSelectedPseudoAtomLeavesTheGradient)
{
  scatter(3);
  add_all();
  place_pseudo(everything(), 7);
  std::iota(grad_.begin(), grad_.end(), 1.0f);
  const std::vector<float> before = grad_;
  hand_on(everything(), 0);
  EXPECT_EQ(grad_, before);
}

// Bad definitions and degenerate constructions fail with their message;
// no coordinate changes and the saved values stay.
TEST_F(PseudoAtomGeometry, RefusedDefinitionsAndDegenerateConstructions)
{
  place(1, {0.0, 0.0, 0.0});
  place(2, {1.0, 0.0, 0.0});
  place(3, {-1.0, 0.0, 0.0});
  place(4, {2.0, 0.0, 0.0});
  const int symmetric = add(3, {1, 2, 3});  // s = 0
  const int collinear = add(5, {1, 2, 4});  // s != 0, w = 0
  const int pseudo_defined = add(1, {1, symmetric});
  const int unknown = add(6, {1, 2});
  mdl->psd.ipstyp(unknown - n_real) = 9;
  struct Case {
    int u, message;
  };
  for (const Case& c : std::vector<Case>{{symmetric, 844}, {collinear, 844}, {pseudo_defined, 333}, {unknown, 235},
                                         {3, 214}, {unknown + 1, 214}}) {
    trv::test::LogCapture log;
    const bool pseudo_atom = c.message != 214;
    if (pseudo_atom) mdl->cd.x(c.u) = 42.0f;
    mdl->psd.npsdsv = 0;
    EXPECT_THROW(pa::update_pseudo_position(mdl->psd, c.u, x(), y(), z(), n_real, mdl->cd.natmtot), trv::Failure)
        << c.u;
    EXPECT_EQ(log.count_message(c.message), 1) << c.u << log.text();
    if (pseudo_atom) EXPECT_EQ(mdl->cd.x(c.u), 42.0f) << c.u;
    EXPECT_EQ(mdl->psd.npsdsv, 0) << c.u;
  }
  EXPECT_TRUE(std::isfinite(mdl->cd.y(symmetric)));

  // The hand-on refuses the unknown kind and saved values that were never
  // written.
  trv::test::LogCapture log;
  EXPECT_THROW(hand_on({unknown}, 1), trv::Failure);
  EXPECT_EQ(log.count_message(235), 1);
  mdl->psd.npsdsv = 0;
  EXPECT_THROW(hand_on({symmetric}, 1), trv::Failure);
  EXPECT_EQ(log.count_message(214), 1);
}

}  // namespace
