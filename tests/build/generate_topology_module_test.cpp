// Topology generation along an alignment entry, directly and through
// trv_model_topology_generate, on the mini topology fixture (ALA GLY SER
// CYS PRO): entry checks, chain naming, template reading only when a
// residue type lacks topology, appending and failures.
#include "build/generate_topology_module.hpp"

#include "objects/memory_io_data.hpp"
#include "objects/special_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>
#include <tarvesse/model.h>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace gt = trv::generate_topology_module;
using trv::test::LogCapture;

// The mini topology fixture covers ALA, GLY, SER, CYS and PRO only, so W serves as the residue
// type without topology.
class GenerateTopology : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
    // iatund is process-wide state, so each test sets it again before any generation.
    trv::special_common::iatund = trv::atom_residue_routines::iacrmtyp("UNDF", *libs);
    trv::memory_io_data::init_io_data(io);
  }
  void TearDown() override { trv::memory_io_data::dealloc_io_data(io); }

  // Entry k gets `codes` (chains split at '/'); a template entry names a
  // structure whose atom file does not exist, so reading it fails.
  void entry(int k, const std::string& codes, bool is_template = false)
  {
    // The entry is named "e" plus its number, which lets the interface test look for "e2" in the
    // log.
    trv::test::set_alignment_entry(*aln, k, "e" + std::to_string(k), codes, *libs);
    if (is_template) trv::cstring_assign_from_fixed_(aln->seq(k).prottyp, "structureX");
    // naln grows to the longest entry but is never below 1, so an empty entry still leaves a
    // one-position alignment before amaxalignment runs.
    aln->naln = std::max(aln->naln, std::max(aln->seq(k).nres, 1));
    trv::alloc_routines::amaxalignment(*aln);
  }
  // index is 0-based: 0 picks alignment entry 1.
  int generate(int index, bool blank_single_chain = false)
  {
    return trv::flag_of(
        [&] { gt::generate_topology(index, false, blank_single_chain, *aln, *mdl, libs.top(), io, *libs); });
  }

  trv::test::TopologyLibraries libs;
  trv::test::Alignment aln;
  trv::test::Model mdl;
  trv::io_data io;
};

TEST_F(GenerateTopology, EntryIndexIsZeroBased)
{
  entry(1, "AG");
  entry(2, "SCP");
  ASSERT_EQ(generate(0), 0);
  EXPECT_EQ(mdl->seq.nres, 2);
  trv::test::Model other;
  LogCapture log;
  const int nchange = other->seq.nchange;
  // With two entries, index 2 is out of range. It logs message 214 and leaves the other model
  // untouched: its change counter is unchanged and it has no residues. Index -1 is refused as
  // well.
  EXPECT_EQ(trv::flag_of([&] { gt::generate_topology(2, false, false, *aln, *other, libs.top(), io, *libs); }), 1);
  EXPECT_EQ(log.count_message(214), 1);
  EXPECT_EQ(other->seq.nchange, nchange);
  EXPECT_EQ(other->seq.nres, 0);
  EXPECT_EQ(trv::flag_of([&] { gt::generate_topology(-1, false, false, *aln, *other, libs.top(), io, *libs); }), 1);
}

TEST_F(GenerateTopology, ChainIdentifiers)
{
  entry(1, "AG");
  ASSERT_EQ(generate(0, true), 0);
  // A single chain with the blank option gets a segid of 20 blanks; without the option it is named
  // "A".
  EXPECT_EQ(mdl->seq.segid(1).padded(), std::string(20, ' '));
  trv::test::Model named;
  ASSERT_EQ(trv::flag_of([&] { gt::generate_topology(0, false, false, *aln, *named, libs.top(), io, *libs); }), 0);
  EXPECT_EQ(named->seq.segid(1).view(), "A");

  std::string many = "G";
  for (int c = 2; c <= 63; ++c) many += "/G";
  // Chains 1 to 62 take their names in turn from the 62-character list below (c = 27 gives "0"),
  // and chain 63 gets an empty name.
  entry(2, many);
  trv::test::Model big;
  ASSERT_EQ(trv::flag_of([&] { gt::generate_topology(1, false, true, *aln, *big, libs.top(), io, *libs); }), 0);
  ASSERT_EQ(big->seq.nseg, 63);
  const std::string names = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
  for (int c = 1; c <= 62; ++c) EXPECT_EQ(big->seq.segid(c).view(), names.substr(c - 1, 1)) << c;
  EXPECT_EQ(big->seq.segid(63).view(), "");
}

TEST_F(GenerateTopology, TemplatesAreReadOnlyForResiduesWithoutTopology)
{
  entry(1, "AGS", true);
  entry(2, "AGS");
  LogCapture log;
  // Every residue of entry 2 has topology, so the missing template file of entry 1 never matters.
  ASSERT_EQ(generate(1), 0);  // the template's atom file is never looked for
  EXPECT_EQ(mdl->seq.nres, 3);

  entry(2, "AWS");  // W has no topology entry: the template is read, and fails
  trv::test::Model other;
  EXPECT_EQ(trv::flag_of([&] { gt::generate_topology(1, false, false, *aln, *other, libs.top(), io, *libs); }), 1);
  EXPECT_EQ(other->seq.nres, 0);
}

TEST_F(GenerateTopology, ResidueWithoutTopologyNeedsASecondEntry)
{
  entry(1, "AW");
  LogCapture log;
  const int seq_change = mdl->seq.nchange, cd_change = mdl->cd.nchange;
  // A residue without topology and no other entry to take atoms from makes generation fail with
  // message 477. Both change counters still rise by exactly one.
  EXPECT_EQ(generate(0), 1);
  EXPECT_EQ(log.count_message(477), 1);
  EXPECT_EQ(mdl->seq.nchange, seq_change + 1);
  EXPECT_EQ(mdl->cd.nchange, cd_change + 1);
}

TEST_F(GenerateTopology, ChainsAreAppendedAndKeptOnFailure)
{
  entry(1, "AG/S");
  // Each call appends. The first call gives residues 1 A and 2 G (chain A) and 3 S (chain B); the
  // second gives 4 and 5 (chain C) and 6 (chain D). So chain 3 starts at residue 4 and naming
  // continues across calls.
  ASSERT_EQ(generate(0), 0);
  ASSERT_EQ(generate(0), 0);
  ASSERT_EQ(mdl->seq.nseg, 4);
  EXPECT_EQ(mdl->seq.iress1(3), 4);
  EXPECT_EQ(mdl->seq.segid(4).view(), "D");

  // Chain 2 (W, no topology) finds no atom in entry 2, which is no template.
  entry(2, "A/W");
  entry(1, "AW");
  trv::test::Model other;
  LogCapture log;
  EXPECT_EQ(trv::flag_of([&] { gt::generate_topology(1, false, false, *aln, *other, libs.top(), io, *libs); }), 1);
  // Chain 1 (A) was built before chain 2 failed and stays in the model with its CB.
  ASSERT_GE(other->seq.nseg, 1);  // the failed chain is genseg's to leave as it stopped
  EXPECT_EQ(other->seq.iress2(1), 1);
  EXPECT_GT(trv::atom_residue_routines::find_atom_name(other->cd, other->seq.nres, 1, "CB"), 0);
}

TEST_F(GenerateTopology, ThroughTheInterface)
{
  entry(1, "AG");
  entry(2, "");
  int ierr = -1;
  {
    trv::test::Libraries bare;
    LogCapture log;
    // Libraries without topology give ierr 1, message 589, and no residues.
    trv_model_topology_generate(mdl.get(), aln.get(), &io, bare.get(), 0, 1, 0, &ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(log.count_message(589), 1);
    EXPECT_EQ(mdl->seq.nres, 0);
  }
  trv_error_clear();
  trv_model_topology_generate(mdl.get(), aln.get(), &io, libs.get(), 0, 1, 0, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(mdl->seq.nres, 2);
  // The total atom count equals the real atoms plus the pseudo atoms.
  EXPECT_EQ(mdl->cd.natmtot, mdl->cd.natm + mdl->psd.npsd);

  trv::test::Model empty;
  LogCapture log;
  // Index 1 is the empty entry "e2", which is refused with message 590 naming it.
  trv_model_topology_generate(empty.get(), aln.get(), &io, libs.get(), 1, 1, 0, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(590), 1);
  EXPECT_TRUE(log.contains("e2"));
  trv_error_clear();
}

}  // namespace
