// The orientation-dependent SOAP term on the synthetic library of
// tools/make_soap_fixtures (bins 3 x 3 x 3 x 4 x 2 x 2; value 1 + flat
// index / 100): binning, the dihedral of 180 degrees, doublets to the next
// residue, pairs beyond the distance bins and the zero gradient.
#include "energy/e_soap_od_module.hpp"

#include "objects/memory_energy_data.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "support/energy_term_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace sl = trv::soap_library;
namespace so = trv::e_soap_od_module;

std::string fixture(const std::string& name) { return trv::test::soap_fixture(name); }

TEST(SoapBins, TruncateTowardZeroAndRefuseTheEnd)
{
  struct Case {
    float value;
    int bin;
  };
  // First bin -180, width 90, 4 bins.
  for (const Case c : {Case{-180.0f, 0}, Case{-200.0f, 0}, Case{-270.0f, -1}, Case{-91.0f, 0}, Case{0.0f, 2},
                       Case{179.999f, 3}, Case{180.0f, -1}, Case{1e30f, -1},
                       Case{std::numeric_limits<float>::quiet_NaN(), -1}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(so::get_soap_bin(c.value, -180.0f, 1.0f / 90.0f, 4), c.bin);
  }
}

class SoapOd : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    int status = 1;
    so::trv_soap_od_create(ed.user_terms, 0, 1, fixture("od.h5"), status);
    ASSERT_EQ(status, 0);
    lib = static_cast<sl::soap_term_data<sl::soap_od_library>*>(ed.user_terms->data)->library;
  }
  void TearDown() override
  {
    trv::user_terms_free_(ed.user_terms);
    sl::release_all_libraries();
  }
  int type(const char* name) { return trv::atom_residue_routines::icrm2int(name, *libs); }
  void pairs(const std::vector<std::pair<int, int>>& list) { trv::test::set_pair_list(*mdl, list); }
  float energy(int& num, std::vector<float>& g)
  {
    std::vector<float> sums(4, 0.0f);
    std::vector<int> counts(4, 0);
    float rms1 = 0.0f, rms2 = 0.0f;
    int numvi = 0, numvp = 0;
    num = 0;
    trv::energy_profile_accumulator acc{1.0f, mdl.get(), 1, 0, sums.data(), counts.data(), &rms1, &rms2, &num,
                                        &numvi, &numvp, 1e9f, 1e9f};
    const std::vector<int> list{1, 2, 3, 4};
    g.assign(12, 5.0f);
    float e = 0.0f, profiled = 0.0f;
    EXPECT_EQ(ed.user_terms->eval(ed.user_terms->data, mdl.get(), 1, list.data(), 4, &e, g.data(), g.data() + 4,
                                  g.data() + 8, nullptr, &ed, libs.get()),
              0);
    EXPECT_EQ(ed.user_terms->eval(ed.user_terms->data, mdl.get(), 0, list.data(), 4, &profiled, nullptr, nullptr,
                                  nullptr, &acc, &ed, libs.get()),
              0);
    EXPECT_EQ(profiled, e);
    return e;
  }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
  trv::energy_data ed;
  const sl::soap_od_library* lib = nullptr;
};

TEST_F(SoapOd, LibraryGivesBinsStridesAndCutoff)
{
  EXPECT_EQ(lib->bins[3], 4);
  EXPECT_FLOAT_EQ(lib->first_bin[3], -180.0f);
  EXPECT_EQ(lib->stride[0], 144);
  EXPECT_EQ(lib->stride[4], 2);
  EXPECT_EQ(lib->stride[5], 1);
  EXPECT_FLOAT_EQ(ed.user_terms->cutoff, 6.0f);
}

TEST_F(SoapOd, TransDoubletsAtOneEightyDegreesUseTheLastDihedralBin)
{
  // CA-CB doublets (tuple class 1) on two alanines, anti-planar: angles 90
  // and 90 degrees, dihedral 180.
  const int ala = type("ALA");
  trv::test::build_model(*mdl, {{ala, {{"CA", {0, 0, 0}}, {"CB", {0, 1, 0}}}},
                                {ala, {{"CA", {3, 0, 0}}, {"CB", {3, -1, 0}}}}});
  pairs({{1, 3}, {2, 4}});
  const std::array<int, 4> dihedral{2, 1, 3, 4};
  const float w = trv::dihedral_routines::dihedral(mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), dihedral) *
                  57.29578f;
  ASSERT_GE(std::fabs(w), 179.99f);
  const int k3 = w >= 180.0f ? 3 : so::get_soap_bin(w, -180.0f, 1.0f / 90.0f, 4);
  int num = 0;
  std::vector<float> g;
  const float e = energy(num, g);
  // Distance bin 1, angle bins 1 and 1, classes (1, 1).
  EXPECT_FLOAT_EQ(e, 1.0f + static_cast<float>(144 + 48 + 16 + 4 * k3 + 2 + 1) / 100.0f);
  EXPECT_EQ(num, 1);  // the CB pair has no doublets
  for (float v : g) EXPECT_EQ(v, 0.0f);

  // Beyond the last distance bin: nothing, not profiled.
  mdl->cd.x(3) = mdl->cd.x(4) = 6.5f;
  EXPECT_EQ(energy(num, g), 0.0f);
  EXPECT_EQ(num, 0);
}

TEST_F(SoapOd, NextResidueDoubletsStopAtTheModelEndOnly)
{
  const int ala = type("ALA");
  trv::test::build_atom_model(*mdl, {{"A", trv::test::build_backbone({ala, ala}, -60.0f, -45.0f, 180.0f)},
                                     {"B", trv::test::build_backbone({ala}, -60.0f, -45.0f, 180.0f, {9, 0, 0})}});
  const so::soap_doublet_assignment& da = so::soap_doublets_for_model(*lib, *mdl, *libs);
  // Atoms: N CA C CB per residue. C of residue 1 (atom 3) -> N of residue 2
  // (atom 5); C of residue 2 -> N of the next chain's residue (atom 9); C of
  // the last residue: none. CA -> CB in every residue.
  const auto doublets_of = [&](int atom) {
    std::vector<std::pair<int, int>> out;
    for (int k = da.end[static_cast<std::size_t>(atom - 1)]; k < da.end[static_cast<std::size_t>(atom)]; ++k) {
      const so::soap_doublet& d = da.doublets[static_cast<std::size_t>(k)];
      out.emplace_back(d.partner, d.tuple);
    }
    return out;
  };
  using list = std::vector<std::pair<int, int>>;
  EXPECT_EQ(doublets_of(3), (list{{5, 0}}));
  EXPECT_EQ(doublets_of(7), (list{{9, 0}}));
  EXPECT_EQ(doublets_of(11), list{});
  EXPECT_EQ(doublets_of(2), (list{{4, 1}}));
  EXPECT_EQ(doublets_of(1), list{});
}

}  // namespace
