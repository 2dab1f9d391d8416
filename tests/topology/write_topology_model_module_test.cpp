/*
 * Tests the writer of CHARMM residue topology files. A fixture loads topology text or a library
 * file into TopologyLibraries. It writes that topology through write_topology_model_command to a
 * file in a temporary directory, then reads the file back as text. One test checks single lines of
 * the output exactly: record layout, wrapped bond lists, and PATC and patch records. Another reads
 * the written text into fresh libraries and compares every residue and patch entry with the
 * original, for three submodel settings.
 */
#include "topology/write_topology_model_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/lib_common.hpp"
#include "runtime/trv_file.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"
#include "topology/make_topology_model_module.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace wr = trv::write_topology_model_module;
using trv::test::LogCapture;
using trv::test::pool_name;
using trv::test::TopologyLibraries;

// Splits on newlines; a final newline adds no element, so text ending in a blank line ends the
// vector with "".
std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches whole lines only, so trailing spaces count.
bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class WriteTopology : public ::testing::Test {
protected:
  // Each test starts with messages loaded and no pending error, so flags and logged codes come
  // from the test itself.
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }
  // Writes the topology of `from` as the exported write does; returns the
  // flag and leaves the text in `text`.
  int write(TopologyLibraries& from, std::string& text)
  {
    const std::string path = (dir / "written.rtf").string();
    // The file is opened before the topology is written, so a failed write still leaves a file,
    // which is empty in the no-topology case.
    const int flag = trv::flag_of([&] {
      trv::OpenFile fh(path, "w");
      wr::write_topology_model_command(fh, from.top(), *from);
      fh.close();
    });
    text = trv::test::read_file(path);
    return flag;
  }
  TopologyLibraries libs;
  LogCapture log;
  trv::test::TempDir dir;
};

TEST_F(WriteTopology, NothingWithoutATopology)
{
  std::string text;
  // Empty libraries hold no topology, so the write fails, logs 589 and puts nothing in the file.
  EXPECT_EQ(write(libs, text), 1);
  EXPECT_TRUE(log.contains("589E>")) << log.text();
  EXPECT_EQ(text, "");
}

TEST_F(WriteTopology, Layout)
{
  ASSERT_EQ(trv::test::read_topology_text(*libs, R"(MASS 1 CT1 12.011 C
MASS 2 CT2 0.0 C
RESI ALA 0.0
ATOM N NH1 -0.47
BOND A1 B1 A2 B2 A3 B3 A4 B4 A5 B5 A6 B6 A7 B7 A8 B8 A9 B9
ANGL A B C
IC -C N CA C 1.345 -12345.5 180.0 107.0 1.49
RESI GLY 0.0
ATOM N NH1 0.0
PRES XPAT 1.0
ATOM ABCDEF CT2 0.5
DELE ATOM HN
DELE BOND N HN
BOND ABCDEF N
)"),
            0);
  std::string text;
  ASSERT_EQ(write(libs, text), 0) << log.text();
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GT(lines.size(), 10u);
  // Only the start of the title line is checked; the rest of it is not fixed by this test.
  EXPECT_EQ(lines[0].rfind("* CHARMM 22 residue topology file created by ", 0), 0u);
  EXPECT_EQ(lines[3], "* TARVESSE topology.submodel =   3");
  const int ct1 = trv::atom_residue_routines::iacrmtyp("CT1", *libs);
  char mass[64];
  // The number on a MASS line is the type index the libraries give CT1, so the expected line is
  // built from that index, not from the 1 in the input.
  std::snprintf(mass, sizeof mass, "MASS  %4d CT1     12.011 C", ct1);
  EXPECT_EQ(lines[4], mass);
  EXPECT_EQ(lines[5], "DECL -CA");  // no MASS line for a mass of 0
  EXPECT_TRUE(has_line(lines, "DEFA FIRS NONE LAST NONE"));
  EXPECT_TRUE(has_line(lines, "AUTO ANGLES DIHE"));

  EXPECT_TRUE(has_line(lines, "RESI ALA      0.00000"));
  EXPECT_TRUE(has_line(lines, "ATOM N    NH1    -0.47000"));
  // Nine bond pairs wrap after six: 12 names on the first BOND line and the other 6 on a second
  // line.
  EXPECT_TRUE(has_line(lines, "BOND A1 B1 A2 B2 A3 B3 A4 B4 A5 B5 A6 B6"));
  EXPECT_TRUE(has_line(lines, "BOND A7 B7 A8 B8 A9 B9"));
  EXPECT_TRUE(has_line(lines, "ANGL A B C"));
  // Atom names sit in 6-column fields and IC values carry four decimals.
  EXPECT_TRUE(has_line(lines, "IC -C    N     CA    C         1.3450 -12345.5000  180.0000  107.0000    1.4900"));

  // A residue without records: RESI, ATOM, PATC and an empty line.
  const auto gly = std::find(lines.begin(), lines.end(), "RESI GLY      0.00000");
  ASSERT_NE(gly, lines.end());
  ASSERT_LT(gly + 3, lines.end());
  EXPECT_EQ(gly[1], "ATOM N    NH1     0.00000");
  EXPECT_EQ(gly[2], "PATC FIRS NONE LAST NONE");
  EXPECT_EQ(gly[3], "");

  // A patch: 6-column atom names, deletions, no PATC; no END anywhere.
  const auto xpat = std::find(lines.begin(), lines.end(), "PRES XPAT     1.00000");
  ASSERT_NE(xpat, lines.end());
  EXPECT_EQ(xpat[1], "ATOM ABCDEF CT2     0.50000");
  EXPECT_EQ(xpat[2], "DELE ATOM HN");
  EXPECT_EQ(xpat[3], "DELE BOND N HN");
  EXPECT_EQ(xpat[4], "BOND ABCDEF N");
  EXPECT_EQ(xpat[5], "");
  EXPECT_EQ(lines.back(), "");
  EXPECT_FALSE(has_line(lines, "END"));
  // There are two PATC lines, one each for ALA and GLY; the patch XPAT gets none.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PATC", 0) == 0; }),
            2);

  // The over-wide IC value reads back.
  TopologyLibraries back;
  ASSERT_EQ(trv::test::read_topology_text(*back, text), 0);
  // ricrt(i, k) holds value i of IC k, so (2,1) and (3,1) are the second and third values of entry
  // 1's only IC.
  const trv::residue_type& ala = back->topology.restyp(1);
  EXPECT_FLOAT_EQ(ala.ricrt(2, 1), -12345.5f);
  EXPECT_FLOAT_EQ(ala.ricrt(3, 1), 180.0f);
}

// ---- Round trip -----------------------------------------------------------------

void expect_same_entry(const trv::residue_type& a, const trv::residue_type& b, bool patch, const std::string& label)
{
  SCOPED_TRACE(label);
  ASSERT_EQ(a.defined, b.defined);
  EXPECT_EQ(pool_name(trv::residues_common::strpool, a.iname), pool_name(trv::residues_common::strpool, b.iname));
  // Charges are written with five decimals, so a read-back charge may differ by up to 5e-6; IC
  // values have four decimals, hence the 5e-5 tolerance below.
  EXPECT_NEAR(a.totchg, b.totchg, 5e-6);
  ASSERT_EQ(a.natm, b.natm);
  for (int i = 1; i <= a.natm; ++i) {
    EXPECT_EQ(a.atiuprt(i), b.atiuprt(i));
    EXPECT_EQ(a.atresrt(i), b.atresrt(i));
    EXPECT_NEAR(a.charge(i), b.charge(i), 5e-6);
  }
  auto same_list = [](const auto& x, const auto& y, int per, int nx, int ny) {
    ASSERT_EQ(nx, ny);
    for (int k = 1; k <= nx; ++k)
      for (int i = 1; i <= per; ++i) EXPECT_EQ(x(i, k), y(i, k));
  };
  same_list(a.bndrt, b.bndrt, 2, a.nbnd, b.nbnd);
  same_list(a.angrt, b.angrt, 3, a.nang, b.nang);
  same_list(a.dihrt, b.dihrt, 4, a.ndih, b.ndih);
  same_list(a.imprt, b.imprt, 4, a.nimp, b.nimp);
  same_list(a.icart, b.icart, 4, a.nic, b.nic);
  for (int k = 1; k <= a.nic; ++k)
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(a.ricrt(i, k), b.ricrt(i, k), 5e-5);
  // Patches are written without PATC lines, so patchrt is compared only for residues.
  if (!patch) {
    EXPECT_EQ(a.patchrt[0], b.patchrt[0]);
    EXPECT_EQ(a.patchrt[1], b.patchrt[1]);
  }
}

TEST_F(WriteTopology, RoundTrip)
{
  // Submodel 0 keeps the library topology as read; 3 and 2 first convert it with
  // make_topology_model_command, which reads the models.lib named in lib_common::modlib.
  for (const int submodel : {0, 3, 2}) {
    SCOPED_TRACE("submodel " + std::to_string(submodel));
    TopologyLibraries original;
    ASSERT_EQ(trv::test::read_topology_path(*original, trv::test::trvlib_dir() / "charmm22_protein.rtf"), 0);
    trv::topology& top = original.top();
    if (submodel != 0) {
      top.submodel = submodel;
      trv::lib_common::modlib = (trv::test::trvlib_dir() / "models.lib").string();
      ASSERT_EQ(trv::flag_of([&] { trv::make_topology_model_module::make_topology_model_command(top, *original); }),
                0);
    }
    std::string text;
    ASSERT_EQ(write(original, text), 0);
    // The log is cleared so the 681 check below sees only the records from reading the written
    // text back.
    log.clear();
    TopologyLibraries back;
    ASSERT_EQ(trv::test::read_topology_text(*back, text), 0) << log.text();
    const trv::topology& read = back.top();
    EXPECT_EQ(read.submodel, top.submodel);
    EXPECT_EQ(log.contains("681_>"), true) << log.text();
    // Both flags are set by the AUTO ANGLES DIHE line the writer emits.
    EXPECT_TRUE(read.autoang);
    EXPECT_TRUE(read.autodih);
    ASSERT_EQ(read.maxrestop, top.maxrestop);
    for (int t = 1; t <= top.maxrestop; ++t)
      expect_same_entry(top.restyp(t), read.restyp(t), false, "type " + std::to_string(t));
    ASSERT_EQ(read.npatchtyp, top.npatchtyp);
    for (int p = 1; p <= top.npatchtyp; ++p) {
      expect_same_entry(top.patchtyp(p), read.patchtyp(p), true, "patch " + std::to_string(p));
      EXPECT_EQ(pool_name(read.patchnames, p), pool_name(top.patchnames, p));
      ASSERT_EQ(read.patchtyp(p).ndelart, top.patchtyp(p).ndelart);
      for (int k = 1; k <= top.patchtyp(p).ndelart; ++k) EXPECT_EQ(read.patchtyp(p).delart(k), top.patchtyp(p).delart(k));
    }
    // Mass and element are compared for CT1 alone, looked up by its type index in the original
    // libraries.
    const int ct1 = trv::atom_residue_routines::iacrmtyp("CT1", *original);
    EXPECT_FLOAT_EQ(read.amrt(ct1), top.amrt(ct1));
    EXPECT_EQ(read.element(ct1), top.element(ct1));
  }
}

}  // namespace
