// MDT feature indexing for template densities: the bin rule of every
// built-in feature, the row of bins, the distance to a gap, the residue
// groups, and the residue-neighbourhood similarity with the similarity
// callbacks of an energy_data.
#include "features/mdt_support_routines.hpp"

#include "objects/memory_energy_data.hpp"
#include "residues/residues_common.hpp"
#include "support/mdt_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <vector>

using namespace trv;
namespace ms = trv::mdt_support_routines;

namespace {

constexpr int ala = 1, cys = 2, asp = 3, glu = 4, phe = 5, gly = 6;

// A (entry 1) and B (entry 2), both with read structures:
//   position  1  2  3  4
//   A         1  2  3  -    types A C D
//   B         1  -  2  3    types E F G
class Indexing : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv::test::build_alignment(*aln, {{"a", {ala, cys, asp}, {1, 2, 3, 0}}, {"b", {glu, phe, gly}, {1, 0, 2, 3}}});
    trv::test::set_template_structure(*aln, 1, residues({ala, cys, asp}));
    trv::test::set_template_structure(*aln, 2, residues({glu, phe, gly}));
    for (const int f : {18, 19, 20, 21, 22, 23, 27, 43, 44, 58, 60, 62, 63}) table.bins(f, 5);
    for (const int f : {1, 2, 67}) table.bins(f, 22);
    table.bins(14, 10);
    trv_error_clear();
  }
  static std::vector<trv::test::ResidueSpec> residues(const std::vector<int>& types)
  {
    std::vector<trv::test::ResidueSpec> out;
    for (const int t : types) out.push_back({t, {}});
    return out;
  }
  ms::index_context context() { return {*aln, table.lib, matrix(), *libs, ed}; }
  score_matrix matrix() { return {scores.data(), 30}; }
  int bin(int f, const ms::site& at, int* ierr_out = nullptr)
  {
    int ierr = -1;
    const int b = ms::mdt_index(f, at, context(), ierr);
    if (ierr_out) *ierr_out = ierr;
    else EXPECT_EQ(ierr, 0) << f;
    return b;
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::MdtTable table;
  std::vector<float> scores = std::vector<float>(30 * 30, 0.0f);
  const energy_data* ed = nullptr;
  trv::test::LogCapture log;
};

TEST_F(Indexing, BinRulesOfTheBuiltInFeatures)
{
  structure& a = aln->struc(1);
  structure& b = aln->struc(2);
  a.idihc(1, 5) = 2;
  a.idihc(2, 5) = 0;  // no class: the undefined bin
  a.idihc(3, 5) = 6;  // beyond the bins: the undefined bin
  for (int d = 2; d <= 8; ++d) {
    a.idihc(1, d) = d == 5 ? 2 : 3;
    b.idihc(1, d) = 4;
  }
  b.idihc(1, 8) = 1;
  a.imnchw(1) = 3;
  b.imnchw(1) = 1;
  const int gap = libs->igaptyp;
  const struct {
    int f;
    ms::site at;
    int bin;
  } cases[] = {
      {1, {1, 1, 2, 1, 1}, ala},  {1, {1, 4, 2, 0, 3}, gap},  {2, {1, 3, 2, 3, 2}, phe},
      {2, {1, 2, 2, 2, 0}, gap},  {67, {1, 1, 2, 1, 1}, phe}, {67, {1, 4, 2, 0, 3}, gap},  // B's last residue
      {18, {1, 1, 2, 1, 1}, 2},   {18, {1, 1, 2, 0, 1}, 5},   {18, {1, 2, 2, 2, 0}, 5},
      {18, {1, 3, 2, 3, 2}, 5},   {19, {1, 1, 2, 1, 1}, 4},   {20, {1, 1, 2, 1, 1}, 3},
      {21, {1, 1, 2, 1, 1}, 4},   {22, {1, 1, 2, 1, 1}, 3},   {23, {1, 1, 2, 1, 1}, 4},
      {27, {1, 1, 2, 1, 1}, 1},   {43, {1, 1, 2, 1, 1}, 3},   {44, {1, 1, 2, 1, 1}, 1},
      {58, {1, 1, 2, 1, 1}, 3},   {60, {1, 1, 2, 1, 1}, 3},   {62, {1, 1, 2, 1, 1}, 3},
      {63, {1, 1, 2, 1, 1}, 4},   {19, {1, 1, 2, 1, 4}, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(bin(c.f, c.at), c.bin) << "feature " << c.f << " position " << c.at.ip;
  EXPECT_EQ(log.count_message(402), 0);
}

TEST_F(Indexing, AResidueWithoutTypeAndAFeatureWithoutRule)
{
  aln->seq(1).irestyp(2) = 0;
  EXPECT_EQ(bin(1, {1, 2, 2, 2, 0}), 22);
  EXPECT_EQ(log.count_message(402), 1);
  EXPECT_EQ(trv::test::current_error().code, -1);  // a warning only
  int ierr = 0;
  EXPECT_EQ(bin(30, {1, 1, 2, 1, 1}, &ierr), 0);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(716), 1);
}

TEST_F(Indexing, RowsStopAtTheFirstFailureOrAxisOutOfRange)
{
  aln->struc(1).idihc(1, 5) = 4;
  table.bins(30, 3);
  std::vector<int> bins(3, -7);
  bool out = true;
  // Axis 2's class 4 lies outside its range 1-3; axis 3 is not computed.
  table.axes({{1, 0, 0}, {18, 1, 3}, {19, 0, 0}, {20, 0, 0}});
  EXPECT_EQ(ms::indices(out, 3, bins, {1, 1, 2, 1, 1}, table.mdt, context()), 0);
  EXPECT_TRUE(out);
  EXPECT_EQ(bins, (std::vector<int>{ala, 4, -7}));
  // A feature without rule stops the row with its flag.
  bins.assign(3, -7);
  table.axes({{30, 0, 0}, {18, 0, 0}, {19, 0, 0}, {20, 0, 0}});
  EXPECT_EQ(ms::indices(out, 3, bins, {1, 1, 2, 1, 1}, table.mdt, context()), 1);
  EXPECT_FALSE(out);
  EXPECT_EQ(bins[1], -7);
  table.axes({{1, 0, 0}, {18, 0, 0}, {19, 0, 0}, {20, 0, 0}});
  EXPECT_EQ(ms::indices(out, 3, bins, {1, 1, 2, 1, 1}, table.mdt, context()), 0);
  EXPECT_EQ(bins, (std::vector<int>{ala, 4, 5}));
}

TEST(MdtLookups, DistanceToTheNearestGap)
{
  trv::test::Alignment aln;
  // Positions 1-14: both have residues at 5-12 except 10, where both have a
  // gap; exactly one of them has a gap at 4 and 13.
  std::vector<int> a, b;
  int ra = 0, rb = 0;
  for (int p = 1; p <= 14; ++p) {
    const bool both = p != 10 && !(p == 4 || p == 13);
    a.push_back(p == 10 ? 0 : ++ra);
    b.push_back(p == 10 || p == 4 || p == 13 ? 0 : (both || p < 4 || p > 13 ? ++rb : 0));
  }
  trv::test::build_alignment(*aln, {{"a", std::vector<int>(static_cast<std::size_t>(ra), 1), a},
                                    {"b", std::vector<int>(static_cast<std::size_t>(rb), 1), b}});
  EXPECT_EQ(ms::igap(7, 1, 2, 14, *aln), 3);   // backward 7, 6, 5; forward 7, 8, 9, 11, 12
  EXPECT_EQ(ms::igap(11, 1, 2, 14, *aln), 2);  // forward 11, 12
  EXPECT_EQ(ms::igap(4, 1, 2, 14, *aln), 0);
  EXPECT_EQ(ms::igap(10, 1, 2, 14, *aln), 2);  // passed over, then 11 and 12 forward
}

TEST(MdtLookups, ResidueGroupsWithoutGroupsGiveTheCount)
{
  const FixedText<64> groups[2] = {FixedText<64>("AG"), FixedText<64>("DE")};
  EXPECT_EQ(ms::indresgrp('E', 1, groups), 1);
  EXPECT_EQ(ms::indresgrp('E', 3, groups), 2);
  EXPECT_EQ(ms::indresgrp('W', 3, groups), 3);
}

// ---- Local similarity -------------------------------------------------------------

class Similarity : public Indexing {
protected:
  void SetUp() override
  {
    Indexing::SetUp();
    // Residue 2 of A has neighbours 1, 3 and 2 (in that slot order): A's
    // residue 1 aligns to B's 1, residue 2 to a gap and residue 3 to B's 2.
    structure& a = aln->struc(1);
    a.neigh(2) = 3;
    a.ineigh(1, 2) = 1;
    a.ineigh(2, 2) = 3;
    a.ineigh(3, 2) = 2;
    for (int i = 1; i <= 30; ++i)
      for (int j = 1; j <= 30; ++j) scores[static_cast<std::size_t>(i - 1 + (j - 1) * 30)] = 0.1f * i + 0.01f * j;
    memory_energy_data::new_energy_data(data);
    ed = data;
  }
  void TearDown() override
  {
    if (data != nullptr) memory_energy_data::free_energy_data(data);
  }
  float similarity(int r, int* ierr_out = nullptr)
  {
    int ierr = -1;
    const float x = ms::simloc(*aln, r, matrix(), 1, 2, ed, *libs, ierr);
    if (ierr_out) *ierr_out = ierr;
    else EXPECT_EQ(ierr, 0);
    return x;
  }

  energy_data* data = nullptr;
};

TEST_F(Similarity, MeanScoreOverTheNeighboursWithGapsAndBreaksAsTheGapType)
{
  const score_matrix m = matrix();
  const int gap = libs->igaptyp;
  // Neighbour 3 aligns to B's residue 2 (F); neighbour 2 to a gap.
  EXPECT_FLOAT_EQ(similarity(2), (m(ala, glu) + m(asp, phe) + m(cys, gap)) / 3.0f);
  ASSERT_GT(residues_common::ibrktyp, 0);
  aln->seq(2).irestyp(1) = residues_common::ibrktyp;  // a chain break in B scores as a gap
  EXPECT_FLOAT_EQ(similarity(2), (m(ala, gap) + m(asp, phe) + m(cys, gap)) / 3.0f);
  EXPECT_EQ(similarity(1), 0.0f);  // no neighbours
}

TEST_F(Similarity, CallbacksReplaceTheMeasureAndHandTheirStatusOn)
{
  trv::test::callback_record record;
  record.result = 0.35f;
  user_simloc_new(*data, trv::test::user_similarity_eval, trv::test::user_similarity_free, &record);
  EXPECT_FLOAT_EQ(similarity(2), 0.35f);
  EXPECT_EQ(record.ints, (std::vector<int>{2, 1, 2}));
  EXPECT_EQ(record.alignment, aln.get());
  // Feature 14 bins it ([0, 1) is bin 1); r = 0 computes nothing.
  int ierr = -1;
  EXPECT_EQ(ms::mdt_index(14, {1, 2, 2, 2, 0}, context(), ierr), 1);
  EXPECT_EQ(ms::iflocsim(0, 1, 2, table.lib, 14, 9, *aln, matrix(), ed, *libs, ierr), 10);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(record.calls, 2);
  record.status = 5;
  EXPECT_EQ(ms::mdt_index(14, {1, 2, 2, 2, 0}, context(), ierr), 0);
  EXPECT_EQ(ierr, 5);
  std::vector<int> bins(2, 0);
  bool out = false;
  table.axes({{14, 0, 0}, {19, 0, 0}});
  EXPECT_EQ(ms::indices(out, 1, bins, {1, 2, 2, 2, 0}, table.mdt, context()), 5);
  // The distance slot is separate: empty, it returns 0 and leaves the value.
  float value = 4.0f;
  EXPECT_EQ(user_distsimloc_eval_(data->distsimloc_cb, aln.get(), 1, 2, 3, value), 0);
  EXPECT_EQ(value, 4.0f);
  user_simloc_free_(data->simloc_cb);  // before the record goes
  EXPECT_EQ(record.frees, 1);
}

TEST_F(Similarity, RegistrationDropsTheEarlierRecordOfItsSlotOnly)
{
  trv::test::callback_record first, second, distance;
  user_simloc_new(*data, trv::test::user_similarity_eval, trv::test::user_similarity_free, &first);
  user_distsimloc_new(*data, trv::test::user_similarity_eval, trv::test::user_similarity_free, &distance);
  user_simloc_new(*data, trv::test::user_similarity_eval, trv::test::user_similarity_free, &second);
  EXPECT_EQ(first.frees, 1);
  EXPECT_EQ(distance.frees, 0);
  float value = 0.0f;
  distance.result = 0.5f;
  EXPECT_EQ(user_distsimloc_eval_(data->distsimloc_cb, aln.get(), 7, 8, 9, value), 0);
  EXPECT_EQ(value, 0.5f);
  EXPECT_EQ(distance.ints, (std::vector<int>{7, 8, 9}));
  // A record without free is released without a call.
  user_distsimloc_new(*data, trv::test::user_similarity_eval, nullptr, &distance);
  EXPECT_EQ(distance.frees, 1);
  memory_energy_data::free_energy_data(data);
  data = nullptr;
  EXPECT_EQ(second.frees, 1);
  EXPECT_EQ(distance.frees, 1);
  EXPECT_EQ(first.frees, 1);
}

}  // namespace
