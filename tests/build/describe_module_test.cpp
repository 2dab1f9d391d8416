// The description of alignment entries against golden logs: a sequence
// entry, and a template built in memory (CA per residue along x, SG atoms
// of the cysteines, omega angles set directly).
#include "build/describe_module.hpp"

#include "features/getdata_routines.hpp"
#include "objects/memory_io_data.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::test::LogCapture;
using trv::test::ResidueSpec;
using trv::test::standard_type;

// Each test starts with the messages loaded, the error state cleared, the shipped residue-type
// library read and a fresh io_data; TearDown frees that io_data. run() reports one describe call
// on the fixture's alignment as a flag, which these tests read as 0 for success and 1 for a
// refusal.
class Describe : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    // A fatal failure inside SetUp makes gtest skip the test body, so no test runs without the
    // residue types that standard_type and the golden residue names rely on.
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv::memory_io_data::init_io_data(io);
  }
  void TearDown() override { trv::memory_io_data::dealloc_io_data(io); }

  int run() { return trv::flag_of([&] { trv::describe_module::describe(*aln, io, *libs); }); }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::io_data io;
};

// Maps each one-letter code to its standard residue type, keeping the order; an empty string gives
// an empty vector.
std::vector<int> types_of(const std::string& codes)
{
  std::vector<int> types;
  for (char c : codes) types.push_back(standard_type(c));
  return types;
}

// The residues aligned are 1..10; the last K (residue 11) has no position.
TEST_F(Describe, SequencesGiveTheirCysteinesAndCharges)
{
  trv::test::build_alignment(*aln, {{"seqa", types_of("CDDDEKKKKRK"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
  // The name is padded with blanks on both sides, but the golden heading prints "seqa", so the
  // blanks are dropped before printing.
  trv::cstring_assign_(aln->alnseq(1).atom_file, "  seqa  ");
  LogCapture log;
  ASSERT_EQ(run(), 0);
  // A sequence has no PDB numbering, so the RESPDB column stays empty and the residue appears as
  // its one-letter code. The charges count only aligned residues: the acids are D2, D3, D4 and E5
  // (4), and the bases are K6 to K9 and R10 (5). The unaligned K11 is left out, so the total is 5
  // - 4 = 1.
  const std::vector<std::string> golden = {
      "\n\n\nCharacterization of sequence :    1 seqa\n\n",
      "\n\n>> Positions of CYS residues: \n",
      "               #   RESPDB  RES\n          --------------------",
      "               1           C",
      "\n\n>> Charges: \n",
      "          Number of ASP & GLU residues :     4          \n"
      "Number of LYS & ARG residues :     5          \n"
      "Total charge                 :     1\n",
      "",
  };
  // The whole record list is compared, so the number, order and exact text of the records all
  // matter, including the trailing empty record.
  EXPECT_EQ(log.records(), golden);
}

// Residues: 1 C, 2 A, 3 G (no CA), 4 A, 5 C, 6 A, 7 A, 8 C, 9..14 A.
// SG-SG: 5-8 2.49 (a bridge), 1-5 2.50 (none). CA-CA: 2-4 5.5 across the
// residue without CA, 10-11 6.0, the others 3.8.
class DescribeStructure : public Describe {
protected:
  void SetUp() override
  {
    Describe::SetUp();
    // Here r is 0-based, so residue numbers are r + 1; the cysteines are residues 1, 5 and 8.
    const std::string codes = "CAGACAACAAAAAA";
    std::vector<float> ca_x(codes.size());
    float x = 0.0f;
    for (std::size_t r = 0; r < codes.size(); ++r) {
      // Consecutive CAs sit 3.8 apart, with two exceptions. At r == 3 the step is only 1.7, so
      // ca_x[3] - ca_x[1] = 1.7 + 3.8 + ... = 9.3 - 3.8 = 5.5 across the CA-less residue 3. At r
      // == 10 the step is 6.0, between residues 10 and 11.
      if (r > 0) x += r == 3 ? 5.5f - 3.8f : r == 10 ? 6.0f : 3.8f;
      ca_x[r] = x;
    }
    // Every SG shares this x and z = 5, so SG-SG distances are differences in y: 12.49 - 10.0 =
    // 2.49 for 5-8, 10.0 - 7.5 = 2.50 for 1-5, and 4.99 for 1-8. Only 5-8 appears as a bridge,
    // since the cutoff is strict. sg_y is indexed only at r = 0, 4 and 7.
    const float sg_x = ca_x[4];
    const std::vector<float> sg_y = {7.5f, 0, 0, 0, 10.0f, 0, 0, 12.49f};
    std::vector<ResidueSpec> residues;
    for (std::size_t r = 0; r < codes.size(); ++r) {
      ResidueSpec res{standard_type(codes[r]), {}};
      // Residue 3 gets an N but no CA, which produces the "13 of 14" warning and the 5.5 gap
      // between residues 2 and 4.
      if (r == 2)
        res.atoms.push_back({"N", {ca_x[1] + 2.0f, 2.0f, 0.0f}, "N"});
      else
        res.atoms.push_back({"CA", {ca_x[r], 0.0f, 0.0f}, "C"});
      if (codes[r] == 'C') res.atoms.push_back({"SG", {sg_x, sg_y[r], 5.0f}, "S"});
      residues.push_back(res);
    }
    // Every residue is aligned at the position equal to its own number.
    std::vector<int> column;
    for (int r = 1; r <= static_cast<int>(codes.size()); ++r) column.push_back(r);
    trv::test::build_alignment(*aln, {{"tmpl", types_of(codes), column}});
    trv::test::set_template_structure(*aln, 1, residues);
    trv::coordinates& cd = aln->struc(1).cd;
    // Each residue's PDB number is its index with a blank insertion code. The exception is residue
    // 11, relabelled 10A, so two residues carry number 10; the break listing shows it as "10A".
    for (int r = 1; r <= static_cast<int>(codes.size()); ++r) {
      cd.resnum(r) = r;
      cd.inscode(r) = " ";
    }
    cd.resnum(11) = 10;
    cd.inscode(11) = "A";
    trv::cstring_assign_(aln->alnseq(1).atom_file, "tmpl");
    trv::cstring_assign_(aln->alnseq(1).found_file, "dir/tmpl.pdb");
    trv::test::hold_template_structure(*aln, 1);
    // The golden log lists only deviations from 180 above 30. 150 and -150 are exactly 30 and are
    // not listed, while 149.9 (30.1), 0.0 (180) and 10.0 (170) are. Each value at residue r is
    // printed with the pair r-(r+1); residue 14 has no successor and gets the short line. -999
    // produces no line.
    set_omega({{2, 150.0f}, {3, -150.0f}, {4, 149.9f}, {6, -999.0f}, {7, 0.0f}, {14, 10.0f}});
  }
  // Omega of the given residues, 180 elsewhere, taken as computed.
  void set_omega(const std::vector<std::pair<int, float>>& values)
  {
    trv::structure& struc = aln->struc(1);
    // Resetting every residue to 180 first means only the listed residues deviate, whatever an
    // earlier call set.
    for (int r = 1; r <= aln->seq(1).nres; ++r) struc.dih(r, 4) = 180.0f;
    for (const auto& [r, omega] : values) struc.dih(r, 4) = omega;
    trv::getdata_routines::setmem(trv::getdata_routines::kind_dihedrals, 1, true, *aln);
  }
};

TEST_F(DescribeStructure, BridgesOmegaDeviationsAndChainBreaks)
{
  LogCapture log;
  ASSERT_EQ(run(), 0);
  // Both chain breaks exceed 5.00: 5.5 between residues 2 and 4, and 6.0 between residues 10 and
  // 11. The "<" marks the two residues whose CAs are too far apart.
  const std::vector<std::string> golden = {
      "fndatmi_285W> Main-chain atom CA found in only      13 of      14 residues",
      "\n\n\nCharacterization of structure:    1 tmpl\nAtom file                    :    1 dir/tmpl.pdb\n\n",
      "\n\n>> Positions of CYS residues: \n",
      "               #   RESPDB  RES\n          --------------------",
      "               1        1  CYS",
      "               5        5  CYS",
      "               8        8  CYS",
      "\n\n>> Charges: \n",
      "          Number of ASP & GLU residues :     0          \n"
      "Number of LYS & ARG residues :     0          \n"
      "Total charge                 :     0\n",
      "\n\n>> CYS--CYS disulfides [defined by SG-SG < 2.50A]: \n",
      "            #  IR1 NUM1 RES1     IR2 NUM2 RES2     IA1 ATM1      IA2 ATM2\n"
      "          ---------------------------------------------------------------",
      "            1    5   5  CYS  --     8   8  CYS       7 SG   --    11 SG",
      "\n\n\n>> Omega deviations from 180 larger than [degrees]:   30.000\n",
      "            RES-RES    #    PDBNO-PDBNO     OMEGA\n          ---------------------------------------",
      "          ALA -CYS      4       4 -   5     149.9",
      "          ALA -CYS      7       7 -   8       0.0",
      "ALA     14     10.0",
      "\n\n\n>> Chain breaks [A]:     5.00\n",
      "\n          Break [A]:     5.50",
      "              1  CYS      1",
      "              2  ALA      2  <",
      "              3  GLY      3",
      "              4  ALA      4  <",
      "              5  CYS      5",
      "\n          Break [A]:     6.00",
      "              7  ALA      7",
      "              8  CYS      8",
      "              9  ALA      9",
      "             10  ALA     10  <",
      "             11  ALA     10A <",
      "             12  ALA     12",
      "             13  ALA     13",
      "",
  };
  EXPECT_EQ(log.records(), golden);
  // Residue 3, which has no CA, holds 0 here. The entry for residue 8 holds 11, the atom number of
  // its SG in the golden disulfide line; the atoms run CA, SG, CA, N, CA, CA, SG, CA, CA, CA, SG.
  EXPECT_EQ(aln->struc(1).idsta1(3), 0);
  EXPECT_EQ(aln->struc(1).idsta2(8), 11);
}

// Both refusals return 1 and print no characterization heading.
TEST_F(DescribeStructure, RefusalsWriteNoReport)
{
  {
    trv::test::Alignment empty;
    LogCapture log;
    EXPECT_EQ(trv::flag_of([&] { trv::describe_module::describe(*empty, io, *libs); }), 1);
    EXPECT_EQ(log.count_message(587), 1);
    EXPECT_FALSE(log.contains("Characterization"));
  }
  trv_error_clear();
  // A template whose atom file is found nowhere: the search's message.
  aln->struc(1).lookup_flag = true;
  // With lookup_flag set and the coordinates marked as not held, describe must search for the atom
  // file, and the failure message names that file.
  trv::getdata_routines::setmem(trv::getdata_routines::kind_coordinates, 1, false, *aln);
  trv::cstring_assign_(aln->alnseq(1).atom_file, "no_such_atom_file");
  LogCapture log;
  EXPECT_EQ(run(), 1);
  EXPECT_NE(trv::test::current_error().message.find("no_such_atom_file"), std::string::npos);
  EXPECT_FALSE(log.contains("Characterization"));
  trv_error_clear();
}

}  // namespace
