/*
 * Checks how residue chain connectivity is derived from bonds and which residue types count as
 * having topology. bonded_residues builds a four-residue chain of two atoms per residue, writes
 * the given bond list, and can optionally build the partner table with autgen. The connectivity
 * queries see bonds only through that table, as the second test shows by skipping it. The topology
 * queries read a small inline topology and ask about single types and about a whole sequence.
 */
#include "topology/topology_routines.hpp"

#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"
#include "topology/patch_module.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

namespace tr = trv::topology_routines;
using trv::test::ChainSpec;

// Four residues of two atoms each (atoms 2r - 1 and 2r); the given bonds,
// then the partner table.
void bonded_residues(trv::model& mdl, const std::vector<std::pair<int, int>>& bonds, bool build_partners = true)
{
  trv::test::build_model(mdl, {ChainSpec{"A", 1, 4, 1, 2}});
  mdl.topo.nbond = static_cast<int>(bonds.size());
  // Allocation comes after nbond is set, so that iatb has a column for each bond.
  trv::alloc_routines::amaxmodel(mdl);
  for (int k = 1; k <= mdl.topo.nbond; ++k) {
    mdl.topo.iatb(1, k) = bonds[static_cast<std::size_t>(k - 1)].first;
    mdl.topo.iatb(2, k) = bonds[static_cast<std::size_t>(k - 1)].second;
  }
  // Without this step the bonds exist only in iatb, and the connectivity queries see none of them.
  if (build_partners) trv::patch_module::autgen(mdl, false, false);
}

TEST(ChainConnectivity, RunsOfBondedResidues)
{
  trv::test::load_messages();
  trv::test::Model mdl;
  // Residues 1-2 unbonded, 2-3 and 3-4 bonded (atom 4 of residue 2 to atom
  // 5 of residue 3, atom 6 to atom 7), plus bonds inside residues.
  bonded_residues(*mdl, {{1, 2}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}});
  EXPECT_FALSE(tr::residues_bonded(*mdl, 1, 2));
  EXPECT_TRUE(tr::residues_bonded(*mdl, 3, 2));
  // Residues 1 and 2 are not bonded, so the run starts at 2 and extends through 4.
  EXPECT_EQ(tr::get_connected_chain_start(*mdl, 1, 4), 2);
  EXPECT_EQ(tr::get_connected_chain_end(*mdl, 1, 4), 4);
  EXPECT_EQ(tr::get_connected_chain_len(*mdl, 2, 4), 3);
  // Residue 1 is bonded to nothing, so its run has length 1.
  EXPECT_EQ(tr::get_connected_chain_len(*mdl, 1, 4), 1);
  const tr::residue_run run = tr::find_longest_residue_chain(*mdl, 1, 4);
  EXPECT_EQ(run.start, 2);
  EXPECT_EQ(run.length, 3);

  // A range of one residue; two unbonded residues (end before start).
  EXPECT_EQ(tr::get_connected_chain_start(*mdl, 3, 3), 3);
  EXPECT_EQ(tr::get_connected_chain_end(*mdl, 3, 3), 3);
  // Over 1-2 with no link between them, the start moves to 2 while the end stays at 1.
  EXPECT_EQ(tr::get_connected_chain_start(*mdl, 1, 2), 2);
  EXPECT_EQ(tr::get_connected_chain_end(*mdl, 1, 2), 1);
  const tr::residue_run none = tr::find_longest_residue_chain(*mdl, 2, 1);
  // A reversed range yields its first bound as the start, with length 1.
  EXPECT_EQ(none.start, 2);
  EXPECT_EQ(none.length, 1);
}

TEST(ChainConnectivity, NothingIsBondedBeforeThePartnerTableIsBuilt)
{
  trv::test::Model mdl;
  bonded_residues(*mdl, {{4, 5}}, false);
  EXPECT_FALSE(tr::residues_bonded(*mdl, 2, 3));
  // With no partner table, the start search ends at the last residue.
  EXPECT_EQ(tr::get_connected_chain_start(*mdl, 1, 4), 4);
}

TEST(TopologyQueries, OneAtomEntriesAndTypeZeroHaveNoTopology)
{
  trv::test::load_messages();
  trv::test::TopologyLibraries libs;
  ASSERT_EQ(trv::test::read_topology_text(*libs, "RESI ALA 0.0\nATOM N NH1 -0.4\nATOM CA CT1 0.4\n"
                                                 "RESI TIP3 0.0\nATOM OH2 OT -0.8\n"),
            0);
  const int tip3 = trv::atom_residue_routines::icrm2int("TIP3", *libs);
  ASSERT_GT(tip3, 0);
  EXPECT_TRUE(tr::topology_available(tip3, *libs));
  EXPECT_FALSE(tr::topology_available(0, *libs));
  EXPECT_FALSE(tr::topology_available(2, *libs));  // CYS: no entry

  trv::sequence seq{};
  seq.nres = 4;
  trv::alloc_routines::amaxsequence(seq);
  // Residues 1 to 3 get TIP3's type and residue 4 gets type 1; the expected count is 1.
  for (int r = 1; r <= 4; ++r) seq.irestyp(r) = r <= 3 ? tip3 : 1;
  EXPECT_EQ(tr::count_residues_with_topology(seq, *libs), 1);
  // The sequence was allocated here, so it is freed here.
  trv::memory_sequence::dealloc_sequence(seq);
}

}  // namespace
