// The model family through its exported functions, for the states that C
// code cannot set up yet (a residue topology, group restraints, pseudo
// atoms): disulfides across reads, atom classes, pseudo atoms re-attached
// or refused, disulfide pairs of lost residues, and patching.
//
// tests/data/pdb/pdb.peptide_ss: chain A ALA CYS GLY SER CYS ALA (SG atoms
// of residues 2 and 5 2.03 Angstrom apart, each cysteine with HG1), chain
// B GLY SER ALA.
#include <tarvesse/model.h>
#include <tarvesse/model_commands.h>

#include "objects/memory_atom_classes.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/special_common.hpp"
#include "objects/alloc_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace ar = trv::atom_residue_routines;
using trv::test::LogCapture;

constexpr int cys = 2;  // residue type of cysteine

class ModelInterface : public ::testing::Test {
protected:
  // Each test starts with the message catalogue loaded, no pending error, resdih.lib read into
  // libs, and fresh io data, which TearDown releases.
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::rdlib_routines::rdrdih((trv::test::trvlib_dir() / "resdih.lib").string(), *libs);
    trv::memory_io_data::init_io_data(io);
  }
  void TearDown() override { trv::memory_io_data::dealloc_io_data(io); }

  // Reads the mini topology into the libraries.
  void read_topology()
  {
    ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
    // iatund must be set from the libraries after the topology is read, because the "UNDF" type is
    // looked up in them.
    trv::special_common::iatund = ar::iacrmtyp("UNDF", *libs);
  }

  // *ierr of trv_model_read2 (keep >= 0) or trv_model_read (keep < 0).
  int read(trv::model& mdl, const std::string& path, const std::string& first = "FIRST:@",
           const std::string& last = "LAST:", int keep = -1)
  {
    // Builds two 10-character fields. For example, "FIRST:@" is padded to 10 characters, then
    // "LAST:" is appended and the whole block padded to 20. The 10 passed to the readers is this
    // field width.
    std::string block = first;
    block.resize(10, ' ');
    block += last;
    block.resize(20, ' ');
    trv_file* fh = trv_file_open(path.c_str(), "r");
    EXPECT_NE(fh, nullptr);
    int ierr = -1;
    // A keep of 0 or more selects trv_model_read2 and passes keep on. A negative keep selects
    // trv_model_read.
    if (keep >= 0)
      trv_model_read2(&mdl, &io, libs.get(), fh, "PDB", block.data(), 10, keep, &ierr);
    else
      trv_model_read(&mdl, &io, libs.get(), fh, "PDB", block.data(), 10, &ierr);
    // The close status is kept apart, so the returned value is the read's alone.
    int close_err = 0;
    trv_file_close(fh, &close_err);
    return ierr;
  }
  int read_peptide(trv::model& mdl, const std::string& first = "FIRST:@", const std::string& last = "LAST:",
                   int keep = -1)
  {
    return read(mdl, peptide, first, last, keep);
  }

  // The PDB text trv_model_write gives for the whole model.
  std::string write_pdb(trv::model& mdl)
  {
    // Writes the whole model to out.pdb in the temporary directory and returns the file's text.
    const auto path = dir / "out.pdb";
    trv_file* fh = trv_file_open(path.c_str(), "w");
    int ierr = -1;
    trv_model_write(&mdl, libs.get(), nullptr, 0, fh, "PDB", 0, 1, "", &ierr);
    EXPECT_EQ(ierr, 0);
    trv_file_close(fh, &ierr);
    return trv::test::read_file(path);
  }

  int patch(trv::model& mdl, const std::string& name, const std::vector<int>& residues)
  {
    int ierr = -1;
    // The residue numbers go in as a pointer and a count, so an empty or one-element list can be
    // passed.
    trv_model_patch(&mdl, libs.get(), name.c_str(), residues.data(), static_cast<int>(residues.size()), &ierr);
    return ierr;
  }

  // Group restraints whose classes are "CYS_SG" for the SG of a cysteine,
  // "CSS_SG" for that of a bridged one and "ANY" for every other atom.
  void attach_classes(trv::model& mdl)
  {
    // Appends three class entries. Each step raises natmcls, sets maxatmcls to the new count and
    // reallocates before the new slot is filled. The table is then attached to the model.
    trv::atom_classes& table = gr->classes;
    const struct {
      int cls;
      const char *residue, *atom;
    } entries[] = {{1, "CYS", "SG"}, {2, "CSS", "SG"}, {3, "*", "*"}};
    for (const auto& e : entries) {
      const int k = ++table.natmcls;
      table.maxatmcls = k;
      trv::memory_atom_classes::alloc_atom_classes(table);
      table.iatmgrp(k) = e.cls;
      table.attmod(1, k) = e.residue;
      table.attmod(2, k) = e.atom;
    }
    mdl.gprsr = gr.get();
  }

  // Classes of the SG atoms of residues 2 and 5.
  std::vector<int> sg_classes(const trv::model& mdl)
  {
    std::vector<int> out;
    // Looks up each SG atom by name within its residue and returns its class from iatta.
    for (int r : {2, 5}) out.push_back(mdl.iatta(ar::find_atom_name(mdl.cd, mdl.seq.nres, r, "SG")));
    return out;
  }

  // A file of `residues` alanines of five atoms each.
  std::string alanines(const std::string& name, int residues)
  {
    std::string text;
    // Five atoms per residue, with x = 1.5 times the residue number, so 12 residues give 60 atoms
    // and 8 give 40.
    for (int r = 1; r <= residues; ++r)
      for (const char* atom : {" N  ", " CA ", " C  ", " O  ", " CB "})
        text += trv::test::pdb_atom_line({.name = atom, .resnum = std::to_string(r), .x = 1.5f * r}) + "\n";
    return dir.write(name, text).string();
  }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
  trv::test::GroupRestraints gr;
  trv::io_data io;
  trv::test::TempDir dir;
  const std::string peptide = (std::filesystem::path(TRV_TEST_DATA_DIR) / "pdb" / "pdb.peptide_ss").string();
};

// ---- Disulfides and atom classes across reads -------------------------------------------------

TEST_F(ModelInterface, PatchedDisulfidesSurviveOnlyAReadThatKeepsThem)
{
  read_topology();
  ASSERT_EQ(read_peptide(*mdl), 0);
  ASSERT_EQ(patch(*mdl, "DISU", {2, 5}), 0);
  ASSERT_EQ(mdl->nss, 1);
  attach_classes(*mdl);

  struct Case {
    int keep;  // -1: trv_model_read
    int pairs;
  };
  // nss is set back to 1 before each read, so both cases start with a pair. A keep of 1 keeps it.
  // A plain read drops it, and SSBOND is then missing from the written file.
  for (const Case c : {Case{1, 1}, Case{-1, 0}}) {
    mdl->nss = 1;
    ASSERT_EQ(read_peptide(*mdl, "FIRST:@", "LAST:", c.keep), 0);
    EXPECT_EQ(mdl->nss, c.pairs) << c.keep;
    EXPECT_EQ(sg_classes(*mdl), (std::vector<int>{2, 2})) << c.keep;  // classed as bridged in that read
    const std::string written = write_pdb(*mdl);
    EXPECT_EQ(written.find("SSBOND") != std::string::npos, c.pairs == 1) << written;
  }
  // A plain read on a model whose pair is gone classes both SG atoms as ordinary cysteines.
  ASSERT_EQ(read_peptide(*mdl), 0);
  EXPECT_EQ(sg_classes(*mdl), (std::vector<int>{1, 1}));
}

TEST_F(ModelInterface, AttachingGroupRestraintsSetsAndClearsEveryClass)
{
  read_topology();
  ASSERT_EQ(read_peptide(*mdl), 0);
  ASSERT_EQ(patch(*mdl, "DISU", {2, 5}), 0);
  attach_classes(*mdl);
  // Detaching first makes trv_model_gprsr_set the call that assigns the classes.
  mdl->gprsr = nullptr;
  // Copies the classes of the first natm atoms in order.
  const auto classes = [&] { return std::vector<int>(&mdl->iatta(1), &mdl->iatta(1) + mdl->cd.natm); };

  trv_model_gprsr_set(mdl.get(), libs.get(), gr.get());
  EXPECT_EQ(mdl->gprsr, gr.get());
  EXPECT_EQ(sg_classes(*mdl), (std::vector<int>{2, 2}));  // the disulfide list is used
  for (const int c : classes()) EXPECT_GE(c, 1);
  trv_model_gprsr_unset(mdl.get(), libs.get());
  EXPECT_EQ(mdl->gprsr, nullptr);
  // Unsetting zeroes the class of every atom.
  EXPECT_EQ(classes(), std::vector<int>(static_cast<std::size_t>(mdl->cd.natm), 0));
}

TEST_F(ModelInterface, PairsOfResiduesAReadLostAreDropped)
{
  ASSERT_EQ(read_peptide(*mdl, "FIRST:@", "LAST:@"), 0);
  ASSERT_EQ(mdl->seq.nres, 6);
  attach_classes(*mdl);
  const auto set_pairs = [&](const std::vector<std::array<int, 2>>& pairs) {
    mdl->nss = static_cast<int>(pairs.size());
    // amaxmodel is called after nss is set, so the pair array has room for nss pairs before it is
    // filled from 1.
    trv::alloc_routines::amaxmodel(*mdl);
    for (int k = 1; k <= mdl->nss; ++k) {
      mdl->iss(1, k) = pairs[static_cast<std::size_t>(k - 1)][0];
      mdl->iss(2, k) = pairs[static_cast<std::size_t>(k - 1)][1];
    }
  };

  set_pairs({{2, 6}});
  LogCapture log;
  // Reading residues 1 to 4 with keep 1 drops the pair (2, 6), because 6 is beyond the 4 residues
  // read.
  ASSERT_EQ(read_peptide(*mdl, "1:A", "4:A", 1), 0);
  ASSERT_EQ(mdl->seq.nres, 4);
  EXPECT_EQ(mdl->nss, 0);
  EXPECT_TRUE(log.contains("trv_mod_593W> Disulfide pair of residues       2 and       6 is dropped: the model read has       4 residues"))
      << log.text();
  EXPECT_EQ(write_pdb(*mdl).find("SSBOND"), std::string::npos);

  // The pairs that stay keep their order.
  set_pairs({{4, 6}, {1, 3}, {0, 2}, {2, 4}});
  log.clear();
  ASSERT_EQ(read_peptide(*mdl, "1:A", "4:A", 1), 0);
  EXPECT_EQ(log.count_message(593), 2);
  ASSERT_EQ(mdl->nss, 2);
  EXPECT_EQ(mdl->iss(1, 1), 1);
  EXPECT_EQ(mdl->iss(2, 1), 3);
  EXPECT_EQ(mdl->iss(1, 2), 2);
  EXPECT_EQ(mdl->iss(2, 2), 4);
}

// ---- Pseudo atoms -----------------------------------------------------------------------------

TEST_F(ModelInterface, PseudoAtomsFollowTheNewAtomsOrStopTheRead)
{
  ASSERT_EQ(read_peptide(*mdl), 0);
  // One pseudo atom defined on atom 5.
  trv::test::add_pseudo_atom(*mdl, {5});
  // After the shorter read the pseudo atom is appended after the new atoms, at natm + 1, in the
  // residue of atom 5.
  ASSERT_EQ(read_peptide(*mdl, "2:A", "4:A"), 0);
  const int n = mdl->cd.natm;
  EXPECT_EQ(mdl->cd.natmtot, n + 1);
  EXPECT_EQ(mdl->cd.atmnam(n + 1).padded(), "PSD ");
  EXPECT_EQ(mdl->cd.iresatm(n + 1), mdl->cd.iresatm(5));

  trv::test::Model big;
  ASSERT_EQ(read(*big, alanines("sixty.pdb", 12)), 0);
  ASSERT_EQ(big->cd.natm, 60);
  // The pseudo atom is defined on atom 50 of the 60. The next read has only 40 atoms, so the read
  // returns 1 with an index error, yet natmtot is 41.
  trv::test::add_pseudo_atom(*big, {50});
  LogCapture log;
  EXPECT_EQ(read(*big, alanines("forty.pdb", 8)), 1);
  EXPECT_EQ(big->cd.natm, 40);
  EXPECT_EQ(big->cd.natmtot, 41);  // re-attached before the check
  EXPECT_TRUE(log.contains("trv_mod_581E> A pseudo atom is defined on atom      50, but the model read has      40 atoms"))
      << log.text();
  EXPECT_EQ(trv::test::current_error().code, TRV_INDEX_ERROR);
}

TEST_F(ModelInterface, ClearingKeepsThePseudoAtomDefinitions)
{
  ASSERT_EQ(read_peptide(*mdl), 0);
  trv::test::add_pseudo_atom(*mdl, {5, 6});
  // Clearing the topology removes every real atom but keeps the pseudo atom on atoms 5 and 6,
  // which becomes atom 1.
  trv_model_topology_clear(mdl.get());
  EXPECT_EQ(mdl->cd.natm, 0);
  EXPECT_EQ(mdl->cd.natmtot, 1);
  EXPECT_EQ(mdl->psd.npsd, 1);
  EXPECT_EQ(mdl->psd.nindpsd, 2);
  EXPECT_EQ(mdl->psd.indpsd(2), 6);
  EXPECT_EQ(mdl->cd.atmnam(1).padded(), "PSD ");
}

// ---- Patching ---------------------------------------------------------------------------------

TEST_F(ModelInterface, DisulfidePatchDeletesHydrogensAndReindexesTheDihedrals)
{
  read_topology();
  io.read_hydrogen = true;
  ASSERT_EQ(read_peptide(*mdl), 0);
  // With hydrogens read the peptide has 49 atoms.
  ASSERT_EQ(mdl->cd.natm, 49);
  LogCapture log;
  // The residues are given as 5, 2 but stored as the pair (2, 5). Two atoms are deleted, HG1 of
  // residue 2 among them.
  ASSERT_EQ(patch(*mdl, "DISU", {5, 2}), 0) << log.text();
  ASSERT_EQ(mdl->nss, 1);
  EXPECT_EQ(mdl->iss(1, 1), 2);
  EXPECT_EQ(mdl->iss(2, 1), 5);
  EXPECT_EQ(mdl->cd.natm, 47);
  EXPECT_EQ(ar::find_atom_name(mdl->cd, mdl->seq.nres, 2, "HG1"), 0);

  // The dihedral atoms of the residues after the cysteines are those of
  // the same file read without hydrogens.
  trv::test::Model plain;
  io.read_hydrogen = false;
  ASSERT_EQ(read_peptide(*plain), 0);
  int defined = 0;
  // Atom indices shift after the deletion, so defined dihedral atoms are compared by name and
  // residue with the hydrogen-free read. Where either side is undefined, both must be undefined.
  for (int r = 6; r <= mdl->seq.nres; ++r)
    for (int d = 1; d <= 9; ++d)
      for (int a = 1; a <= 4; ++a) {
        const int atom = mdl->idihres(a, d, r), expected = plain->idihres(a, d, r);
        if (expected < 1 || atom < 1) {
          EXPECT_EQ(atom, expected) << r << " " << d;
          continue;
        }
        ++defined;
        EXPECT_EQ(mdl->cd.atmnam(atom), plain->cd.atmnam(expected)) << r << " " << d << " " << a;
        EXPECT_EQ(mdl->cd.iresatm(atom), plain->cd.iresatm(expected)) << r << " " << d << " " << a;
      }
  // More than 20 defined atoms ensures the comparison above was not empty.
  EXPECT_GT(defined, 20);

  // The same pair again, in either order: warned, nothing changes.
  for (const std::vector<int>& pair : {std::vector<int>{2, 5}, std::vector<int>{5, 2}}) {
    log.clear();
    EXPECT_EQ(patch(*mdl, "DISU", pair), 0);
    EXPECT_EQ(log.count_message(481), 1);
    EXPECT_EQ(mdl->nss, 1);
    EXPECT_EQ(mdl->cd.natm, 47);
  }
}

TEST_F(ModelInterface, BadPatchRequestsChangeNothing)
{
  read_topology();
  ASSERT_EQ(read_peptide(*mdl), 0);
  // An x coordinate is kept to show that no refused request moves an atom.
  const float x9 = mdl->cd.x(9);
  struct Case {
    std::vector<int> residues;
    std::string name;
    int message;
  };
  // Each refused request must return 1, log its message number once, and leave the pair count,
  // atom count and coordinates unchanged.
  for (const Case& c : {Case{{2, 99}, "DISU", 247}, Case{{0, 5}, "DISU", 247}, Case{{2}, "DISU", 283},
                        Case{{2, 5}, "NOPE", 482}, Case{{2, 2}, "DISU", 937}}) {
    LogCapture log;
    EXPECT_EQ(patch(*mdl, c.name, c.residues), 1);
    EXPECT_EQ(log.count_message(c.message), 1) << c.name << " " << c.residues.size();
    EXPECT_EQ(mdl->nss, 0);
    EXPECT_EQ(mdl->cd.natm, 47);
    EXPECT_EQ(mdl->cd.x(9), x9);
  }
  // The model stays usable: a sound patch still applies.
  EXPECT_EQ(patch(*mdl, "DISU", {2, 5}), 0);
  EXPECT_EQ(mdl->nss, 1);
}

TEST_F(ModelInterface, PatchSsFindsTheBridgeAndReattachesPseudoAtoms)
{
  ASSERT_EQ(read_peptide(*mdl), 0);
  // The pseudo atom on atom 7 sits at natm + 1.
  trv::test::add_pseudo_atom(*mdl, {7});
  const int psd = mdl->cd.natm + 1;

  // Without a topology nothing runs, the pseudo atoms included.
  mdl->cd.atmnam(psd) = "OLD";
  int ierr = -1;
  LogCapture log;
  // Without a topology the call returns 1, logs 583 once, and leaves the pseudo atom's name as
  // set.
  trv_model_patch_ss(mdl.get(), libs.get(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(583), 1);
  EXPECT_EQ(mdl->cd.atmnam(psd).view(), "OLD");

  read_topology();
  // With the topology the SG pair (2, 5) is found and the pseudo atom is re-attached.
  trv_model_patch_ss(mdl.get(), libs.get(), &ierr);
  EXPECT_EQ(ierr, 0) << log.text();
  ASSERT_EQ(mdl->nss, 1);
  EXPECT_EQ(mdl->iss(1, 1), 2);
  EXPECT_EQ(mdl->iss(2, 1), 5);
  EXPECT_EQ(mdl->cd.atmnam(mdl->cd.natm + 1).view(), "PSD");

  // Three cysteines whose SG atoms are all within 2.5 Angstrom: 523, and
  // the pseudo atom is re-attached all the same.
  std::string text;
  // The SG-to-SG distances are 2.0, sqrt(1 + 2.89) ≈ 1.97 and sqrt(1 + 2.89) ≈ 1.97, all under
  // 2.5.
  const float sg[3][3] = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {1.0f, 1.7f, 0.0f}};
  for (int r = 1; r <= 3; ++r) {
    // The other atoms sit at x = 6, 12 and 18 with y = 5, apart from the SG atoms near the origin.
    const float x = 6.0f * static_cast<float>(r);
    for (const char* atom : {" N  ", " CA ", " C  ", " O  ", " CB "})
      text += trv::test::pdb_atom_line({.name = atom, .resname = "CYS", .resnum = std::to_string(r), .x = x, .y = 5.0f}) +
              "\n";
    text += trv::test::pdb_atom_line({.name = " SG ", .resname = "CYS", .resnum = std::to_string(r), .x = sg[r - 1][0],
                                      .y = sg[r - 1][1], .z = sg[r - 1][2]}) +
            "\n";
  }
  trv::test::Model three;
  ASSERT_EQ(read(*three, dir.write("three.pdb", text).string()), 0);
  trv::test::add_pseudo_atom(*three, {2});
  // Three residues of six atoms make 18 atoms, so the pseudo atom is atom 19.
  three->cd.atmnam(19) = "OLD";
  log.clear();
  trv_model_patch_ss(three.get(), libs.get(), &ierr);
  // With three cysteines in range the call returns 1, logs 523 once and adds no pair, yet the
  // pseudo atom is still renamed "PSD".
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(523), 1) << log.text();
  EXPECT_EQ(three->nss, 0);
  EXPECT_EQ(three->cd.atmnam(19).view(), "PSD");
}

}  // namespace
