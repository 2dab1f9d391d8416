// Tests of the structure frameworks, the vertical report, the fitted-
// structure files and the align3d command.
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "alignment/structure/align3d_module.hpp"
#include "alignment/structure/align3d_routines.hpp"
#include "alignment/structure/compare_framework.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/alignment_commands.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trv::align3d_module {
namespace {

using test::LogCapture;

// Coordinates of one atom; the braced lists in the tests fill x, y and z in that order.
struct Point {
  float x, y, z;
};

// Entry e gets one atom per residue at the given points (none where
// `has_atom` is false: idsta1 0), residue numbers first_number + r - 1.
void set_points(alignment& aln, int e, const std::vector<Point>& points, const std::vector<bool>& has_atom,
                int first_number, const std::string& inscodes = "")
{
  structure& s = aln.struc(e);
  sequence& seq = aln.seq(e);
  const int n = static_cast<int>(points.size());
  s.cd.natm = n;
  alloc_routines::amaxstructure(s, seq);
  // Atoms and residues count from 1, so point r - 1 of the vector becomes atom r of residue r, and
  // iatmr1(r) = r makes each residue start at the atom with its own index.
  for (int r = 1; r <= n; ++r) {
    const Point& p = points[static_cast<std::size_t>(r - 1)];
    s.cd.x(r) = p.x;
    s.cd.y(r) = p.y;
    s.cd.z(r) = p.z;
    s.cd.iatmr1(r) = r;
    s.cd.resnum(r) = first_number + r - 1;
    // Residue r takes character r of inscodes, or a blank past its end; VerticalReport passes "
    // A", which gives only residue 4 of entry 2 the code A, printed as 24A in the report.
    s.cd.inscode(r) = std::string(1, r <= static_cast<int>(inscodes.size()) ? inscodes[r - 1] : ' ');
    // An empty has_atom gives every residue its atom; otherwise a false entry leaves idsta1 at 0
    // for that residue.
    s.idsta1(r) = has_atom.empty() || has_atom[static_cast<std::size_t>(r - 1)] ? r : 0;
  }
}

// Distance between atom i of a and atom j of b, passed to dist1 as their six coordinates.
float dist(const coordinates& a, int i, const coordinates& b, int j)
{
  return algebra_routines::dist1(a.x(i), a.y(i), a.z(i), b.x(j), b.y(j), b.z(j));
}

class Frameworks : public ::testing::Test {
protected:
  // Messages and shipped residue types are read first; a nonzero result from the reader stops the
  // test before any alignment is built.
  void SetUp() override
  {
    test::load_messages();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
  }
  // Two entries from rows, with room for a framework in slot 3.
  void two_entries(const std::vector<std::string>& rows)
  {
    test::build_alignment(*aln, rows);
    // maxseq is set to 3 before amaxalignment while the rows give two entries, so slot 3 lies
    // beyond nseq and can hold the framework without becoming an entry.
    aln->maxseq = 3;
    alloc_routines::amaxalignment(*aln);
    compare_routines::rstaln(*aln, *libs);
  }
  test::Libraries libs;
  test::Alignment aln;
  // Collects the log output; tests clear it right before the call whose messages they count.
  LogCapture log;
};

TEST_F(Frameworks, AllhereCopiesOneEntryAndSkipsGapsOfTwo)
{
  // Entry 1 has residues at positions 1, 2, 4 and 5, entry 2 at 1, 3, 4 and 5; their points differ
  // by 2 in y.
  two_entries({"AC-DE", "A-CDE"});
  set_points(*aln, 1, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, {}, 1);
  set_points(*aln, 2, {{1, 2, 0}, {3, 2, 0}, {4, 2, 0}, {5, 2, 0}}, {}, 1);

  // With entry 1 alone, allhere holds at each position where entry 1 has a residue, so the
  // framework copies its four points unchanged.
  align3d_routines::mkfrw(3, *aln, 1, compare_routines::allhere);
  const coordinates& f = aln->struc(3).cd;
  ASSERT_EQ(aln->seq(3).nres, 4);  // entry 1's residues; its gap at position 3 left out
  for (int r = 1; r <= 4; ++r) {
    EXPECT_FLOAT_EQ(f.x(r), static_cast<float>(r));
    EXPECT_EQ(aln->struc(3).idsta1(r), r);
  }
  EXPECT_EQ(test::entry_column(*aln, 3), (std::vector<int>{1, 2, 0, 3, 4}));

  // With both entries allhere holds only at positions 1, 4 and 5, so the framework shrinks to
  // three residues and invaln maps them back to those positions.
  align3d_routines::mkfrw(3, *aln, 2, compare_routines::allhere);
  ASSERT_EQ(aln->seq(3).nres, 3);
  EXPECT_EQ(test::entry_column(*aln, 3), (std::vector<int>{1, 0, 0, 2, 3}));
  EXPECT_EQ(aln->invaln(1, 3), 1);
  EXPECT_EQ(aln->invaln(2, 3), 4);
  EXPECT_EQ(aln->invaln(3, 3), 5);
  // Framework residue 2 sits at position 4: (3, 0, 0) of entry 1 and (4, 2, 0) of entry 2 average
  // to (3.5, 1, 0).
  EXPECT_FLOAT_EQ(f.x(2), 3.5f);  // entry 1 residue 3 and entry 2 residue 3
  EXPECT_FLOAT_EQ(f.y(2), 1.0f);
  // Filling slot 3 leaves the entry count at the two rows, and since no residue lacked its atom,
  // message 326 does not appear.
  EXPECT_EQ(aln->nseq, 2);
  EXPECT_EQ(log.count_message(326), 0);
}

TEST_F(Frameworks, UndefinedPointsAreFilledFromTheirNeighbours)
{
  struct Case {
    const char* name;
    std::vector<bool> has_atom;
    std::vector<Point> expected;
    // Expected counts of messages 326 and 325; in each case n326 equals the number of residues
    // without an atom.
    int n326, n325;
  };
  const Point a{0, 0, 0}, b{8, 4, 0};
  // Point 2 is the midpoint of points 1 and 3, so filling residue 2 from its neighbours gives back
  // the point it replaces.
  const std::vector<Point> points = {a, {1, 1, 1}, {2, 2, 2}, b};
  // Traced fillings: in "run of two" residue 2 becomes the midpoint (4, 2, 0) of a and b and
  // residue 3 the midpoint (6, 3, 0) of that point and b; in "one side" residue 4 copies residue
  // 3; with no atom at all each point is zero and message 325 appears once.
  const Case cases[] = {
      {"one between", {true, false, true, true}, {a, {1, 1, 1}, {2, 2, 2}, b}, 1, 0},
      {"run of two", {true, false, false, true}, {a, {4, 2, 0}, {6, 3, 0}, b}, 2, 0},
      {"one side", {true, true, true, false}, {a, {1, 1, 1}, {2, 2, 2}, {2, 2, 2}}, 1, 0},
      {"none defined", {false, false, false, false}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log and rebuilding the entries per case keeps the message counts and the
    // framework of one case out of the next.
    log.clear();
    two_entries({"ACDE", "ACDE"});
    set_points(*aln, 1, points, c.has_atom, 1);
    align3d_routines::mkfrw(3, *aln, 1, compare_routines::allhere);
    const coordinates& f = aln->struc(3).cd;
    // In "one between" the filled point equals the given one, so only residue 2 is checked,
    // against the midpoint of residues 1 and 3.
    if (std::string(c.name) == "one between") {
      EXPECT_FLOAT_EQ(f.x(2), 1.0f);  // the midpoint of points 1 and 3
      EXPECT_FLOAT_EQ(f.y(2), 1.0f);
      EXPECT_FLOAT_EQ(f.z(2), 1.0f);
    } else {
      for (int r = 1; r <= 4; ++r) {
        const Point& e = c.expected[static_cast<std::size_t>(r - 1)];
        EXPECT_FLOAT_EQ(f.x(r), e.x) << r;
        EXPECT_FLOAT_EQ(f.y(r), e.y) << r;
        EXPECT_FLOAT_EQ(f.z(r), e.z) << r;
      }
    }
    EXPECT_EQ(log.count_message(326), c.n326);
    EXPECT_EQ(log.count_message(325), c.n325);
  }
}

TEST_F(Frameworks, SlotBeyondTheEntriesFailsAndSmallFrameworksGrow)
{
  two_entries({"ACDE", "ACDE"});
  set_points(*aln, 1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {}, 1);
  const std::vector<int> before = test::entry_column(*aln, 3);
  // Slot 4 lies past maxseq 3; mkfrw throws Failure with message 247, and the log text must
  // contain the character 3.
  EXPECT_THROW(align3d_routines::mkfrw(4, *aln, 1, compare_routines::allhere), Failure);
  EXPECT_EQ(log.count_message(247), 1);
  EXPECT_TRUE(log.contains("3")) << log.text();
  // The failed call leaves slot 3's column as it was.
  EXPECT_EQ(test::entry_column(*aln, 3), before);

  // Before the first successful call slot 3 lacks storage for four atoms; mkfrw enlarges it to at
  // least entry 1's four residues, and atom 4 gets entry 1's x of 3.
  EXPECT_FALSE(aln->struc(3).idsta1.allocated() && aln->struc(3).cd.maxatm >= 4);
  align3d_routines::mkfrw(3, *aln, 1, compare_routines::allhere);
  EXPECT_GE(aln->struc(3).cd.maxatm, 4);
  EXPECT_GE(aln->seq(3).maxres, 4);
  EXPECT_FLOAT_EQ(aln->struc(3).cd.x(4), 3.0f);
}

TEST(FrameworkPredicates, EmptyEntryListsAndBreaks)
{
  Array<std::int32_t, 2> ialn;
  ialn.resize({Bounds{1, 3}, Bounds{1, 2}}, false, "test", "ialn");
  for (int p = 1; p <= 3; ++p) {
    // With 0 as the last argument no entry is examined: allhere is vacuously true and onehere
    // false at each position.
    EXPECT_TRUE(compare_routines::allhere(p, ialn, 3, 0));
    EXPECT_FALSE(compare_routines::onehere(p, ialn, 3, 0));
  }
  // After ialn(2, 2) = 4, with two entries, allhere fails and onehere holds at position 2.
  ialn(2, 2) = 4;
  EXPECT_FALSE(compare_routines::allhere(2, ialn, 3, 2));
  EXPECT_TRUE(compare_routines::onehere(2, ialn, 3, 2));
  const std::vector<std::int32_t> positions = {5, 6, 9};
  // frwbrk is true where a position does not follow its predecessor by one: 5 at index 1 has no
  // predecessor, 6 follows 5, and 9 does not follow 6.
  EXPECT_TRUE(compare_routines::frwbrk(positions, 1));
  EXPECT_FALSE(compare_routines::frwbrk(positions, 2));
  EXPECT_TRUE(compare_routines::frwbrk(positions, 3));
}

// Entry 1 lacks an atom at residue 1, entry 2 at residues 1 and 3; residue numbers start at 11 and
// 21, and the codes first123 and second head the columns.
class VerticalReport : public Frameworks {
protected:
  void SetUp() override
  {
    Frameworks::SetUp();
    // Rows ACDEF and AC-EW give four positions where both entries have residues: 1, 2, 4 and 5.
    two_entries({"ACDEF", "AC-EW"});
    cstring_assign_(aln->alnseq(1).code, "first123");
    cstring_assign_(aln->alnseq(2).code, "second");
    set_points(*aln, 1, {{0, 0, 0}, {3.8f, 0, 0}, {7.6f, 0, 0}, {11.4f, 0, 0}, {15.2f, 0, 0}},
               {false, true, true, true, true}, 11);
    set_points(*aln, 2, {{0, 1, 0}, {3.8f, 1, 0}, {11.4f, 1, 0}, {15.2f, 2, 0}}, {false, true, false, true}, 21,
               "   A");
  }
};

TEST_F(VerticalReport, LinesOfTheFrameworkOfBothEntries)
{
  // Traced rows: position 1 has no atom in either entry, hence NO SEL ATMS; position 2 averages
  // (3.8, 0, 0) and (3.8, 1, 0), each 0.5 from the mean; position 4 has only entry 1's atom, so
  // its distance is 0; position 5 averages y 0 and 2, each 1 away.
  align3d_routines::mkfrw(3, *aln, 2, compare_routines::allhere);
  log.clear();
  compare_routines::wrvertaln(2, *aln, 3, aln->struc);
  // The separator is 33 characters, '# ' plus 31 '=' for two entries; the jump from position 2 to
  // 4 puts one between report rows 2 and 3.
  const std::string sep = "# " + std::string(31, '=');
  const std::string expected = "# Sequence alignment of the structurally conserved regions\n"
                               "# [average distance and standard deviation are with respect\n"
                               "#  to the framework (i.e., average structure)]\n"
                               "#\n"
                               "#  N av ds st dv   first1 second \n" +
                               sep + "\n" +
                               "   1 NO SEL ATMS * A  11  A  21  \n"
                               "   2 0.500 0.000 * C  12  C  22  \n" +
                               sep + "\n" +
                               "   3 0.000 0.000 * E  14  E  23  \n"
                               "   4 1.000 0.000   F  15  W  24A \n" +
                               sep + "\n";
  EXPECT_EQ(log.text(), expected);
  // Each record after the first has the separator's width; the code first123 is cut to six
  // characters in the column head.
  for (std::size_t k = 1; k < log.records().size(); ++k) EXPECT_EQ(log.records()[k].size(), 33u) << k;

  GString* text = g_string_new("old");
  // The call replaces the old text rather than appending to it.
  compare_routines::make_vertaln_separator(text, 2);
  EXPECT_EQ(std::string(text->str), sep);
  g_string_free(text, TRUE);
}

TEST_F(VerticalReport, GapCellsAndAnEmptyFramework)
{
  // onehere keeps all five positions; position 3 has D of entry 1 against a gap of entry 2,
  // written as "-" with blank fields.
  align3d_routines::mkfrw(3, *aln, 2, compare_routines::onehere);
  log.clear();
  compare_routines::wrvertaln(2, *aln, 3, aln->struc);
  EXPECT_TRUE(log.contains("   3 0.000 0.000   D  13  -      ")) << log.text();
  EXPECT_EQ(log.records().size(), 2u + 5u + 2u);  // head, columns, 5 residues, 2 separators

  // An empty framework leaves three records, the last of them a separator.
  aln->seq(3).nres = 0;
  log.clear();
  compare_routines::wrvertaln(2, *aln, 3, aln->struc);
  ASSERT_EQ(log.records().size(), 3u);
  EXPECT_EQ(log.records()[2], "# " + std::string(31, '='));
}

TEST(FittedFileNames, ExtensionsAndDirectories)
{
  struct Case {
    const char* atom_file;
    const char* found;
    bool here;
    const char* expected;
  };
  // Traced names: a .pdb extension is removed before _fit.pdb is added, a name already ending in
  // _fit.pdb is kept, .ent stays because only the given extension is stripped, and the found
  // file's directory is used unless here is true.
  const Case cases[] = {
      {"1abc", nullptr, false, "1abc_fit.pdb"},         {"1abc.pdb", nullptr, false, "1abc_fit.pdb"},
      {"1abc_fit.pdb", nullptr, false, "1abc_fit.pdb"}, {"1abc.ent", nullptr, false, "1abc.ent_fit.pdb"},
      {"1abc", "dir/pdb1abc.ent", false, "dir/1abc_fit.pdb"}, {"1abc", "dir/pdb1abc.ent", true, "1abc_fit.pdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atom_file);
    // The extension is passed with trailing blanks, which still match .pdb in the cases above.
    EXPECT_EQ(align3d_routines::fitted_file_name(c.atom_file, c.found, ".pdb  ", "_fit.pdb", c.here), c.expected);
  }
}

// ---- Structures read from files -------------------------------------------------

const std::string fold40 = "MSEELLKKAEELLKRAPDGSKVTVEVRVNGKTYRVEVTVE";
// Against fold40 the homolog keeps residues 1-16, lacks fold40's 17-18, continues with fold40's
// 19-30 as its 17-28, inserts four residues, and ends with fold40's 31-40 as its 33-42.
const std::string homolog = "MSEELLKKAEELLKRAGSKVTVEVRVNGSDSNKTYRVEVTVE";

// The end residue in the header line is the count of non-gap characters, so "--" + fold40 still
// gives 40; start 1 and chain A are fixed.
std::string pir_entry(const std::string& code, const std::string& file, const std::string& row)
{
  int n = 0;
  for (char c : row) n += c != '-';
  return ">P1;" + code + "\nstructureX:" + file + ":1:A:" + std::to_string(n) + ":A::::\n" + row + "*\n";
}

class StructureFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    // Clears the stored error so a later trv_error_get sees only what this test's calls set.
    trv_error_clear();
    // The data files are copied into a temporary directory, which is also the only atom directory
    // the reads search.
    const auto data = std::filesystem::path(TRV_TEST_DATA_DIR);
    for (const auto& f : std::filesystem::directory_iterator(data / "structalign"))
      std::filesystem::copy_file(f.path(), dir / f.path().filename().string());
    std::filesystem::copy_file(data / "templates" / "helix12.cif", dir / "helix12.cif");
    // The atom directory list holds the temporary directory and ends with a null pointer.
    dirs[0] = const_cast<char*>(dir.path().c_str());
    io.atom_dirs = dirs;
    notes.on();
  }
  void read_pir(const std::string& text)
  {
    // Resetting before the read drops entries of an earlier read in the same test; clearing the
    // log afterwards keeps reading messages out of the counts.
    memory_alignment::init_alignment(*aln);
    OpenFile fh(dir.write("aln.pir", text).string(), "r");
    const std::vector<std::string_view> codes = {"all"};
    read_alignment_module::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs);
    fh.close();
    log.clear();
  }
  void read_pair(const std::string& file1, const std::string& row1, const std::string& file2,
                 const std::string& row2)
  {
    read_pir(pir_entry("one", file1, row1) + pir_entry("two", file2, row2));
  }
  // align3d's results: false when it failed.
  bool run(const settings& s)
  {
    // Only Failure is turned into false; any other exception fails the test.
    try {
      align3d(*aln, io, s, *libs);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }
  // Returns x, y, z of atoms 1..natm in one flat vector, so atom i's coordinates sit at 3(i - 1),
  // 3(i - 1) + 1 and 3(i - 1) + 2.
  std::vector<float> coordinates_of(int e) const
  {
    const coordinates& cd = aln_const().struc(e).cd;
    std::vector<float> v;
    for (int i = 1; i <= cd.natm; ++i) v.insert(v.end(), {cd.x(i), cd.y(i), cd.z(i)});
    return v;
  }
  const alignment& aln_const() const { return *const_cast<test::Alignment&>(aln); }
  // Counts the records that contain fragment, each record at most once.
  int count(const std::string& fragment) const
  {
    int n = 0;
    for (const std::string& r : log.records()) n += r.find(fragment) != std::string::npos;
    return n;
  }

  test::Libraries libs;
  test::Alignment aln;
  test::TempDir dir;
  LogCapture log;
  test::NotesSwitch notes;
  char* dirs[2] = {nullptr, nullptr};
  io_data io{};
};

// ---- Fitted-structure files -----------------------------------------------------

class FittedStructures : public StructureFiles {
protected:
  void read_structures(const std::string& second = "fold40_moved")
  {
    read_pair("fold40_header", fold40, second, fold40);
    getdata_routines::read_template_structures(*aln, 2, io, *libs);
    for (int e = 1; e <= 2; ++e) {
      structure& s = aln->struc(e);
      // Entry 2 defaults to fold40_moved, read with fold40's sequence; each residue's fit atom is
      // set to the atom after its first one.
      for (int r = 1; r <= aln->seq(e).nres; ++r) s.idsta1(r) = s.cd.iatmr1(r) + 1;  // CA
    }
  }
  bool write(bool whole, bool here = true)
  {
    try {
      // Writes fitted copies with extension .pdb and suffix _fit.pdb; whole selects a copy of the
      // whole source file, and here puts copies in the current directory.
      align3d_routines::write_fitted_structures(*aln, ".pdb", "_fit.pdb", here, 1.75f, whole, io, true, *libs);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }
  std::filesystem::path in_dir(const std::string& name) const { return dir / name; }
};

TEST_F(FittedStructures, WholeFileOffWritesTheStructuresAsTheyStand)
{
  read_structures();
  // With found_file freed, entry 2's new name has no directory, while entry 1 keeps the directory
  // of its located file.
  cstring_free_(aln->alnseq(2).found_file);  // never located: no directory
  const test::InDirectory here(dir.path());
  ASSERT_TRUE(write(false, false)) << log.text();
  EXPECT_STREQ(aln->alnseq(2).atom_file, "fold40_moved_fit.pdb");
  EXPECT_EQ(std::string(aln->alnseq(1).atom_file), (dir / "fold40_header_fit.pdb").string());
  const std::string text = test::read_file(dir / "fold40_moved_fit.pdb");
  // Without whole the copy has no HEADER record, and it has one ATOM line per atom of the
  // structure.
  EXPECT_EQ(text.find("HEADER"), std::string::npos);
  std::istringstream lines(text);
  int atoms = 0;
  for (std::string line; std::getline(lines, line);) atoms += line.starts_with("ATOM");
  EXPECT_EQ(atoms, aln->struc(2).cd.natm);
}

TEST_F(FittedStructures, WholeFileCopiesAreTransformedAndRenamedAfterAllSucceeded)
{
  read_structures();
  // Move entry 2 onto entry 1, as a superposition would.
  const std::vector<float> target = coordinates_of(1);
  coordinates& c2 = aln->struc(2).cd;
  for (int i = 1; i <= c2.natm; ++i) {
    c2.x(i) = target[3 * (i - 1)];
    c2.y(i) = target[3 * (i - 1) + 1];
    c2.z(i) = target[3 * (i - 1) + 2];
  }
  // lookup_flag is cleared here and set again by the write; found_file then names the located
  // source.
  aln->struc(2).lookup_flag = false;
  const test::InDirectory here(dir.path());
  ASSERT_TRUE(write(true)) << log.text();
  EXPECT_TRUE(aln->struc(2).lookup_flag);
  EXPECT_EQ(std::string(aln->alnseq(2).found_file), (dir / "fold40_moved.pdb").string());
  EXPECT_STREQ(aln->alnseq(2).atom_file, "fold40_moved_fit.pdb");

  const std::string copy1 = test::read_file(dir / "fold40_header_fit.pdb");
  // The whole copy starts with EXPDTA and still holds the source's HEADER and water HETATM lines.
  EXPECT_TRUE(copy1.starts_with("EXPDTA")) << copy1.substr(0, 80);
  EXPECT_NE(copy1.find("HEADER    DE NOVO PROTEIN"), std::string::npos);
  EXPECT_NE(copy1.find("HETATM  402  O   HOH W   2"), std::string::npos);

  // The copy of entry 2 lies on entry 1 within the written precision.

  std::istringstream lines(test::read_file(dir / "fold40_moved_fit.pdb"));
  std::vector<float> xyz;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("ATOM")) continue;
    // Coordinates are read from three 8-character fields starting at column 31, which is index 30.
    for (int k = 0; k < 3; ++k) xyz.push_back(std::stof(line.substr(30 + 8 * k, 8)));
  }
  ASSERT_EQ(xyz.size(), target.size());
  for (std::size_t k = 0; k < xyz.size(); ++k) EXPECT_NEAR(xyz[k], target[k], 1.5e-3) << k;  // the file keeps 3 decimals
}

// A source already named as its copy: the copy replaces it whole.
TEST_F(FittedStructures, ACopyOverItsOwnSourceIsWrittenWhole)
{
  // The source already carries the suffix, so the fitted name equals the source name and the write
  // replaces that file.
  std::filesystem::copy_file(dir / "fold40_moved.pdb", dir / "moved_fit.pdb");
  read_structures("moved_fit.pdb");
  coordinates& c2 = aln->struc(2).cd;
  // Shifting x by 10 makes the written coordinates differ from those of the source.
  for (int i = 1; i <= c2.natm; ++i) c2.x(i) += 10.0f;
  const std::vector<float> moved = coordinates_of(2);
  const test::InDirectory here(dir.path());
  ASSERT_TRUE(write(true)) << log.text();
  EXPECT_STREQ(aln->alnseq(2).atom_file, "moved_fit.pdb");
  const std::string text = test::read_file(dir / "moved_fit.pdb");
  EXPECT_TRUE(text.starts_with("EXPDTA")) << text.substr(0, 80);
  std::istringstream lines(text);
  std::vector<float> xyz;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("ATOM")) continue;
    for (int k = 0; k < 3; ++k) xyz.push_back(std::stof(line.substr(30 + 8 * k, 8)));
  }
  ASSERT_EQ(xyz.size(), moved.size());
  for (std::size_t k = 0; k < xyz.size(); ++k) EXPECT_NEAR(xyz[k], moved[k], 1.5e-3) << k;
}

TEST_F(FittedStructures, FailuresChangeNoName)
{
  read_structures();
  const test::InDirectory here(dir.path());
  // An atom count that changed on disk: 530 at entry 2, entry 1's file stays.
  std::string text = test::read_file(dir / "fold40_moved.pdb");
  // Removing the line of atom 2 leaves 197 atoms on disk against the 198 that were read.
  text.erase(text.find("ATOM      2"), text.find("ATOM      3") - text.find("ATOM      2"));
  dir.write("fold40_moved.pdb", text);
  EXPECT_FALSE(write(true));
  EXPECT_EQ(log.count_message(530), 1);
  EXPECT_TRUE(log.contains(" 197 atoms, the structure had     198:")) << log.text();
  // Entry 1's copy was written before entry 2 failed, yet neither atom_file changes.
  EXPECT_TRUE(std::filesystem::exists(dir / "fold40_header_fit.pdb"));
  EXPECT_STREQ(aln->alnseq(1).atom_file, "fold40_header");
  EXPECT_STREQ(aln->alnseq(2).atom_file, "fold40_moved");

  // A file that cannot be located: nothing written.
  std::filesystem::remove(dir / "fold40_header_fit.pdb");
  // A source that cannot be found fails before entry 1's copy is written.
  cstring_assign_(aln->alnseq(2).atom_file, "no_such_file");
  EXPECT_FALSE(write(true));
  EXPECT_FALSE(std::filesystem::exists(dir / "fold40_header_fit.pdb"));
  EXPECT_STREQ(aln->alnseq(1).atom_file, "fold40_header");
}

TEST_F(FittedStructures, MmcifSourcesAreRefusedBeforeAnyFileIsWritten)
{
  // The second entry is an mmCIF file of twelve residues.
  read_pir(pir_entry("one", "fold40", fold40) + pir_entry("cif", "helix12.cif", std::string(12, 'A')));
  getdata_routines::read_template_structures(*aln, 2, io, *libs);
  const test::InDirectory here(dir.path());
  EXPECT_FALSE(write(true));
  // The refusal logs message 796 naming the file and sets error code 8; no copy of entry 1 exists
  // and its name stays.
  EXPECT_EQ(log.count_message(796), 1);
  EXPECT_TRUE(log.contains("helix12.cif")) << log.text();
  GError* err = trv_error_get();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, 8);  // FileFormatError
  g_error_free(err);
  EXPECT_FALSE(std::filesystem::exists(dir / "fold40_fit.pdb"));
  EXPECT_STREQ(aln->alnseq(1).atom_file, "fold40");
}

TEST_F(FittedStructures, AnAlignmentWithoutEntriesWritesNothing)
{
  const test::InDirectory here(dir.path());
  // Counts the directory's entries; neither mode may add a file when the alignment holds no entry.
  const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  EXPECT_TRUE(write(true));
  EXPECT_TRUE(write(false));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);
}

// ---- align3d ----------------------------------------------------------------------

settings defaults()
{
  // Settings shared by the align3d tests; each test changes only the fields it checks.
  return {.off_diagonal = 100, .overhang = 0, .gap_open = 0.0f, .gap_extend = 1.75f, .output = "LONG"};
}

TEST_F(StructureFiles, RigidCopyIsSuperposedAndKeepsItsAlignment)
{
  read_pair("fold40", fold40, "fold40_moved", fold40);
  getdata_routines::read_template_structures(*aln, 2, io, *libs);  // kept by the command
  // 198 atoms for 40 residues; entry 1 is the fixed entry and must come back unchanged.
  const std::vector<float> entry1 = coordinates_of(1);
  ASSERT_EQ(entry1.size(), 3u * 198u);
  ASSERT_TRUE(run(defaults())) << log.text();
  EXPECT_EQ(aln->naln, 40);
  for (int p = 1; p <= 40; ++p) {
    EXPECT_EQ(aln->ialn(p, 1), p);
    EXPECT_EQ(aln->ialn(p, 2), p);
  }
  EXPECT_EQ(coordinates_of(1), entry1);
  const std::vector<float> entry2 = coordinates_of(2);
  // Entry 2 must be superposed onto entry 1 to within 2e-3.
  for (std::size_t k = 0; k < entry1.size(); ++k) EXPECT_NEAR(entry2[k], entry1[k], 2e-3) << k;  // files keep 3 decimals
  EXPECT_EQ(log.count_message(318), 3);
  EXPECT_TRUE(log.contains("     FIT_ATOMS atoms for alignment    : CA\n")) << log.text();
  EXPECT_TRUE(log.contains("     Numb of residues/atoms in STR1   :        40      198\n"));
  EXPECT_TRUE(log.contains("     Numb of residues/atoms in STR2   :        40      198\n"));
  EXPECT_TRUE(log.contains("     Maximal distance for equivalence :    3.5000\n"));
  EXPECT_TRUE(log.contains("     Numb of aligned residues         :        40\n"));
  EXPECT_TRUE(log.contains("     Numb of aligned atoms            :        40       40\n"));
  // The 780 atom-atom distances are the 40 × 39 / 2 pairs of the 40 aligned atoms.
  EXPECT_TRUE(log.contains("     Numb of aligned atom-atom distanc:       780      780\n"));
  // The framework of both entries is in slot 3; nseq stays 2.
  EXPECT_EQ(aln->nseq, 2);
  EXPECT_GE(aln->maxseq, 3);
  // A framework of 40 residues fills slot 3 beyond nseq, and the vertical report is written once.
  EXPECT_EQ(aln->seq(3).nres, 40);
  EXPECT_EQ(count("# Sequence alignment of the structurally conserved regions"), 1);
}

TEST_F(StructureFiles, HomologFromAShiftedStartFindsTheTrueCorrespondence)
{
  // The rows start two residues out of register: fold40's residue 1 faces the homolog's residue 3,
  // so align3d has to move them into place.
  read_pair("fold40", "--" + fold40, "fold40_homolog", homolog + "--");
  ASSERT_TRUE(run(defaults())) << log.text();
  // Residue i of fold40 is residue t(i) of the homolog (0: deleted).
  const auto truth = [](int i) { return i <= 16 ? i : i <= 18 ? 0 : i <= 30 ? i - 2 : i + 2; };
  int checked = 0;
  for (int p = 1; p <= aln->naln; ++p) {
    const int i = aln->ialn(p, 1);
    // Only residues away from the two indels are checked, 14 + 8 + 8 = 30 of them.
    const bool core = (i >= 1 && i <= 14) || (i >= 21 && i <= 28) || (i >= 33 && i <= 40);
    if (!core) continue;
    EXPECT_EQ(aln->ialn(p, 2), truth(i)) << "fold40 residue " << i;
    ++checked;
  }
  EXPECT_EQ(checked, 30);
}

TEST(Align3dStarts, UngappedStartsOfFiveAndEight)
{
  test::Libraries libs;
  test::Alignment aln;
  test::build_alignment(*aln, std::vector<std::string>{"ACDEF---", "ACDEFGHI"});
  // m is the alignment length; n1 and n2 are the residue counts of the two rows.
  const int n1 = 5, n2 = 8, m = 8;
  struct Case {
    int s1, s2;
    std::vector<int> col1;
  };
  // Starts traced: (1, 1) puts both entries at column 1; m - n1 + 1 = 4 right-aligns entry 1; (8 -
  // 5) / 2 + 1 = 2 centres it; entry 2 fills all 8 columns in each case.
  const Case cases[] = {{1, 1, {1, 2, 3, 4, 5, 0, 0, 0}},
                        {m - n1 + 1, m - n2 + 1, {0, 0, 0, 1, 2, 3, 4, 5}},
                        {(m - n1) / 2 + 1, (m - n2) / 2 + 1, {0, 1, 2, 3, 4, 5, 0, 0}}};
  for (const Case& c : cases) {
    initaln(*aln, c.s1, c.s2);
    EXPECT_EQ(aln->naln, 8);
    EXPECT_EQ(test::entry_column(*aln, 1), c.col1);
    EXPECT_EQ(test::entry_column(*aln, 2), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  }
  (void)n2;
}

TEST_F(StructureFiles, MultipleStartsReportTheirCountsAndTheFinalRun)
{
  struct Case {
    const char* output;
    int reports, vertical;
  };
  // Per output setting: SHORT and VERY_LONG give one report and one vertical report, LONG
  // VERY_LONG five of each, and lowercase long five reports but one vertical report.
  const Case cases[] = {{"SHORT", 1, 1}, {"VERY_LONG", 1, 1}, {"LONG VERY_LONG", 5, 5}, {"long", 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    read_pair("fold40", fold40, "fold40_moved", fold40);
    log.clear();
    settings s = defaults();
    s.multiple_starts = true;
    s.output = c.output;
    ASSERT_TRUE(run(s)) << log.text();
    EXPECT_EQ(count("Least-squares dynamic programming alignment"), c.reports);
    EXPECT_EQ(count("# Sequence alignment of the structurally"), c.vertical);
    for (int msg : {322, 323, 324}) EXPECT_EQ(log.count_message(msg), 1);
    // Each start reaches 40 matched pairs, and the first run's alignment is kept.
    EXPECT_TRUE(log.contains("centres matched: aligned residue pairs      40")) << log.text();
    EXPECT_EQ(aln->naln, 40);  // a tie keeps the first run's alignment
  }
}

TEST_F(StructureFiles, WithoutRealignmentTheAlignmentStaysAndIsOnlySuperposed)
{
  // Residue i + 2 of entry 2 faces residue i of entry 1, which leaves 40 - 2 = 38 paired
  // positions.
  read_pair("fold40", "--" + fold40, "fold40_moved", fold40 + "--");
  const std::vector<int> col2 = test::entry_column(*aln, 2);
  settings s = defaults();
  s.realign = false;
  s.multiple_starts = true;
  ASSERT_TRUE(run(s)) << log.text();
  // With realign false entry 2's column is unchanged, message 320 appears once and 322 not at all.
  EXPECT_EQ(test::entry_column(*aln, 2), col2);
  EXPECT_EQ(log.count_message(320), 1);
  EXPECT_GE(log.count_message(318), 3);
  EXPECT_EQ(log.count_message(322), 0);
  EXPECT_TRUE(log.contains("     Alignment score                  :       0.0000\n")) << log.text();
  // Superposed along the shifted pairs: residue i + 2 of entry 2 on residue i of entry 1, so not on
  // its own copy, but every pair of the fit is closer than before.
  EXPECT_TRUE(log.contains("     Numb of aligned residues         :        38\n"));
}

TEST_F(StructureFiles, TransformedCostWantsItsOwnGapPenalties)
{
  struct Case {
    float open, extend;
    int n317;
    const char* cutoff;
  };
  // Extend 10 gives no message 317 and extend 1.75 gives one; both print the cut-off 999.0000.
  const Case cases[] = {{0.0f, 10.0f, 0, "  999.0000"}, {0.0f, 1.75f, 1, "  999.0000"}};
  for (const Case& c : cases) {
    read_pair("fold40", fold40, "fold40_moved", fold40);
    log.clear();
    settings s = defaults();
    s.align3d_trf = true;
    s.gap_open = c.open;
    s.gap_extend = c.extend;
    ASSERT_TRUE(run(s)) << log.text();
    EXPECT_EQ(log.count_message(317), c.n317);
    EXPECT_TRUE(log.contains(std::string("Maximal distance for equivalence :") + c.cutoff)) << log.text();
  }
}

TEST_F(StructureFiles, FailuresInTheirOrder)
{
  struct Case {
    const char* name;
    std::string pir;
    settings s;
    int message;
  };
  settings bad_band = defaults();
  bad_band.off_diagonal = 5;
  bad_band.overhang = 5;
  settings no_cg = defaults();
  no_cg.fit_atoms = "CG";
  const std::string pair = pir_entry("one", "fold40", fold40) + pir_entry("two", "fold40_moved", fold40);
  // The band settings and the entry count fail before any structure is read, so struc_read stays
  // false; the sequence entry and the fit atom CG fail later with their own messages.
  const Case cases[] = {
      {"band before reading", pair, bad_band, 316},
      {"three entries", pair + pir_entry("three", "fold40", fold40), defaults(), 319},
      {"sequence entry", pir_entry("one", "fold40", fold40) + ">P1;two\nsequence:two::::::::\n" + fold40 + "*\n",
       defaults(), 282},
      {"no atom to fit", pair, no_cg, 296},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    read_pir(c.pir);
    log.clear();
    EXPECT_FALSE(run(c.s));
    EXPECT_EQ(log.count_message(c.message), 1) << log.text();
    if (c.message == 316 || c.message == 319) EXPECT_FALSE(aln->struc(1).struc_read);  // nothing read yet
  }
  // An alignment with no entries fails with message 587.
  memory_alignment::init_alignment(*aln);
  log.clear();
  EXPECT_FALSE(run(defaults()));
  EXPECT_EQ(log.count_message(587), 1);
}

TEST_F(StructureFiles, ResiduesWithoutTheFitAtomCostNothing)
{
  read_pair("fold40", fold40, "fold40_noca", fold40);
  ASSERT_TRUE(run(defaults())) << log.text();
  // fold40_noca lacks the fit atom at residue 10: message 285 appears once, idsta1(10) of entry 2
  // is 0, and all 40 positions stay aligned.
  EXPECT_EQ(log.count_message(285), 1);
  EXPECT_EQ(aln->struc(2).idsta1(10), 0);
  EXPECT_EQ(aln->naln, 40);
}

TEST_F(StructureFiles, ExportedFunctionGivesTheCommandsResults)
{
  read_pair("fold40", "--" + fold40, "fold40_homolog", homolog + "--");
  ASSERT_TRUE(run(defaults()));
  const std::vector<int> col1 = test::entry_column(*aln, 1), col2 = test::entry_column(*aln, 2);
  const std::vector<float> xyz = coordinates_of(2);

  read_pair("fold40", "--" + fold40, "fold40_homolog", homolog + "--");
  // The exported call runs on a fresh read and must reproduce the command's columns and its
  // coordinates of entry 2 to 1e-4.
  aln->struc(2).lookup_flag = true;
  const float gaps[2] = {0.0f, 1.75f};
  int ierr = -1;
  // Passes 100, 0, the gaps 0 and 1.75, CA and LONG, the values of defaults(); ierr 0 marks
  // success.
  trv_align3d(aln.get(), &io, libs.get(), 100, 0, 0, 0.0f, gaps, 1, "CA", 0, "LONG", 0, &ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(test::entry_column(*aln, 1), col1);
  EXPECT_EQ(test::entry_column(*aln, 2), col2);
  const std::vector<float> again = coordinates_of(2);
  ASSERT_EQ(again.size(), xyz.size());
  for (std::size_t k = 0; k < xyz.size(); ++k) EXPECT_NEAR(again[k], xyz[k], 1e-4);

  // A null output setting yields ierr 1 and message 663.
  trv_align3d(aln.get(), &io, libs.get(), 100, 0, 0, 0.0f, gaps, 1, "CA", 0, nullptr, 0, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(663), 1);
}

}  // namespace
}  // namespace trv::align3d_module
