// The evaluation family through its exported functions, for what C code
// cannot read yet: the residue-span range stored in the model's
// restraints, before or after the length checks.
#include <tarvesse/evaluation.h>

#include "objects/memory_energy_data.hpp"
#include "objects/restr_common.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class EvaluationInterface : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    // The fixture's vectors are sized around this count: right has 3 entries and short_vector 2,
    // and the tests expect the shorter one refused. TearDown puts the count back to 0.
    trv::restr_common::nphycns = 3;
  }
  void TearDown() override { trv::restr_common::nphycns = 0; }

  trv::test::Model model;
  trv::model& mdl = *model;
  trv::energy_data edat;
  trv::test::Libraries libs;
  const std::array<int, 2> range{4, 8};
  const std::vector<float> short_vector = std::vector<float>(2, 1.0f), right = std::vector<float>(3, 1.0f);
};

TEST_F(EvaluationInterface, EnergyAndDerivativeCheckStoreTheRangeBeforeRefusing)
{
  float objective = 0.0f, *energies = nullptr;
  int nenergies = -1, ierr = -1;
  // The first vector argument is the short one. The call refuses it with ierr 1 yet has already
  // written the range 4 to 8 into the restraints, and it leaves energies null.
  trv_energy(model.get(), &edat, libs.get(), nullptr, 0, 0, 0, range.data(), "", "", 0, &objective, short_vector.data(), 2,
             right.data(), 3, right.data(), 3, &energies, &nenergies, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(mdl.rsr.span_range[0], 4);
  EXPECT_EQ(mdl.rsr.span_range[1], 8);
  EXPECT_EQ(energies, nullptr);

  // Cleared so that the next call must store the range again for the check to pass.
  mdl.rsr.span_range[0] = mdl.rsr.span_range[1] = 0;
  const std::array<float, 3> cutoffs{0.1f, 0.1f, 1.0f};
  int nfailed = -1;
  trv_debug_function(model.get(), &edat, libs.get(), nullptr, 0, range.data(), cutoffs.data(), 0, short_vector.data(), 2,
                     &nfailed, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(mdl.rsr.span_range[1], 8);
  // A refused debug run reports no failed restraints.
  EXPECT_EQ(nfailed, 0);
}

TEST_F(EvaluationInterface, HotAtomsStoreTheRangeOnlyPastTheChecks)
{
  int* hot = nullptr;
  int nhot = -1, ierr = -1;
  // Here the short vector is the second one, and the range is not stored and nhot keeps its -1, so
  // the length check comes before the range is written.
  trv_selection_hot_atoms(model.get(), &edat, libs.get(), nullptr, 0, &hot, &nhot, range.data(), 5.0f, right.data(), 3,
                          short_vector.data(), 2, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(mdl.rsr.span_range[1], 0);
  EXPECT_EQ(nhot, -1);

  // With both vectors right the checks pass: the range is stored, and the later failure still sets
  // nhot to 0 with no list.
  trv_selection_hot_atoms(model.get(), &edat, libs.get(), nullptr, 0, &hot, &nhot, range.data(), 5.0f, right.data(), 3,
                          right.data(), 3, &ierr);
  EXPECT_EQ(ierr, 1);  // the command is not in the library yet
  EXPECT_EQ(mdl.rsr.span_range[1], 8);
  EXPECT_EQ(nhot, 0);
  EXPECT_EQ(hot, nullptr);
}

}  // namespace
