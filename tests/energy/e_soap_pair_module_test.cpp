// The SOAP pair term and pair filter on the synthetic libraries of
// tools/make_soap_fixtures: bond separations along a chain and across a
// disulfide, the bond and chain filters, unclassified atoms, the profile
// of accepted pairs and the gradient against central differences.
#include "energy/e_soap_pair_module.hpp"

#include "objects/memory_energy_data.hpp"
#include "residues/atom_residue_routines.hpp"
#include "support/energy_term_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace sl = trv::soap_library;
namespace sp = trv::e_soap_pair_module;
using trv::test::AtomSpec;
using trv::test::ResidueSpec;

// Resolves a fixture name to its path; library() and trv_soap_pair_create both go through here, so
// the tests and the term read the same fixture.
std::string soap_file(const std::string& name) { return trv::test::soap_fixture(name); }

// Each test starts with the messages loaded. TearDown frees the user terms registered in ed and
// calls release_all_libraries, so a library fetched in one test is not reused by the next.
class SoapPair : public ::testing::Test {
protected:
  void SetUp() override { trv::test::load_messages(); }
  void TearDown() override
  {
    trv::user_terms_free_(ed.user_terms);
    sl::release_all_libraries();
  }
  // Turns a residue name such as "ALA" or "CYS" into its integer residue type through icrm2int and
  // the topology libraries.
  int type(const char* name) { return trv::atom_residue_routines::icrm2int(name, *libs); }
  const sl::soap_pair_library& library(const std::string& file)
  {
    // get_pair_library sets found, but only the returned pointer decides success here.
    bool found = false;
    const sl::soap_pair_library* lib = sl::get_pair_library(soap_file(file), found);
    // A missing fixture ends the test with an exception instead of a null dereference.
    if (lib == nullptr) throw std::runtime_error("library " + file);
    return *lib;
  }
  // Replaces the model's pair list; the atom numbers are 1-based.
  void pairs(const std::vector<std::pair<int, int>>& list) { trv::test::set_pair_list(*mdl, list); }
  // Chain A: three alanines (N, CA, C, CB: atoms 1-12); chain B: one (13-16).
  void two_chains()
  {
    // Each alanine contributes N, CA, C, CB in that order, so CA of residue k is atom 4k - 2.
    // Chain B is offset 20 along x.
    const int ala = type("ALA");
    trv::test::build_atom_model(
        *mdl, {{"A", trv::test::build_backbone({ala, ala, ala}, -60.0f, -45.0f, 180.0f)},
               {"B", trv::test::build_backbone({ala}, -60.0f, -45.0f, 180.0f, {20.0f, 0.0f, 0.0f})}});
  }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
  trv::energy_data ed;
};

TEST_F(SoapPair, BondSeparationsFollowTheResidueGraphsAndTheChain)
{
  two_chains();
  const auto& lib = library("pair.bond3.h5");
  // The filter data for this model is built from the library's filter. The same fm and lib.filter
  // are then handed to every separation query.
  const auto& fm = sp::soap_pair_filter_for_model(lib.filter, *mdl, *libs);
  struct Case {
    int i, j, separation;
  };
  // Worked cases: CA1-CB1 is one bond, N1-CA1-CB1 two, CA1-C1-N2-CA2 three, CA1 to CA3 six (both
  // orders), C1-N2 the peptide bond. Atoms 2 and 14 lie on different chains with no bond path,
  // which gives -1.
  for (const Case c : {Case{2, 4, 1}, Case{1, 4, 2}, Case{2, 6, 3}, Case{2, 10, 6}, Case{10, 2, 6}, Case{3, 5, 1},
                       Case{2, 14, -1}}) {
    SCOPED_TRACE(std::to_string(c.i) + "-" + std::to_string(c.j));
    // The 1-based case numbers are shifted to the 0-based indices the module takes.
    EXPECT_EQ(sp::soap_get_bond_separation(*mdl, c.i - 1, c.j - 1, fm, lib.filter), c.separation);
  }
}

TEST_F(SoapPair, BondAndChainFiltersPassOrRejectPairs)
{
  two_chains();
  struct Case {
    std::string file;
    int i, j;
    bool pass;
  };
  // Separations taken from the previous test: 2-4 is 1, 1-4 is 2, 2-6 is 3, 2-10 is 6, 2-14
  // crosses chains. pair.h5 accepts everything. pair.bond3.h5 rejects 1 and 2 but keeps 3 and the
  // cross-chain pair. pair.bond05.h5 keeps 3 but rejects 6 and the cross-chain pair. The chain
  // files split on whether both atoms share a chain.
  const std::vector<Case> cases{
      {"pair.h5", 2, 4, true},           {"pair.h5", 2, 14, true},          {"pair.bond3.h5", 2, 4, false},
      {"pair.bond3.h5", 1, 4, false},    {"pair.bond3.h5", 2, 6, true},     {"pair.bond3.h5", 2, 14, true},
      {"pair.bond05.h5", 2, 14, false},  {"pair.bond05.h5", 2, 10, false},  {"pair.bond05.h5", 2, 6, true},
      {"pair.same_chain.h5", 2, 14, false}, {"pair.same_chain.h5", 2, 10, true},
      {"pair.other_chain.h5", 2, 14, true}, {"pair.other_chain.h5", 2, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.i) + "-" + std::to_string(c.j));
    const auto& lib = library(c.file);
    const auto& fm = sp::soap_pair_filter_for_model(lib.filter, *mdl, *libs);
    EXPECT_EQ(sp::soap_pair_filter_ok(*mdl, c.i - 1, c.j - 1, fm, lib.filter), c.pass);
  }
}

TEST_F(SoapPair, CloseCysteineSulfursBridgeTheirResiduesUntilTheModelChanges)
{
  const int cys = type("CYS"), ala = type("ALA");
  // The two sulfur separations sit on either side of the 2.5 cutoff that the expectation at
  // bridged uses.
  for (const float sg_distance : {2.4f, 2.6f}) {
    SCOPED_TRACE(sg_distance);
    // Each residue has four backbone atoms, so the first SG is atom 5 and the last SG is atom 18.
    // Residue 3's N, CA, C, CB are atoms 14 to 17.
    std::vector<ResidueSpec> residues = trv::test::build_backbone({cys, ala, ala, cys}, -60.0f, -45.0f, 180.0f);
    residues[0].atoms.push_back({"SG", {30.0f, 0.0f, 0.0f}});
    residues[3].atoms.push_back({"SG", {30.0f + sg_distance, 0.0f, 0.0f}});
    trv::test::build_model(*mdl, residues);
    ++mdl->seq.nchange;  // a new model: no cached filter data
    // Notes are switched on and the log captured so that the bridge detection message can be
    // checked.
    trv::test::NotesSwitch notes;
    notes.on();
    trv::test::LogCapture log;
    const auto& lib = library("pair.bond3.h5");
    const auto& fm = sp::soap_pair_filter_for_model(lib.filter, *mdl, *libs);
    const bool bridged = sg_distance < 2.5f;
    // The residue numbers in the message are 0-based: the first and last cysteines.
    EXPECT_EQ(log.contains("Disulfide bridge detected between residues 0 and 3"), bridged);
    // CB of residue 0 (atom 4) and CB of residue 3 (atom 17): C-CA-CB and
    // N-CA-CB, 2 + 2 + 3 x 3 - 2 = 11 bonds along the chain; 3 through SG.
    EXPECT_EQ(sp::soap_get_bond_separation(*mdl, 3, 16, fm, lib.filter), bridged ? 3 : 11);
    // After this move the sulfurs are 7.4 or 7.6 apart. Neither change counter was raised, though,
    // so the cached bridge from the first call still decides the separation.
    mdl->cd.x(18) += 5.0f;  // moving keeps the bridge
    EXPECT_EQ(sp::soap_get_bond_separation(*mdl, 3, 16, sp::soap_pair_filter_for_model(lib.filter, *mdl, *libs),
                                           lib.filter),
              bridged ? 3 : 11);
    // With the coordinate counter raised, the filter is rebuilt from the moved atoms, and neither
    // distance bridges any more. Both rounds therefore give 11.
    ++mdl->cd.nchange;  // a re-read model builds it again
    EXPECT_EQ(sp::soap_get_bond_separation(*mdl, 3, 16, sp::soap_pair_filter_for_model(lib.filter, *mdl, *libs),
                                           lib.filter),
              11);
  }
}

// Atom numbers: CA 1, CB 2; CA 3, N 4; CB 5, CA 6.
class SoapPairTerm : public SoapPair {
protected:
  // Alanines with CA (class 1) and CB (class 2) and an N (no class) at
  // chosen places; pairs at distances inside and outside the bin centres.
  void SetUp() override
  {
    SoapPair::SetUp();
    const int ala = type("ALA");
    trv::test::build_model(*mdl, {{ala, {{"CA", {0.0f, 0.0f, 0.0f}}, {"CB", {0.3f, 1.4f, 0.2f}}}},
                                  {ala, {{"CA", {3.3f, 0.4f, -0.5f}}, {"N", {2.0f, 2.0f, 2.0f}}}},
                                  {ala, {{"CB", {1.0f, -6.5f, 2.0f}}, {"CA", {0.2f, 1.1f, 4.3f}}}}});
    // Five pairs join classified atoms. The pairs 1-4 and 3-4 involve the unclassified N.
    pairs({{1, 3}, {1, 5}, {2, 3}, {2, 6}, {3, 6}, {1, 4}, {3, 4}});
    // status starts non-zero, so the ASSERT passes only if creation writes 0.
    int status = 1;
    sp::trv_soap_pair_create(ed.user_terms, 0, 1, soap_file("pair.h5"), status);
    ASSERT_EQ(status, 0);
  }
  float energy(std::vector<float>* grad = nullptr, void* accumulator = nullptr)
  {
    const std::vector<int> list{1, 2, 3, 4, 5, 6};
    // x, y and z occupy slots 0-5, 6-11 and 12-17. The 7.0 fill means a gradient added onto the
    // incoming buffer would fail the finite-difference comparison.
    std::vector<float> g(18, 7.0f);
    float e = 0.0f;
    // The derivative flag is 1 only when a gradient is requested; all six atoms are selected.
    const int status = ed.user_terms->eval(ed.user_terms->data, mdl.get(), grad != nullptr ? 1 : 0, list.data(), 6,
                                           &e, g.data(), g.data() + 6, g.data() + 12, accumulator, &ed, libs.get());
    EXPECT_EQ(status, 0);
    if (grad != nullptr) *grad = g;
    return e;
  }
};

TEST_F(SoapPairTerm, GradientMatchesFiniteDifferences)
{
  std::vector<float> grad;
  energy(&grad);
  const float h = 1e-3f;
  for (int a = 1; a <= 6; ++a) {
    for (int axis = 0; axis < 3; ++axis) {
      float& coord = axis == 0 ? mdl->cd.x(a) : axis == 1 ? mdl->cd.y(a) : mdl->cd.z(a);
      const float saved = coord;
      coord = saved + h;
      const float up = energy();
      coord = saved - h;
      const float down = energy();
      coord = saved;
      const float numeric = (up - down) / (2.0f * h);
      // The index picks the axis block of six and then the 0-based atom. The absolute plus
      // relative tolerance allows for float rounding with h = 1e-3.
      EXPECT_NEAR(grad[static_cast<std::size_t>(axis * 6 + a - 1)], numeric, 2e-2f + 2e-2f * std::fabs(numeric))
          << "atom " << a << " axis " << axis;
    }
  }
}

TEST_F(SoapPairTerm, EveryAcceptedPairIsProfiledAndUnclassifiedAtomsAreNot)
{
  std::vector<float> sums(3, 0.0f);
  std::vector<int> counts(3, 0);
  float rms1 = 0.0f, rms2 = 0.0f;
  int num = 0, numvi = 0, numvp = 0;
  trv::energy_profile_accumulator acc{1.0f, mdl.get(), 1, 0, sums.data(), counts.data(), &rms1, &rms2, &num,
                                      &numvi, &numvp, 1e9f, 1e9f};
  const float e = energy(nullptr, &acc);
  EXPECT_EQ(num, 5);  // the pairs with the N atom (4) are skipped
  // The three profile sums together must account for the whole energy returned.
  EXPECT_NEAR(sums[0] + sums[1] + sums[2], e, 1e-4f * std::fabs(e) + 1e-5f);
  // With only the pairs that touch the N left, nothing is accepted: the energy is exactly 0 and no
  // pair is profiled.
  pairs({{1, 4}, {3, 4}});
  num = 0;
  EXPECT_EQ(energy(nullptr, &acc), 0.0f);
  EXPECT_EQ(num, 0);
}

}  // namespace
