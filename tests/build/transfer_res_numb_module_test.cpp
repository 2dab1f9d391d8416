// Residue numbers from another model: residue by residue, through an
// alignment with insertions and gaps, chain identifiers, duplicates, and
// the refusal of an alignment that does not fit the models.
#include "build/transfer_res_numb_module.hpp"

#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::test::ChainSpec;
namespace tm = trv::transfer_res_numb_module;

class TransferResNumb : public ::testing::Test {
protected:
  void SetUp() override { trv::test::load_messages(); }

  // "<number><insertion code>" of residue r of the target.
  std::string resid(int r)
  {
    const trv::coordinates& cd = target->cd;
    return std::to_string(cd.resnum(r)) + std::string(cd.inscode(r).view());
  }
  // The source entry 1 and the target entry 2 aligned by the two columns.
  void align(const std::vector<int>& source_column, const std::vector<int>& target_column)
  {
    trv::test::build_alignment(*aln, {{"src", trv::test::residue_types(*source), source_column},
                                      {"tgt", trv::test::residue_types(*target), target_column}});
  }
  void transfer() { tm::transfer_res_numb(*aln, *target, *source, *libs); }

  trv::test::Libraries libs;
  trv::test::Model target, source;
  trv::test::Alignment aln;
};

TEST_F(TransferResNumb, WithoutPositionsResiduesPairUpToTheShorterModel)
{
  trv::test::build_model(*target, {{"T", 1, 100}});
  trv::test::build_model(*source, {{"S", 501, 80, 1, 2}});
  source->cd.inscode(7) = "B";
  trv::test::LogCapture log;
  transfer();
  EXPECT_EQ(resid(1), "501");
  EXPECT_EQ(resid(7), "507B");
  EXPECT_EQ(resid(80), "580");
  EXPECT_EQ(resid(81), "81");
  EXPECT_EQ(resid(100), "100");
  EXPECT_EQ(target->seq.segid(1).view(), "S");
  // The atom lists differ in length (100 against 160 names).
  EXPECT_EQ(log.count_message(245), 1);
  EXPECT_FALSE(log.contains("ALGNMT"));
  for (int r = 1; r <= 80; ++r) EXPECT_EQ(source->cd.resnum(r), 500 + r);
}

TEST_F(TransferResNumb, InsertionsOppositeGapsTakeTheNextCodes)
{
  // Target residues 28-30 are an insertion after source residue 27 (no
  // code); target 33 follows source 30 ("Z") through a gap.
  trv::test::build_model(*target, {{"A", 1, 34}});
  trv::test::build_model(*source, {{"A", 1, 31}});
  source->cd.inscode(30) = "Z";
  std::vector<int> src, tgt;
  for (int r = 1; r <= 27; ++r) src.push_back(r), tgt.push_back(r);
  for (int r = 28; r <= 30; ++r) src.push_back(0), tgt.push_back(r);
  for (int r = 28; r <= 30; ++r) src.push_back(r), tgt.push_back(r + 3);
  src.push_back(0), tgt.push_back(34);
  src.push_back(31), tgt.push_back(0);
  align(src, tgt);
  trv::test::LogCapture log;
  transfer();
  EXPECT_EQ(resid(27), "27");
  EXPECT_EQ(resid(28), "27A");
  EXPECT_EQ(resid(29), "27B");
  EXPECT_EQ(resid(30), "27C");
  EXPECT_EQ(resid(33), "30Z");
  EXPECT_EQ(resid(34), "30[");
  EXPECT_EQ(log.count_message(341), 0);
  EXPECT_EQ(log.count_message(342), 0);
  // The header lines and both codes.
  EXPECT_TRUE(log.contains("  #      ALGNMT CODE\n"));
  EXPECT_TRUE(log.contains("  1  src"));
  EXPECT_TRUE(log.contains("  2  tgt"));
}

TEST_F(TransferResNumb, AFirstResidueOppositeAGapBecomesOne)
{
  trv::test::build_model(*target, {{"A", 40, 3}});
  trv::test::build_model(*source, {{"A", 10, 2}});
  target->cd.inscode(1) = "X";
  align({0, 1, 2}, {1, 2, 3});
  trv::test::LogCapture log;
  transfer();
  EXPECT_EQ(resid(1), "1");
  EXPECT_EQ(target->cd.inscode(1).view(), "");
  EXPECT_EQ(resid(2), "10");
  EXPECT_EQ(log.count_message(341), 1);
}

TEST_F(TransferResNumb, EveryDuplicatePairOfAChainIsReported)
{
  // Source residues numbered 5, 5, 5 give three pairs in chain A; the same
  // number in chain B is no duplicate.
  trv::test::build_model(*target, {{"A", 1, 3}, {"B", 1, 1}});
  trv::test::build_model(*source, {{"A", 5, 1}, {"B", 5, 1}, {"C", 5, 1}, {"D", 5, 1}});
  source->cd.inscode(1) = source->cd.inscode(2) = source->cd.inscode(3) = "A";
  align({1, 2, 3, 4}, {1, 2, 3, 4});
  trv::test::LogCapture log;
  transfer();
  EXPECT_EQ(log.count_message(342), 3);
  std::vector<std::string> pairs;
  for (const std::string& r : log.records())
    if (r.find("342") != std::string::npos) pairs.push_back(r);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_NE(pairs[0].find(" 5A"), std::string::npos) << pairs[0];
  EXPECT_NE(pairs[2].find(" 5A"), std::string::npos) << pairs[2];
}

TEST_F(TransferResNumb, AChainTakesTheIdentifierOfItsLastAlignedResidue)
{
  // Target chain A holds residues aligned with source chains X and then Y;
  // target chain B has no aligned residue and keeps its identifier.
  trv::test::build_model(*target, {{"A", 1, 4}, {"B", 1, 2}});
  trv::test::build_model(*source, {{"X", 1, 2}, {"Y", 1, 2}});
  align({1, 2, 3, 4, 0, 0}, {1, 2, 3, 4, 5, 6});
  transfer();
  EXPECT_EQ(target->seq.segid(1).view(), "Y");
  EXPECT_EQ(target->seq.segid(2).view(), "B");
  EXPECT_EQ(source->seq.segid(1).view(), "X");
}

TEST_F(TransferResNumb, AResidueCountOtherThanTheEntrysChangesNothing)
{
  trv::test::build_model(*target, {{"A", 100, 3}});
  trv::test::build_model(*source, {{"S", 1, 3}});
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> entries = {
      {{1, 2, 3}, {1, 2, 0}},  // the target's entry has only two residues
      {{1, 2, 0}, {1, 2, 3}},  // the source's
  };
  for (const auto& [src, tgt] : entries) {
    trv::test::build_alignment(*aln, {{"src", std::vector<int>(src[2] ? 3 : 2, 1), src},
                                      {"tgt", std::vector<int>(tgt[2] ? 3 : 2, 1), tgt}});
    trv::test::LogCapture log;
    EXPECT_THROW(transfer(), trv::Failure);
    EXPECT_EQ(log.count_message(340), 1);
    EXPECT_EQ(resid(1), "100");
    EXPECT_EQ(target->seq.segid(1).view(), "A");
  }
  // An alignment with positions but one entry only.
  trv::test::build_alignment(*aln, {{"src", {1, 1, 1}, {1, 2, 3}}});
  trv::test::LogCapture log;
  EXPECT_THROW(transfer(), trv::Failure);
  EXPECT_EQ(log.count_message(340), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_SEQUENCE_MISMATCH_ERROR);
  EXPECT_EQ(resid(3), "102");
}

}  // namespace
