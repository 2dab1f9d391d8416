// Writing models: PDB columns, serials, TER placement, header records, the
// model-write command, copying with transformed coordinates, round trips
// through the reader, the CHARMM, UHBD and GRASP writers and write errors.
#include "modelio/write_model_module.hpp"

#include "modelio/mmcif_writer.hpp"
#include "modelio/read_model_module.hpp"
#include "residues/residue_type_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/info_routines.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace wm = trv::write_model_module;
using trv::test::ResidueSpec;

// Residue-type indices into the library read by read_shipped_restyp; the ALA, CYS and GLY names in
// the expected records come from these.
constexpr int ala = 1, cys = 2, gly = 6;

// 2024-01-02 03:04:05 UTC.
std::time_t fixed_time() { return 1704164645; }

// getline drops each newline and adds no empty entry after a final one.
std::vector<std::string> split_lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// This is a prefix match, so "ATOM" does not take HETATM lines, while "TER" takes any line that
// begins with it.
std::vector<std::string> records(const std::string& text, std::string_view kind)
{
  std::vector<std::string> out;
  for (const auto& line : split_lines(text))
    if (line.compare(0, kind.size(), kind) == 0) out.push_back(line);
  return out;
}

// Columns first..last (1-based) of a line, blank-padded past its end.
std::string cols(std::string line, std::size_t first, std::size_t last)
{
  // Padding lets short records such as TER be cut at any columns without substr throwing; columns
  // past the end come back as blanks.
  line.resize(std::max(line.size(), last), ' ');
  return line.substr(first - 1, last - first + 1);
}

// A caller's file-like object that collects what is written and fails
// every write once `fail_after` bytes have been taken.
struct FailingStream {
  std::string written;
  std::size_t fail_after = 0;
  bool failed = false;
  // Only the write callback is given, and the stream itself is passed back to it as user data.
  trv_file* open() { return trv_file_open_stream(nullptr, nullptr, &FailingStream::write, nullptr, this); }
  static void write(gpointer data, const char* buffer, gsize length, int* ierr)
  {
    auto* self = static_cast<FailingStream*>(data);
    // A write that would cross fail_after is refused whole, and failed latches, so no later write
    // is taken either. With fail_after 0 the very first write fails.
    if (self->failed || self->written.size() + length > self->fail_after) {
      self->failed = true;
      *ierr = 1;
      return;
    }
    self->written.append(buffer, length);
  }
};

class WriteModel : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    // The fixed time is formatted in UTC whatever the host's zone, so the time stamps in the
    // expected header lines hold on any machine.
    g_setenv("TZ", "UTC", TRUE);
    tzset();
    trv::info_routines::set_time_source(fixed_time);
    notes_.on();
  }
  // A null source restores the default clock for later tests.
  void TearDown() override { trv::info_routines::set_time_source(nullptr); }

  // Runs `body` on a new file and returns its contents; "<failed>" is
  // appended when body threw trv::Failure.
  std::string write(const std::function<void(trv_file*)>& body, const std::string& name = "out.pdb")
  {
    // Each file goes in the test's temporary directory; name sets the extension a format test
    // needs.
    const std::string path = (dir / name).string();
    bool failed = false;
    {
      trv::OpenFile fh(path, "w");
      try {
        body(fh);
      } catch (const trv::Failure&) {
        failed = true;
      }
      // Closed here, also after a failure, so what was written is on disk before read_file reads
      // it.
      fh.close();
    }
    return trv::test::read_file(path) + (failed ? "<failed>" : "");
  }
  std::string pdb(const std::vector<int>& atoms, bool no_ter = false, std::string_view extra = "")
  {
    // no_ter leaves out TER records. extra is header text written after the model's own remark, as
    // HeaderRecordsOfAModel shows.
    return write([&](trv_file* fh) { wm::wrpdb(fh, mdl->cd, mdl->seq, atoms, no_ter, extra, *libs, mdl.get()); });
  }
  std::string model_file(const char* format, const std::vector<int>& selection, bool all_atoms = false)
  {
    // The round-trip tests pass an empty selection with all_atoms true to write every atom; the
    // other flag is false throughout.
    return write([&](trv_file* fh) { wm::write_model(fh, *mdl, selection, format, false, all_atoms, "", *libs); });
  }
  std::vector<int> all_atoms()
  {
    std::vector<int> atoms;
    for (int a = 1; a <= mdl->cd.natm; ++a) atoms.push_back(a);
    return atoms;
  }
  // Bonds between consecutive atoms a-b (both directions), enough for the
  // chain-end rule.
  void bond(const std::vector<std::pair<int, int>>& pairs)
  {
    auto& topo = mdl->topo;
    // nbond is the pair count. natc(a) counts a's neighbours and iatc(k, a) holds the k-th one, so
    // the pre-increment fills slots from 1.
    topo.nbond = static_cast<int>(pairs.size());
    for (const auto& [a, b] : pairs) {
      topo.iatc(++topo.natc(a), a) = b;
      topo.iatc(++topo.natc(b), b) = a;
    }
  }

  // True when the peer readers (gemmi, Biopython) can be imported.
  static bool peers_installed()
  {
    // Both modules are imported in one statement, so the check fails if either is missing.
    const char* probe[] = {python, "-c", "import gemmi, Bio.PDB", nullptr};
    gint status = 1;
    // True only when the process ran and exited with status 0.
    return g_spawn_sync(nullptr, const_cast<char**>(probe), nullptr,
                        static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                        nullptr, nullptr, nullptr, &status, nullptr) &&
           status == 0;
  }
  // Runs tools/peer_check_pdb_writer.py on a written file (PDB or mmCIF,
  // by its extension) against the model's atoms, all of residue `resname`.
  void peer_check(const std::filesystem::path& path, const char* resname)
  {
    const auto& cd = mdl->cd;
    const std::filesystem::path tsv_path = path.string() + ".tsv";
    std::ofstream tsv(tsv_path);
    char row[200];
    // One row per model atom; the script compares these rows with what it reads from the file.
    for (int a = 1; a <= cd.natm; ++a) {
      const int r = cd.iresatm(a);
      const int c = trv::atom_residue_routines::chain_for_residue(mdl->seq, r);
      // Tab-separated columns: chain id, residue number, insertion code, residue name, atom name,
      // x, y, z, occupancy and B.
      std::snprintf(row, sizeof row, "%s\t%d\t%s\t%s\t%s\t%.3f\t%.3f\t%.3f\t%.2f\t%.2f\n",
                    mdl->seq.segid(c).str().c_str(), cd.resnum(r), cd.inscode(r).str().c_str(), resname,
                    cd.atmnam(a).str().c_str(), double(cd.x(a)), double(cd.y(a)), double(cd.z(a)),
                    double(cd.occ(a)), double(cd.biso(a)));
      tsv << row;
    }
    tsv.close();
    const std::string script = std::string(TRV_SOURCE_DIR) + "/tools/peer_check_pdb_writer.py";
    const std::string file_arg = path.string(), tsv_arg = tsv_path.string();
    const char* argv[] = {python, script.c_str(), file_arg.c_str(), tsv_arg.c_str(), nullptr};
    gchar* output = nullptr;
    gint status = 1;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                             nullptr, &output, nullptr, &status, nullptr));
    // A non-zero exit of the script fails the test and shows the script's standard output;
    // standard error is discarded.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    g_free(output);
  }

  static constexpr const char* python = "/usr/bin/python3";
  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::test::TempDir dir;
  trv::test::LogCapture log;

private:
  trv::test::NotesSwitch notes_;  // the notes switch
};

ResidueSpec residue(int type, std::vector<std::string> names)
{
  ResidueSpec r{type, {}};
  // Every atom is placed at (1, 2, 3) with the first letter of its name as its element, so SG gets
  // S.
  for (auto& n : names) r.atoms.push_back({n, {1.0f, 2.0f, 3.0f}, std::string(1, n[0])});
  return r;
}

// ---- PDB columns ------------------------------------------------------------------

TEST_F(WriteModel, PdbAtomRecordColumns)
{
  trv::test::build_atom_model(*mdl, {{"A",
                                      {{ala,
                                        {{"CA", {1.0f, 2.0f, 3.0f}, "C"},
                                         {"CA", {-1.5f, 0.0f, 12.25f}, "CA"},
                                         {"1HB", {0, 0, 0}, "H"},
                                         {"HB1", {0, 0, 0}, "H"},
                                         {"HD21", {0, 0, 0}, "H"}}}}}});
  // 1000 and -100 do not fit the six-column B field and come out as 999.99; -99.9 and 999.99 fit
  // as they are.
  const float biso[] = {20.0f, 1000.0f, -100.0f, -99.9f, 999.99f};
  for (int a = 1; a <= 5; ++a) {
    mdl->cd.occ(a) = 1.0f;
    mdl->cd.biso(a) = biso[a - 1];
  }
  const auto atoms = records(pdb(all_atoms(), true), "ATOM");
  ASSERT_EQ(atoms.size(), 5u);
  // Atom 1 is CA with element C, so its name starts in column 14 (" CA ").
  EXPECT_EQ(atoms[0], "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00 20.00           C");
  struct column_case {
    int atom;
    std::string name_field, biso_field, element_field;
  };
  // Atom 2's two-letter element CA starts its name in column 13. Four-character names such as 1HB
  // and HD21 fill columns 13-16, while HB1 with element H starts in column 14.
  const column_case cases[] = {
      {2, "CA  ", "999.99", "CA"}, {3, "1HB ", "999.99", " H"}, {4, " HB1", "-99.90", " H"},
      {5, "HD21", "999.99", " H"},
  };
  for (const auto& c : cases) {
    const std::string& line = atoms[static_cast<std::size_t>(c.atom - 1)];
    EXPECT_EQ(cols(line, 13, 16), c.name_field) << line;
    EXPECT_EQ(cols(line, 61, 66), c.biso_field) << line;
    EXPECT_EQ(cols(line, 77, 78), c.element_field) << line;
  }
  // Coordinates take eight columns each, with three decimals.
  EXPECT_EQ(cols(atoms[1], 31, 54), "  -1.500   0.000  12.250");
}

TEST_F(WriteModel, ChainIdentifierColumnsAndMessages)
{
  struct chain_case {
    const char* segid;
    const char* field;
    int m533, m534;
  };
  // A one-letter chain goes in column 22 behind a blank. Two letters fill columns 21-22 and log
  // message 533; three letters are cut to two and also log 534.
  const chain_case cases[] = {{"A", " A", 0, 0}, {"AB", "AB", 1, 0}, {"ABC", "AB", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segid);
    trv::test::build_model(*mdl, {{c.segid, 7, 1}});
    log.clear();
    const std::string text = pdb(all_atoms());
    EXPECT_EQ(cols(records(text, "ATOM")[0], 21, 22), c.field);
    EXPECT_EQ(cols(records(text, "TER")[0], 21, 22), c.field);
    EXPECT_EQ(log.count_message(533), c.m533);
    EXPECT_EQ(log.count_message(534), c.m534);
    // Message 568 is logged once per write.
    EXPECT_EQ(log.count_message(568), 1);
  }
}

// ---- Serials ------------------------------------------------------------------------

TEST_F(WriteModel, SerialsCountAtomsAndTerRecords)
{
  // One atom per residue: chain A is atoms 1-10 and chain B atoms 11-20.
  trv::test::build_model(*mdl, {{"A", 1, 10}, {"B", 1, 10}});
  const std::string text = pdb(all_atoms());
  const auto ter = records(text, "TER");
  ASSERT_EQ(ter.size(), 2u);
  // TER takes a serial of its own, 11 after chain A, so B's atoms get 12-21 and its TER gets 22.
  EXPECT_EQ(ter[0], "TER      11      ALA A  10");
  EXPECT_EQ(cols(ter[1], 7, 11), "   22");
  const auto atoms = records(text, "ATOM");
  EXPECT_EQ(cols(atoms[10], 7, 11), "   12");
  EXPECT_EQ(cols(atoms[19], 7, 11), "   21");

  const auto plain = records(pdb(all_atoms(), true), "ATOM");
  EXPECT_TRUE(records(pdb(all_atoms(), true), "TER").empty());
  // Without TER records the serials run 1..20 unbroken.
  for (std::size_t k = 0; k < plain.size(); ++k) EXPECT_EQ(std::atoi(cols(plain[k], 7, 11).c_str()), int(k) + 1);

  // The list's order, serials from 1.
  const auto picked = records(pdb({5, 3, 9}, true), "ATOM");
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_EQ(cols(picked[0], 7, 11), "    1");
  // Atom 5 is first in the list, so it gets serial 1 while its residue number stays 5.
  EXPECT_EQ(cols(picked[0], 23, 26), "   5");
}

TEST_F(WriteModel, SerialsAboveDecimalRangeAreHybrid36)
{
  // 25000 residues of four atoms give 100000 atoms, the first serial past five decimal digits.
  trv::test::build_model(*mdl, {{"A", 1, 25000, ala, 4}});
  const auto atoms = records(pdb(all_atoms(), true), "ATOM");
  ASSERT_EQ(atoms.size(), 100000u);
  EXPECT_EQ(cols(atoms[99998], 7, 11), "99999");
  EXPECT_EQ(cols(atoms[99999], 7, 11), "A0000");
  EXPECT_EQ(cols(atoms[99999], 23, 26), "ABKO");  // residue 25000
}

// ---- TER placement ------------------------------------------------------------------

TEST_F(WriteModel, TerFollowsBondedChainOrLastNonHetatmResidue)
{
  // Chain A: ALA ALA ALA HOH; residues 1 and 2 bonded, 3 not bonded to 2.
  trv::test::build_atom_model(*mdl, {{"A",
                                      {residue(ala, {"N", "CA"}), residue(ala, {"N", "CA"}),
                                       residue(ala, {"N", "CA"}), residue(libs->ihohtyp, {"O"})}}});
  // Collects the residue-number columns of the line just before each TER.
  const auto ter_after = [&](const std::string& text) {
    const auto lines = split_lines(text);
    std::vector<std::string> before;
    for (std::size_t k = 1; k < lines.size(); ++k)
      if (lines[k].compare(0, 3, "TER") == 0) before.push_back(cols(lines[k - 1], 23, 26));
    return before;
  };
  EXPECT_EQ(ter_after(pdb(all_atoms())), std::vector<std::string>{"   3"});  // HETATM rule
  // Atoms 2 and 3 are the CA of residue 1 and the N of residue 2, so this bonds those two
  // residues. Residue 3 has no bond to 2, so the chain ends at 2.
  bond({{2, 3}});
  EXPECT_EQ(ter_after(pdb(all_atoms())), std::vector<std::string>{"   2"});  // bonded-chain rule
  const auto hetatm = records(pdb(all_atoms()), "HETATM");
  ASSERT_EQ(hetatm.size(), 1u);
  EXPECT_EQ(cols(hetatm[0], 18, 20), "HOH");

  // A chain of water only gets no TER.
  mdl->topo.nbond = 0;
  trv::test::build_atom_model(*mdl, {{"W", {residue(libs->ihohtyp, {"O"}), residue(libs->ihohtyp, {"O"})}}});
  // A chain with no non-HETATM residue has no place for a TER.
  EXPECT_TRUE(records(pdb(all_atoms()), "TER").empty());
}

TEST_F(WriteModel, SelectionLeavingAChainEarlyEndsItThere)
{
  // Chain A has ten residues and B five; the list takes the first five atoms of each.
  trv::test::build_model(*mdl, {{"A", 1, 10}, {"B", 1, 5}});
  std::vector<int> atoms = {1, 2, 3, 4, 5, 11, 12, 13, 14, 15};
  const auto lines = split_lines(pdb(atoms));
  std::vector<std::string> ters;
  for (std::size_t k = 1; k < lines.size(); ++k)
    if (lines[k].compare(0, 3, "TER") == 0) ters.push_back(cols(lines[k], 21, 26));
  // TER follows residue 5, the last listed residue of A, not A's last residue, 10.
  EXPECT_EQ(ters, (std::vector<std::string>{" A   5", " B   5"}));
}

// ---- Header records ---------------------------------------------------------------------

TEST_F(WriteModel, HeaderRecordsOfAModel)
{
  // Atoms: CYS N CA SG (1-3), BLK C1 (4), CYS N SG (5-6), CYS N SG (7-8), GLY N (9).
  trv::test::build_atom_model(*mdl, {{"A",
                                      {residue(cys, {"N", "CA", "SG"}), residue(libs->iblktyp, {"C1"}),
                                       residue(cys, {"N", "SG"}), residue(cys, {"N", "SG"}), residue(gly, {"N"})}}});
  // All atoms start at (1, 2, 3), so SG 3 and SG 6 coincide (0.00) while SG 8 lies 1.00 from SG 3.
  mdl->cd.x(8) = 2.0f;  // SG of residue 4
  // last_energy -999 gives no objective-function line, while seqid 0 still gives a
  // sequence-identity line; the second write below swaps the two.
  mdl->last_energy = -999.0f;
  mdl->seqid = 0.0f;
  trv::dstr_assign_(mdl->remark, "REMARK  99 FROM THE MODEL");
  // maxss is set before amaxmodel so that iss is allocated with room for three pairs.
  mdl->nss = 3;
  mdl->maxss = 3;
  trv::alloc_routines::amaxmodel(*mdl);
  const int pairs[3][2] = {{1, 3}, {1, 4}, {3, 5}};  // residue 5 has no SG
  for (int k = 1; k <= 3; ++k) {
    mdl->iss(1, k) = pairs[k - 1][0];
    mdl->iss(2, k) = pairs[k - 1][1];
  }
  // Every atom but the SG of residue 4.
  const std::string text = pdb({1, 2, 3, 4, 5, 6, 7, 9}, false, "REMARK  99 CALLER   ");
  const auto lines = split_lines(text);
  ASSERT_GE(lines.size(), 6u);
  // The header line carries the program version and the fixed time.
  EXPECT_EQ(lines[0], "EXPDTA    THEORETICAL MODEL, TARVESSE 10.6 2024/01/02 03:04:05");
  EXPECT_EQ(lines[1], "REMARK   6 TARVESSE BEST TEMPLATE % SEQ ID:   0.000");
  EXPECT_EQ(lines[2], "REMARK  99 FROM THE MODEL");
  EXPECT_EQ(lines[3], "REMARK  99 CALLER   ");
  // BLK residue 2 of chain A gets a REMARK 6 of its own.
  EXPECT_EQ(lines[4], "REMARK   6 TARVESSE BLK RESIDUE 2:A");
  const auto ssbond = records(text, "SSBOND");
  ASSERT_EQ(ssbond.size(), 2u);
  EXPECT_EQ(ssbond[0], "SSBOND   1 CYS A    1    CYS A    3                          1555   1555  0.00");
  EXPECT_EQ(cols(ssbond[1], 74, 78), " 1.00");
  // The pair with GLY residue 5, which has no SG, gives message 592 once and no SSBOND.
  EXPECT_EQ(log.count_message(592), 1);
  // Only SG atoms 3 and 6 are both written. The pair with atom 8 still gets an SSBOND but no
  // CONECT.
  EXPECT_EQ(records(text, "CONECT"), std::vector<std::string>{"CONECT    3    6"});
  EXPECT_EQ(lines.back(), "END");
  EXPECT_TRUE(log.contains("wrpdb___568_>")) << log.text();
  EXPECT_TRUE(log.contains("5       9       8")) << log.text();

  mdl->last_energy = 12.5f;
  mdl->seqid = -999.0f;
  const auto second = split_lines(pdb(all_atoms()));
  EXPECT_EQ(second[1], "REMARK   6 TARVESSE OBJECTIVE FUNCTION:        12.5000");
  EXPECT_EQ(second[2], "REMARK  99 FROM THE MODEL");

  // A bare structure: no REMARK 6 values, SSBOND or CONECT.
  const std::string bare = write([&](trv_file* fh) { wm::wrpdb_whole(fh, mdl->cd, mdl->seq, *libs); });
  // Only the BLK remark is left.
  EXPECT_EQ(records(bare, "REMARK").size(), 1u);  // the BLK line
  EXPECT_TRUE(records(bare, "SSBOND").empty());
  EXPECT_TRUE(records(bare, "CONECT").empty());
  EXPECT_EQ(records(bare, "ATOM").size() + records(bare, "HETATM").size(), 9u);
}

// ---- The command ------------------------------------------------------------------------

TEST_F(WriteModel, CommandFormatsSelectionsAndRefusals)
{
  // Four residues of two atoms: eight atoms.
  trv::test::build_model(*mdl, {{"A", 1, 4, ala, 2}});
  // The format name is matched regardless of case.
  EXPECT_EQ(model_file("pdb", {5, 3}), model_file("PDB", {5, 3}));

  // No atom selected: header, SSBOND and END only.
  EXPECT_EQ(split_lines(model_file("PDB", {})).size(), 2u);
  // CHARMM, UHBD and GRASP hold every atom whatever the selection.
  EXPECT_EQ(split_lines(model_file("CHARMM", {1})).size(), 3u + 8u);
  EXPECT_EQ(records(model_file("UHBD", {1}), "ATOM").size(), 8u);
  // ALL: PDB, mmCIF, GRASP, CHARMM and UHBD renderings one after the other.
  trv::alloc_routines::amaxmodel(*mdl);
  const std::string all = model_file("ALL", {1, 2}, true);
  EXPECT_EQ(all.find("EXPDTA"), 0u) << all;
  // The PDB rendering ends with END, and the mmCIF block follows it directly.
  EXPECT_NE(all.find("\nEND\ndata_model\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\n_atom_site.pdbx_PDB_model_num\nATOM "), std::string::npos) << all;

  struct refusal {
    const char* format;
    std::vector<int> selection;
    int message;
    int error_class;
  };
  // Atom 9 lies past the eight atoms and 0 lies below 1, both giving 596. Nine entries with atom 1
  // twice give 591, and two formats at once give 662.
  const refusal cases[] = {
      {"PDB", {1, 9}, 596, TRV_INDEX_ERROR},
      {"PDB", {0}, 596, TRV_INDEX_ERROR},
      {"PDB", {1, 2, 3, 4, 5, 6, 7, 8, 1}, 591, TRV_INDEX_ERROR},
      {"PDB GRASP", {1}, 662, TRV_VALUE_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    trv_error_clear();
    log.clear();
    // Only the marker comes back, so nothing reaches the file before the refusal.
    EXPECT_EQ(model_file(c.format, c.selection), "<failed>");
    EXPECT_EQ(trv::test::current_error().code, c.error_class);
    if (c.message) EXPECT_EQ(log.count_message(c.message), 1) << log.text();
  }

  // An empty model cannot be written even with all_atoms true; this logs 582.
  trv::test::build_model(*mdl, std::vector<trv::test::ChainSpec>{});
  log.clear();
  EXPECT_EQ(model_file("PDB", {}, true), "<failed>");
  EXPECT_EQ(log.count_message(582), 1);
}

TEST_F(WriteModel, WriteErrorIsTakenAtTheNamedChecks)
{
  // Three residues of one atom each.
  trv::test::build_model(*mdl, {{"A", 1, 3}});
  const auto atoms = all_atoms();
  {
    FailingStream out;  // fails from the first write: stops after EXPDTA
    trv_file* fh = out.open();
    EXPECT_THROW(wm::wrpdb(fh, mdl->cd, mdl->seq, atoms, false, "", *libs, mdl.get()), trv::Failure);
    EXPECT_TRUE(out.written.empty());
    EXPECT_EQ(log.count_message(568), 0);
    int ierr = 1;
    trv_file_close(fh, &ierr);
  }
  {
    FailingStream out;  // fails within the atoms: found at the command's end
    // The limit leaves room for the EXPDTA line but not for all atoms. Refused writes are never
    // appended, so at most 150 bytes arrive.
    out.fail_after = 150;
    trv_file* fh = out.open();
    EXPECT_THROW(wm::write_model(fh, *mdl, atoms, "PDB", false, true, "", *libs), trv::Failure);
    // 568 is still logged, because the failure surfaces only at the command's final check.
    EXPECT_EQ(log.count_message(568), 1);
    EXPECT_EQ(split_lines(out.written)[0].substr(0, 6), "EXPDTA");
    EXPECT_LE(out.written.size(), 150u);
    int ierr = 1;
    trv_file_close(fh, &ierr);
  }
  {
    FailingStream out;  // UHBD checks after every line
    // Room for the first UHBD line only; the second would cross 60 bytes.
    out.fail_after = 60;
    trv_file* fh = out.open();
    EXPECT_THROW(wm::write_model(fh, *mdl, atoms, "UHBD", false, true, "", *libs), trv::Failure);
    EXPECT_EQ(split_lines(out.written).size(), 1u);
    // The throw comes before summary message 567.
    EXPECT_EQ(log.count_message(567), 0);
    int ierr = 1;
    trv_file_close(fh, &ierr);
  }
}

// ---- mmCIF -----------------------------------------------------------------------------

TEST(MmcifValueForm, QuotingTextFieldsAndLineBreaks)
{
  using trv::mmcif_quote;
  struct Case {
    std::string value;
    mmcif_quote form;
  };
  // 77 characters stay bare and 78 need a text field. A quote before a blank forces double quotes,
  // a double quote before a blank forces single quotes, and both together force a text field.
  const Case forms[] = {
      {std::string(77, 'a'), mmcif_quote::bare},
      {std::string(78, 'a'), mmcif_quote::text_field},
      {"a b", mmcif_quote::single_quotes},
      {"it' s", mmcif_quote::double_quotes},
      {"x'", mmcif_quote::double_quotes},
      {"say \" x", mmcif_quote::single_quotes},
      {"a' b\" c", mmcif_quote::text_field},
      {"a\nb", mmcif_quote::text_field},
      {"it's", mmcif_quote::bare},
      {"_x", mmcif_quote::single_quotes},
      {"#x", mmcif_quote::single_quotes},
      {"$x", mmcif_quote::single_quotes},
      {"[x", mmcif_quote::single_quotes},
      {"]x", mmcif_quote::single_quotes},
      {"'x", mmcif_quote::single_quotes},
      {"\"x", mmcif_quote::single_quotes},
      {";x", mmcif_quote::single_quotes},  // first on a line it would open a text field
      {"data_x", mmcif_quote::single_quotes},
      {"loop_", mmcif_quote::single_quotes},
      {"save_x", mmcif_quote::single_quotes},
      {"global_", mmcif_quote::single_quotes},
      {"stop_", mmcif_quote::single_quotes},
      {"LOOP_", mmcif_quote::bare},
      {"?", mmcif_quote::bare},
      {".", mmcif_quote::bare},
      {"", mmcif_quote::single_quotes},
  };
  // A quote not followed by a blank, as in it's, stays bare. Values with a leading _ # $ [ ] ' "
  // or ; take single quotes, as do the reserved words. The reserved words are matched by case, so
  // LOOP_ stays bare. ? and . stay bare, and an empty value becomes ''.
  for (const Case& c : forms) EXPECT_EQ(trv::get_quote_type(c.value), c.form) << c.value;

  // Each write below is compared alone through view(), so the buffer holds only the latest output.
  trv::mmcif_row_buffer row;
  // 200 characters are too long for one line and are cut into 79-character lines inside the text
  // field.
  const std::string line200 = std::string(79, 'a') + std::string(79, 'b') + std::string(42, 'c');
  const struct {
    std::string value, written;
  } placed[] = {
      {"a b", "_k.v 'a b'"},
      {"", "_k.v ''"},
      {"?", "_k.v ?"},
      {std::string(76, 'x'), "_k.v " + std::string(76, 'x')},
      {std::string(77, 'x'), "_k.v\n" + std::string(77, 'x')},
      {line200, "_k.v\n;" + std::string(79, 'a') + "\n" + std::string(79, 'b') + "\n" + std::string(42, 'c') + "\n;"},
      {"x\n;y", "_k.v\n;x\n ;y\n;"},
  };
  for (const auto& c : placed) {
    // With the key on the same line, 76 characters fit and 77 move to the next line. Inside a text
    // field, a line starting with ; gets a leading blank so that it does not end the field.
    trv::mmcif_write_value_(row.s, "_k.v", c.value);
    EXPECT_EQ(row.view(), c.written) << c.value;
  }

  // An atom row over 80 characters breaks before x.
  trv::mmcif_elements elements;
  trv::mmcif_atom_values a{.element = "C", .atom_name = "CA", .resname = "ALA", .chain = "A", .position = 1,
                           .resnum = 12, .inscode = " ", .x = 1.5f, .y = -2.25f, .z = 1000.0f, .occ = 1.0f,
                           .biso = 20.0f, .entity = 1, .atom = 7};
  trv::mmcif_write_atom_(row.s, a, elements);
  // Fields after the group: element, atom name, ., residue, chain twice, position, residue number,
  // insertion code (a blank is written as ?), x, y, z, occupancy, B, entity, atom number and a
  // final 1.
  EXPECT_EQ(row.view(), "ATOM C CA . ALA A A 1 12 ? 1.500 -2.250 1000.000 1.000 20.000 1 7 1");
  a.resname = "LONGERRESIDUENAME";
  a.chain = "";
  a.inscode = "B";
  trv::mmcif_write_atom_(row.s, a, elements);
  // A blank chain becomes . in both chain fields. The long name pushes the row past 80 characters,
  // so it breaks before x.
  EXPECT_EQ(row.view(), "ATOM C CA . LONGERRESIDUENAME . . 1 12 B\n1.500 -2.250 1000.000 1.000 20.000 1 7 1");
  a.element = "";
  trv::mmcif_write_atom_(row.s, a, elements);
  EXPECT_EQ(row.view().substr(0, 7), "ATOM ? ");
  // The element C is kept once though it was written twice, and the empty element is not kept.
  EXPECT_EQ(elements.size(), 1u);

  trv::mmcif_write_chem_comp_(row.s, "A B");
  // A blank in the residue name brings single quotes.
  EXPECT_EQ(row.view(), "'A B' .");
}

class WriteMmcif : public WriteModel {
protected:
  std::string mmcif(std::string_view extra = "")
  {
    // An empty selection with all_atoms true writes every atom.
    return write([&](trv_file* fh) { wm::write_model(fh, *mdl, {}, "MMCIF", false, true, extra, *libs); },
                  "out.cif");
  }
  // Reads a written file into `back` (every residue, HETATM kept).
  int read_back(const std::string& path, trv::model& back, const char* format)
  {
    back.seq.rng_res[0] = "FIRST";
    back.seq.rng_res[1] = "LAST";
    back.seq.rng_chain[0] = "@";
    trv::io_data io{};
    // HETATM records are kept, so BLK and water residues come back.
    io.read_hetatm = true;
    trv::OpenFile fh(path, "r");
    const int ierr = trv::read_model_module::read_model(fh, back, format, io, *libs);
    fh.close();
    return ierr;
  }
  std::vector<std::string> loop_rows(const std::string& text, const std::string& category)
  {
    std::vector<std::string> rows;
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The dot after the category keeps "_entity" from taking the "_entity_poly" loop.
      if (lines[i] != "loop_" || i + 1 >= lines.size() || lines[i + 1].rfind(category + ".", 0) != 0) continue;
      std::size_t k = i + 1;
      while (k < lines.size() && lines[k].rfind(category + ".", 0) == 0) ++k;
      while (k < lines.size() && lines[k] != "#") rows.push_back(lines[k++]);
    }
    return rows;
  }
};

TEST_F(WriteMmcif, EntitiesChainsAndItems)
{
  // A and B hold the same ALA sequence and share entity 1; the blank GLY chain is entity 2. That
  // makes eight atoms in all.
  trv::test::build_model(*mdl, {{"A", 1, 3, ala}, {"B", 1, 3, ala}, {"", 1, 2, gly}});
  mdl->last_energy = -999.0f;
  mdl->seqid = 0.0f;
  const std::string text = mmcif("_extra.item 1");
  const auto lines = split_lines(text);
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "data_model");
  EXPECT_EQ(lines[5], "_exptl.method \"THEORETICAL MODEL\"");
  EXPECT_EQ(lines[7], "_tarvesse.version 10.6");
  EXPECT_EQ(lines[8], "_tarvesse.produced_by 'TARVESSE Version 10.6 2024/01/02 03:04:05'");
  EXPECT_EQ(lines[9], "_tarvesse.best_template_pct_seq_id   0.000");  // no objective function
  EXPECT_EQ(lines[10], "_extra.item 1");
  EXPECT_EQ(loop_rows(text, "_entity"), (std::vector<std::string>{"1 polymer", "2 polymer"}));
  EXPECT_EQ(loop_rows(text, "_struct_asym"), (std::vector<std::string>{"A 1 ?", "B 1 ?", ". 2 ?"}));
  EXPECT_EQ(loop_rows(text, "_entity_poly"),
            (std::vector<std::string>{"1 polypeptide(L) A,B AAA", "2 polypeptide(L) . GG"}));
  // Five rows: one per residue of each entity, not of each chain.
  EXPECT_EQ(loop_rows(text, "_entity_poly_seq").size(), 5u);
  EXPECT_EQ(loop_rows(text, "_chem_comp"), (std::vector<std::string>{"ALA .", "GLY ."}));
  // There is no disulfide and no BLK residue, so neither loop appears.
  EXPECT_EQ(text.find("_struct_conn"), std::string::npos);
  EXPECT_EQ(text.find("_tarvesse_blk"), std::string::npos);
  const auto atoms = loop_rows(text, "_atom_site");
  ASSERT_EQ(atoms.size(), 8u);
  // Atoms built here have no element, which is written as ?. Atom 8 is the last CA, in chain . at
  // residue 2.
  EXPECT_EQ(atoms[7], "ATOM ? CA . GLY . . 2 2 ? 0.000 0.000 0.000 0.000 0.000 2 8 1") << text;
  EXPECT_EQ(text.substr(text.size() - 6), "2 8 1\n");  // no element: no _atom_type
  EXPECT_EQ(log.count_message(568), 1);
  EXPECT_TRUE(log.contains("wrmmcif_568_>")) << log.text();
}

TEST_F(WriteMmcif, ResidueNamesReadBackThroughOurReader)
{
  // Names taken from files read: an underscore, a quote or a dollar sign
  // first (a blank separates names in the residue-type table).
  std::vector<trv::test::ResidueSpec> residues;
  for (const char* name : {"_X1", "'X1", "$X1"}) {
    // Each name starts with a character that needs quoting in mmCIF.
    const int t = trv::residue_type_routines::add_residue_type(*libs, ".", name, name, true);
    residues.push_back(residue(t, {"C1"}));
  }
  trv::test::build_atom_model(*mdl, {{"A", residues}});
  const std::string text = mmcif();
  // Single quotes still work around a leading quote, since no blank follows that quote.
  EXPECT_EQ(loop_rows(text, "_chem_comp"), (std::vector<std::string>{"'_X1' .", "''X1' .", "'$X1' ."}));

  trv::test::Model back;
  ASSERT_EQ(read_back(dir.write("names.cif", text).string(), *back, "MMCIF"), 0) << log.text();
  ASSERT_EQ(back->seq.nres, 3);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(trv::atom_residue_routines::int2str_long(back->seq.irestyp(r), *libs),
              trv::atom_residue_routines::int2str_long(mdl->seq.irestyp(r), *libs));
  }
}

TEST_F(WriteMmcif, RoundTripThroughTheReader)
{
  trv::test::build_atom_model(*mdl, {{"A", {residue(cys, {"N", "CA", "SG"}), residue(libs->iblktyp, {"C1"}),
                                            residue(cys, {"N", "SG"})}},
                                     {"B", {residue(gly, {"N", "CA"})}, 7}});
  // x and y grow with the atom index, so SG atoms 3 and 6 differ by 3.7035 in x and 3 in y, while
  // z stays 3.
  for (int a = 1; a <= mdl->cd.natm; ++a) {
    mdl->cd.x(a) = 1.2345f * a;
    mdl->cd.y(a) = -50.0f + a;
    mdl->cd.occ(a) = 0.25f * a;
  }
  mdl->cd.inscode(4) = "C";
  mdl->last_energy = 1234.56789f;
  mdl->seqid = 37.5f;
  mdl->seq.resolution = 2.25f;
  mdl->seq.rfactor = 0.1875f;
  // One disulfide, between residues 1 and 3; setting maxss before amaxmodel sizes iss.
  mdl->nss = mdl->maxss = 1;
  trv::alloc_routines::amaxmodel(*mdl);
  mdl->iss(1, 1) = 1;
  mdl->iss(2, 1) = 3;
  const std::string text = mmcif();
  // sqrt(3.7035² + 3²) = sqrt(22.716) = 4.766.
  EXPECT_EQ(loop_rows(text, "_struct_conn"),
            (std::vector<std::string>{"disulf1 disulf A CYS 1 1 ? SG 1_555 A CYS 3 3 ? SG 1_555 4.766"}));
  // The BLK residue is residue 2 of chain A.
  EXPECT_EQ(loop_rows(text, "_tarvesse_blk"), (std::vector<std::string>{"2:A"}));

  trv::test::Model back;
  ASSERT_EQ(read_back(dir.write("round.cif", text).string(), *back, "PDB_OR_MMCIF"), 0) << log.text();
  const auto& cd = back->cd;
  ASSERT_EQ(cd.natm, mdl->cd.natm);
  for (int a = 1; a <= cd.natm; ++a) {
    EXPECT_NEAR(cd.x(a), mdl->cd.x(a), 5e-4);
    EXPECT_NEAR(cd.y(a), mdl->cd.y(a), 5e-4);
    EXPECT_NEAR(cd.occ(a), mdl->cd.occ(a), 5e-4);
    EXPECT_EQ(cd.atmnam(a), mdl->cd.atmnam(a));
  }
  ASSERT_EQ(back->seq.nres, 4);
  EXPECT_EQ(cd.resnum(4), 7);
  EXPECT_EQ(cd.inscode(4).view(), "C");
  EXPECT_EQ(back->seq.segid(2).view(), "B");
  // Residue 2 comes back as the BLK type, whose entry starts with a dot.
  EXPECT_EQ(libs->trvres(back->seq.irestyp(2))[0], '.');
  EXPECT_STREQ(back->seq.prottyp, "structureM");
  EXPECT_NEAR(back->last_energy, 1234.5679f, 1e-3);
  EXPECT_FLOAT_EQ(back->seqid, 37.5f);
  EXPECT_FLOAT_EQ(back->seq.resolution, 2.25f);
  // The R factor comes back with three decimals, 0.188.
  EXPECT_NEAR(back->seq.rfactor, 0.188f, 1e-6);
}

// A blank chain is "." in every loop, so that each row holds a value per
// keyword: the file reads back here (as do files written before, whose
// `_entity_poly` row lacked the strand list) and, when gemmi and Biopython
// are installed, there with the same atoms.
TEST_F(WriteMmcif, BlankAndNamedChainsReadBackHereAndByPeers)
{
  // Checked once; the peer script runs only when both modules import.
  const bool peers = peers_installed();
  for (const std::vector<std::string>& chains : {std::vector<std::string>{""}, std::vector<std::string>{"A", "B"}}) {
    std::vector<trv::test::ChainAtoms> spec;
    // Each chain holds an ALA with four atoms and an ALA with five, the second adding OXT.
    for (const std::string& id : chains)
      spec.push_back({id, {residue(ala, {"N", "CA", "C", "O"}), residue(ala, {"N", "CA", "C", "O", "OXT"})}});
    trv::test::build_atom_model(*mdl, spec);
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) = 1.25f * static_cast<float>(a);
      mdl->cd.y(a) = -0.5f * static_cast<float>(a);
      mdl->cd.occ(a) = 1.0f;
      mdl->cd.biso(a) = 20.0f;
    }
    const std::string text = mmcif();
    const std::string name = chains[0].empty() ? "blank" : "ab";
    EXPECT_EQ(loop_rows(text, "_entity_poly"),
              (std::vector<std::string>{chains[0].empty() ? "1 polypeptide(L) . AA" : "1 polypeptide(L) A,B AA"}));
    const auto path = dir.write(name + ".cif", text);

    std::string old_form = text;  // the strand list left out
    // The 21-character row "1 polypeptide(L) . AA" loses its dot and keeps two blanks. With named
    // chains no such row exists, and the text stays as written.
    const std::size_t row = old_form.find("1 polypeptide(L) . AA");
    if (row != std::string::npos) old_form.replace(row, 21, "1 polypeptide(L)  AA");
    for (const auto& file : {path, dir.write(name + "_old.cif", old_form)}) {
      trv::test::Model back;
      ASSERT_EQ(read_back(file.string(), *back, "MMCIF"), 0) << log.text();
      ASSERT_EQ(back->cd.natm, mdl->cd.natm) << name;
      ASSERT_EQ(back->seq.nseg, mdl->seq.nseg) << name;
      for (int c = 1; c <= back->seq.nseg; ++c) EXPECT_EQ(back->seq.segid(c).view(), mdl->seq.segid(c).view());
      for (int a = 1; a <= mdl->cd.natm; ++a) {
        EXPECT_EQ(back->cd.atmnam(a), mdl->cd.atmnam(a)) << name << a;
        EXPECT_NEAR(back->cd.x(a), mdl->cd.x(a), 5e-4) << name << a;
        EXPECT_NEAR(back->cd.y(a), mdl->cd.y(a), 5e-4) << name << a;
      }
    }
    // Only the current form goes to the peers.
    if (peers) peer_check(path, "ALA");
  }
  // The skip is reported only after the reads here have run.
  if (!peers) GTEST_SKIP() << "read back here; python3-gemmi or python3-biopython is not installed for the peer check";
}

TEST_F(WriteMmcif, WriteErrorAfterTheRefinementItems)
{
  trv::test::build_model(*mdl, {{"A", 1, 3}});
  FailingStream out;
  // 200 bytes fail before the atom_site loop, so no atom row is written and 568 is not logged.
  out.fail_after = 200;
  trv_file* fh = out.open();
  EXPECT_THROW(wm::write_model(fh, *mdl, {}, "MMCIF", false, true, "", *libs), trv::Failure);
  EXPECT_EQ(out.written.find("_atom_site"), std::string::npos);
  EXPECT_EQ(log.count_message(568), 0);
  int ierr = 1;
  trv_file_close(fh, &ierr);
}

// ---- Copying with transformed coordinates ------------------------------------------------

TEST_F(WriteModel, Wrpdb3TransformsAtomLinesOnly)
{
  const std::string input =
      "EXPDTA    X-RAY DIFFRACTION\n"
      "REMARK   1 KEPT AS IT IS  \n"
      "ATOM      1  CA  ALA A   1       1.000   2.000   3.000\n"
      "HETATM    2  O   HOH A   2        1000    -1.5     0.5  1.00 20.00           O\n";
  const auto path = dir.write("in.pdb", input).string();
  const float r[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // column by column: x -> y, y -> -x
  const float t[3] = {10.0f, 0.0f, 0.0f};
  // The input and output paths are the same. The failure case below shows the file is left
  // untouched when conversion stops.
  wm::wrpdb3(path, path, r, t);  // the same file in and out
  const auto lines = split_lines(trv::test::read_file(path));
  ASSERT_EQ(lines.size(), 5u);
  // A new EXPDTA line goes before the file's own, which is kept; trailing blanks of kept lines are
  // dropped.
  EXPECT_EQ(lines[0], "EXPDTA    THEORETICAL MODEL, TARVESSE 10.6 2024/01/02 03:04:05");
  EXPECT_EQ(lines[1], "EXPDTA    X-RAY DIFFRACTION");
  EXPECT_EQ(lines[2], "REMARK   1 KEPT AS IT IS");
  // (1, 2, 3) becomes (-2 + 10, 1, 3) = (8, 1, 3).
  EXPECT_EQ(lines[3], "ATOM      1  CA  ALA A   1       8.000   1.000   3.000");
  // A field without a decimal point, 1000, is read with three implied decimals as 1.0. So x
  // becomes 1.5 + 10 = 11.5 and y becomes 1.000.
  EXPECT_EQ(lines[4], "HETATM    2  O   HOH A   2      11.500   1.000   0.500  1.00 20.00           O");

  // A coordinate that is no number: 702, nothing written, the file intact.
  const auto bad = dir.write("bad.pdb", "ATOM      1  CA  ALA A   1       1.000   x.000   3.000\n").string();
  const std::string before = trv::test::read_file(bad);
  EXPECT_THROW(wm::wrpdb3(bad, bad, r, t), trv::Failure);
  EXPECT_EQ(trv::test::current_error().code, TRV_FILE_FORMAT_ERROR);
  EXPECT_TRUE(log.contains("wrpdb3__702E> Line       1 of file")) << log.text();
  EXPECT_EQ(trv::test::read_file(bad), before);
  // Only in.pdb and bad.pdb remain in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary left
}

// ---- Round trip through the reader --------------------------------------------------------

TEST_F(WriteModel, RoundTripThroughTheReader)
{
  // Residue numbers 9999, 10000 and, below, 2436111 test the four-column residue field beyond
  // decimal.
  trv::test::build_atom_model(*mdl, {{"A", {residue(ala, {"N", "CA"}), residue(libs->iblktyp, {"C1"})}, 9999},
                                     {"B", {residue(gly, {"N", "CA"}), residue(ala, {"CA"})}, 10000}});
  for (int a = 1; a <= mdl->cd.natm; ++a) {
    mdl->cd.x(a) = 1.2345f * a;
    mdl->cd.y(a) = -50.0f + a;
    // A z of 0.0004 is written as 0.000, inside the 5e-4 tolerance.
    mdl->cd.z(a) = 0.0004f;
    mdl->cd.occ(a) = 0.25f * a;
    // B is written with two decimals, hence the 5e-3 tolerances for occupancy and B.
    mdl->cd.biso(a) = 10.126f + a;
  }
  mdl->cd.resnum(4) = 2436111;  // "zzzz"
  mdl->last_energy = 1234.56789f;
  mdl->seqid = 37.5f;
  const std::string text = model_file("PDB", {}, true);
  const auto path = dir.write("round.pdb", text).string();

  trv::test::Model back;
  back->seq.rng_res[0] = "FIRST";
  back->seq.rng_res[1] = "LAST";
  back->seq.rng_chain[0] = "@";
  trv::io_data io{};
  io.read_hetatm = true;
  trv::OpenFile fh(path, "r");
  // This read uses the same HETATM setting and residue range as read_back, so BLK and both chains
  // return.
  ASSERT_EQ(trv::read_model_module::read_model(fh, *back, "PDB", io, *libs), 0) << log.text();
  fh.close();
  const auto& cd = back->cd;
  ASSERT_EQ(cd.natm, mdl->cd.natm);
  ASSERT_EQ(back->seq.nseg, 2);
  EXPECT_EQ(back->seq.segid(1).view(), "A");
  EXPECT_EQ(back->seq.segid(2).view(), "B");
  // Chain B begins at residue 3.
  EXPECT_EQ(back->seq.iress1(2), 3);
  for (int a = 1; a <= cd.natm; ++a) {
    EXPECT_NEAR(cd.x(a), mdl->cd.x(a), 5e-4);
    EXPECT_NEAR(cd.y(a), mdl->cd.y(a), 5e-4);
    EXPECT_NEAR(cd.z(a), mdl->cd.z(a), 5e-4);
    EXPECT_NEAR(cd.occ(a), mdl->cd.occ(a), 5e-3);
    EXPECT_NEAR(cd.biso(a), mdl->cd.biso(a), 5e-3);
    EXPECT_EQ(cd.atmnam(a), mdl->cd.atmnam(a));
  }
  // Residue numbers, including 2436111, come back exact.
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(cd.resnum(r), mdl->cd.resnum(r)) << r;
  EXPECT_EQ(libs->trvres(back->seq.irestyp(2))[0], '.');  // the BLK residue
  EXPECT_EQ(back->seq.irestyp(1), ala);
  EXPECT_NEAR(back->last_energy, 1234.5679f, 1e-3);
  EXPECT_FLOAT_EQ(back->seqid, 37.5f);
}

// Developer check, skipped without the peers: gemmi and Biopython read our
// output of more than 99,999 atoms (hybrid-36 serials) with the same atoms.
TEST_F(WriteModel, PeerReadersAgree)
{
  if (!peers_installed()) GTEST_SKIP() << "python3-gemmi or python3-biopython is not installed";
  std::vector<trv::test::ChainSpec> chains;
  // Ten chains of 2500 four-atom residues: 100000 atoms.
  for (const char* id : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}) chains.push_back({id, 1, 2500, ala, 4});
  trv::test::build_model(*mdl, chains);
  auto& cd = mdl->cd;
  cd.inscode(7) = "B";
  for (int a = 1; a <= cd.natm; ++a) {
    // Taking a % 100000 keeps x within the coordinate field.
    cd.x(a) = 0.001f * static_cast<float>(a % 100000) - 40.0f;
    cd.y(a) = 0.5f * static_cast<float>(a % 13);
    cd.z(a) = -0.125f * static_cast<float>(a % 7);
    cd.occ(a) = 0.5f;
    cd.biso(a) = 0.25f + static_cast<float>(a % 50);
  }
  const std::string text = model_file("PDB", {}, true);
  // 100000 atoms and 10 TER records end at serial 100010, which is A000A since 100000 is A0000.
  ASSERT_NE(text.find("TER   A000A"), std::string::npos);  // the last TER after 100,000 atoms
  peer_check(dir.write("big.pdb", text), "ALA");
}

// ---- CHARMM, UHBD, GRASP -------------------------------------------------------------------

class WriteOtherFormats : public WriteModel {
protected:
  void SetUp() override
  {
    // The base SetUp runs first, so messages, library and time source are in place before the
    // model is built.
    WriteModel::SetUp();
    // Chain A: ALA (N CA) numbered 10, HOH; chain "XY": GLY (N HD21).
    trv::test::build_atom_model(*mdl, {{"A", {residue(ala, {"N", "CA"}), residue(libs->ihohtyp, {"O"})}, 10},
                                       {"XY", {residue(gly, {"N", "HD21"})}, 1}});
    const float charges[] = {-0.5f, 0.25f, 0.125f, 1.0f, -0.375f};
    for (int a = 1; a <= 5; ++a) {
      mdl->charge(a) = charges[a - 1];
      // Atom types follow 1 + a % 3: 2, 3, 1, 2, 3 for atoms 1-5.
      mdl->iatttyp(a) = 1 + (a % 3);
    }
  }
};

TEST_F(WriteOtherFormats, CharmmAndUhbdColumns)
{
  const auto charmm = split_lines(model_file("CHARMM", {1}));
  // Two title lines, the atom count and five atom lines.
  ASSERT_EQ(charmm.size(), 8u);
  EXPECT_EQ(charmm[0], "* Produced by TARVESSE: 2024/01/02 03:04:05");
  EXPECT_EQ(charmm[1], "*");
  EXPECT_EQ(charmm[2], "    5");
  // The segment field shows 1SG for chain A and 2SG for chain XY, and the residue field keeps
  // number 10.
  EXPECT_EQ(charmm[3], "    1    1 ALA  N      1.00000   2.00000   3.00000  1SG   10  -0.50000");
  // Atom 5 is in the third residue, counted from 1 regardless of residue numbers.
  EXPECT_EQ(cols(charmm[7], 6, 10), "    3");
  EXPECT_EQ(cols(charmm[7], 52, 55), " 2SG");
  EXPECT_TRUE(log.contains("wrchrm__566_> ")) << log.text();
  // Three residues, five atoms, and charges -0.5 + 0.25 + 0.125 + 1 - 0.375 = 0.5.
  EXPECT_TRUE(log.contains("3       5       0.5000")) << log.text();

  const auto uhbd = split_lines(model_file("UHBD", {1}));
  ASSERT_EQ(uhbd.size(), 5u);
  EXPECT_EQ(uhbd[0], "ATOM     1 ALA N        1.000   2.000   3.000  -0.500");
  EXPECT_EQ(cols(uhbd[3], 7, 10), "   3");
  // The atom name is left-aligned in columns 16-19.
  EXPECT_EQ(cols(uhbd[3], 16, 19), "N   ");
  EXPECT_TRUE(log.contains("wruhbd__567_> ")) << log.text();
}

TEST_F(WriteModel, CharmmCountOfManyAtomsWidensAndReadsBack)
{
  // 100,000 atoms and more: the count widens instead of turning to stars.
  std::vector<trv::test::ResidueSpec> residues(9999);
  for (auto& r : residues) {
    r.type = 1;
    for (const char* name : {"N", "CA", "C", "O", "CB", "CG", "CD", "CE", "NZ", "OG", "SD"})
      r.atoms.push_back({name, {1.0f, 2.0f, 3.0f}});
  }
  trv::test::build_atom_model(*mdl, {{"A", residues, 1}});
  // 9999 residues of eleven atoms: 109989.
  ASSERT_EQ(mdl->cd.natm, 109989);
  const std::string text = model_file("CHARMM", {});
  // Only the start of the text is split; the count is on the third line.
  ASSERT_EQ(split_lines(text.substr(0, 200))[2], "109989");

  trv::test::Model back;
  trv::io_data io{};
  trv::OpenFile fh(dir.write("many.crd", text).string(), "r");
  ASSERT_EQ(trv::read_model_module::read_model(fh, *back, "CHARMM", io, *libs), 0) << log.text();
  fh.close();
  EXPECT_EQ(back->cd.natm, 109989);
  EXPECT_EQ(back->seq.nres, 9999);
  EXPECT_EQ(back->cd.resnum(9999), 9999);
}

TEST_F(WriteOtherFormats, GraspRecordsRadiiAndTypeCheck)
{
  const std::string radii = std::string(TRV_TEST_DATA_DIR) + "/radii/grasp.radii";
  trv::rdlib_routines::rdvdw(radii, *libs);
  // The radii file defines four atom types.
  ASSERT_EQ(libs->natmtyp, 4);
  libs->topology.submodel = 3;
  // Three header lines, five atoms, two TER records and END.
  const auto lines = split_lines(model_file("GRASP", {1}));
  ASSERT_EQ(lines.size(), 3u + 5u + 2u + 1u);
  EXPECT_EQ(lines[0], "GRASP PDB FILE");
  EXPECT_EQ(lines[1], "FORMAT NUMBER= 1");
  EXPECT_EQ(lines[2].substr(0, 6), "EXPDTA");
  // Without bonds the HETATM rule: TER after residue 1 (atom 2), then HOH.
  EXPECT_EQ(lines[3], "ATOM      1  N   ALA A  10       1.000   2.000   3.000  1.60 -0.500");
  EXPECT_EQ(lines[5], "TER       2      ALA    10                                               1SG   4");
  EXPECT_EQ(cols(lines[6], 1, 11), "HETATM    3");
  // HD21 shows as " HD2" in columns 13-16, and chain XY as X in column 22.
  EXPECT_EQ(cols(lines[8], 13, 16), " HD2");
  EXPECT_EQ(cols(lines[8], 22, 22), "X");
  EXPECT_EQ(cols(lines[9], 77, 80), "   8");
  EXPECT_EQ(lines[10], "END");
  EXPECT_TRUE(log.contains("wrgrasp_566_> ")) << log.text();

  // Type 5 lies beyond the four types read, so GRASP refuses with 203.
  mdl->iatttyp(4) = 5;
  log.clear();
  EXPECT_EQ(model_file("GRASP", {1}), "<failed>");
  EXPECT_TRUE(log.contains("wrgrasp_203E>")) << log.text();
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
}

// ---- Atom serial field ------------------------------------------------------------------

TEST(AtomSerialField, Hybrid36RangesAndOverflow)
{
  // Upper-case digits follow 99999, lower-case follow ZZZZZ, and stars come past zzzzz. 99999,
  // below this range, gives stars too.
  const std::pair<int, const char*> cases[] = {
      {100000, "A0000"},   {43770015, "ZZZZZ"}, {43770016, "a0000"},
      {87440031, "zzzzz"}, {87440032, "*****"}, {99999, "*****"},
  };
  for (const auto& [serial, text] : cases) EXPECT_EQ(wm::hybrid36_encode(serial), text) << serial;
}

TEST(AtomSerialField, Base36DigitsFromTheRight)
{
  // 1331 is 1·36² + 0·36 + 35, giving digits 1 0 z, padded with zeros to five.
  EXPECT_EQ(wm::base36_encode(36 * 36 + 35, "0123456789abcdefghijklmnopqrstuvwxyz"), "0010z");
}

TEST(ChargeSum, FirstNChargesOnly)
{
  const float q[] = {0.5f, -0.25f, 2.0f};
  // Only 0.5 and -0.25 are summed; n = 0 gives 0.
  EXPECT_FLOAT_EQ(wm::totchrg(q, 2), 0.25f);
  EXPECT_FLOAT_EQ(wm::totchrg(q, 0), 0.0f);
}

}  // namespace
