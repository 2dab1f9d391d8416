// The GA341 assessment: potential readers, the reduced residue model, atom
// types, energies and shuffles against an independent transcription
// (tools/verify/ga341_reference.py writes tests/data/ga341/reference.txt),
// and the arguments and results of the exported functions.
//
// Potentials are synthetic, written by the tests: every pair value is its
// own 0-based row-major index, every surface value t * 20 + c.
#include <tarvesse/assess.h>
#include <tarvesse/model.h>
#include <tarvesse/records.h>

#include "analysis/ga341_assessment.hpp"
#include "objects/memory_io_data.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ga = trv::ga341;

fs::path ga341_data() { return fs::path(TRV_TEST_DATA_DIR) / "ga341"; }

// Synthetic potentials; `change` may edit line n (0-based) of the pair file.
struct Potentials {
  trv::test::TempDir dir;
  std::string pair, surface;

  // Builds both synthetic potential files in `dir` when the object is made; `change` sees each
  // pair line with its 0-based number before it is written.
  explicit Potentials(const std::function<void(std::size_t, std::string&)>& change = {})
  {
    std::ostringstream p;
    std::size_t n = 0;
    // 40 x 40 x 7 x 30 gives 336000 pair lines, and `n` counts them in row-major order, so the
    // value field of every line equals its own index.
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 40; ++j)
        for (int k = 0; k < 7; ++k)
          for (int l = 0; l < 30; ++l, ++n) {
            // The separators vary on purpose: odd lines put a tab after the first field, and every
            // line has a space-tab before the fourth field. Lines with n % 3 != 0 get " 7 extra"
            // after the value, so a reader must take the fifth field and ignore the rest. For
            // example, n = 1 gives "0\t0 0 \t1  1 7 extra".
            std::string line = std::to_string(i) + (n % 2 ? "\t" : " ") + std::to_string(j) + " " + std::to_string(k) +
                               " \t" + std::to_string(l) + "  " + std::to_string(n) + (n % 3 ? " 7 extra" : "");
            if (change) change(n, line);
            // A line emptied by `change` is dropped rather than written blank, which is how the
            // "fewer lines" case shortens the file.
            if (!line.empty()) p << line << '\n';
          }
    std::ostringstream s;
    // The 20 x 20 surface table has 400 lines; t * 20 + c is also its row-major index, so t = 1, c
    // = 1 holds 21.
    for (int t = 0; t < 20; ++t)
      for (int c = 0; c < 20; ++c) s << t << ' ' << c << '\t' << t * 20 + c << '\n';
    // Both paths are kept as strings because the tests pass them to the readers as strings and to
    // the assessment as C strings.
    pair = dir.write("pair.lib", p.str()).string();
    surface = dir.write("surf.lib", s.str()).string();
  }
};

class Ga341 : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::memory_io_data::init_io_data(io);
    // Hetero atoms and waters are read so that fixtures which start with water really hold those
    // residues ahead of the protein, which shifts the model residue and atom numbers the tests
    // check.
    io.read_hetatm = true;
    io.read_water = true;
    // Resetting the shuffle generator makes every test start from the same random state, whatever
    // tests ran before it.
    ga::generator() = {};  // as in a fresh process
  }
  // Frees what init_io_data set up in SetUp.
  void TearDown() override { trv::memory_io_data::dealloc_io_data(io); }

  // Reads PDB text (or a fixture file) into a fresh model.
  trv_model* read_model(const std::string& text_or_path, bool is_path = false)
  {
    // Each model stays alive in `models` until the fixture is destroyed, because callers keep the
    // raw pointer this returns.
    models.emplace_back(std::make_unique<trv::test::Model>());
    // Text input is written to m<k>.pdb, with k the number of models so far, so successive models
    // in one test never overwrite each other's file.
    const std::string path = is_path ? text_or_path : dir.write("m" + std::to_string(models.size()) + ".pdb", text_or_path).string();
    trv_file* fh = trv_file_open(path.c_str(), "r");
    EXPECT_NE(fh, nullptr);
    int ierr = -1;
    trv_model_read(models.back()->get(), &io, libs.get(), fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
    trv_file_close(fh, &ierr);
    EXPECT_EQ(ierr, 0);
    return reinterpret_cast<trv_model*>(models.back()->get());
  }

  trv::test::TopologyLibraries libs;
  trv::io_data io;
  trv::test::TempDir dir;
  std::vector<std::unique_ptr<trv::test::Model>> models;
};

// Writes one fixed-column PDB record. Names shorter than four characters get a leading space. The
// B factor is 10 + serial, so every atom's B factor is distinct, which lets a test tell which
// atom's values a virtual CB copied.
std::string atom_line(int serial, const std::string& name, const std::string& res, char chain, int resnum, float x,
                      float y, float z, bool het = false)
{
  char buf[100];
  std::snprintf(buf, sizeof buf, "%-6s%5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  1.00 %5.2f", het ? "HETATM" : "ATOM",
                serial, name.size() < 4 ? (" " + name).c_str() : name.c_str(), res.c_str(), chain, resnum, x, y, z,
                10.0f + static_cast<float>(serial));
  return std::string(buf) + "\n";
}

// A residue with the given atoms on a line along x, 3.8 A per residue.
std::string residue(int& serial, const std::string& res, char chain, int resnum, const std::vector<std::string>& atoms,
                    bool het = false)
{
  // Atom offsets are relative to the CA of each residue; any name not listed sits at (0.5, 0.5,
  // 0.5).
  static const std::map<std::string, std::array<float, 3>> place = {
      {"N", {-1.2f, 0.4f, 0.0f}},  {"CA", {0.0f, 0.0f, 0.0f}}, {"C", {1.2f, 0.6f, 0.1f}}, {"O", {1.4f, 1.8f, 0.3f}},
      {"OXT", {2.0f, -0.2f, 0.4f}}, {"CB", {0.1f, -1.0f, 1.2f}}, {"OG", {0.3f, -1.8f, 2.0f}}};
  std::string text;
  for (const std::string& a : atoms) {
    const auto p = place.count(a) ? place.at(a) : std::array<float, 3>{0.5f, 0.5f, 0.5f};
    // Only x is shifted per residue; residue 2, for example, has its CA at x = 7.6.
    text += atom_line(serial++, a, res, chain, resnum, p[0] + 3.8f * static_cast<float>(resnum), p[1], p[2], het);
  }
  return text;
}

// ---- Readers ----------------------------------------------------------------------

TEST_F(Ga341, ReadersTakeTheValueAfterTheSkippedFields)
{
  const Potentials pot;
  std::vector<double> pair, surface;
  // Both readers must succeed on lines with mixed tabs and trailing fields.
  ASSERT_TRUE(ga::read_pair_potential(pot.pair, pair));
  ASSERT_TRUE(ga::read_surface_potential(pot.surface, surface));
  ASSERT_EQ(pair.size(), ga::pair_table_size);
  ASSERT_EQ(surface.size(), ga::surface_table_size);
  // The sampled indices cover both ends and an interior entry. Because each value equals its
  // index, a reader that took the wrong field or skipped a line would fail here.
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{12345}, ga::pair_table_size - 1})
    EXPECT_EQ(pair[i], static_cast<double>(i));
  for (const std::size_t i : {std::size_t{0}, std::size_t{21}, std::size_t{399}}) EXPECT_EQ(surface[i], static_cast<double>(i));
}

TEST_F(Ga341, ReadersRefuseFilesThatDoNotHoldTheTable)
{
  const struct {
    const char* name;
    std::function<void(std::size_t, std::string&)> change;
    std::string fragment;
  } cases[] = {
      {"fewer lines", [](std::size_t n, std::string& l) { if (n >= 335990) l.clear(); }, "line 335991: fewer lines"},
      {"line too long", [](std::size_t n, std::string& l) { if (n == 7) l += std::string(500, ' ') + "9"; },
       "line 8: line longer than 500"},
      {"missing field", [](std::size_t n, std::string& l) { if (n == 3) l = "0 0 0"; }, "line 4: fewer fields"},
      {"bad value", [](std::size_t n, std::string& l) { if (n == 5) l = "0 0 0 5 x1.0"; }, "line 6: the value does not parse"},
      {"value with a tail", [](std::size_t n, std::string& l) { if (n == 5) l = "0 0 0 5 1.0x"; }, "line 6: the value does not parse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trv_error_clear();
    const Potentials pot(c.change);
    std::vector<double> pair = {1.0};
    EXPECT_FALSE(ga::read_pair_potential(pot.pair, pair));
    // A failed read must not leave a partial table in the caller's vector.
    EXPECT_EQ(pair.size(), 1u);  // the caller's table is left as it was
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, TRV_FILE_FORMAT_ERROR);
    EXPECT_NE(err.message.find(c.fragment), std::string::npos) << err.message;
    // The error message must also name the file that failed.
    EXPECT_NE(err.message.find(pot.pair), std::string::npos) << err.message;
  }
  // A line of exactly 500 characters is whole.
  const Potentials exact([](std::size_t n, std::string& l) {
    if (n == 9) l += std::string(500 - l.size(), ' ');
  });
  std::vector<double> pair;
  EXPECT_TRUE(ga::read_pair_potential(exact.pair, pair));

  trv_error_clear();
  std::vector<double> surface;
  // A missing file is an I/O error rather than a format error.
  EXPECT_FALSE(ga::read_surface_potential((dir / "missing.lib").string(), surface));
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.code, TRV_IO_ERROR);
  EXPECT_NE(err.message.find("Cannot open file '" + (dir / "missing.lib").string() + "' for reading"), std::string::npos);
  EXPECT_EQ(err.message.rfind("Read_MFP_S", 0), 0u) << err.message;  // the routine, cut to 10 characters
}

// Checks the potential files that are shipped, not the synthetic ones: the leading index fields of
// each line must count through the dimensions like an odometer, and each value must be finite.
TEST_F(Ga341, ShippedPotentialsHoldTheTablesInOrder)
{
  const struct {
    const char* file;
    std::vector<int> dims;
  } cases[] = {{"ga341_pair.lib", {40, 40, 7, 30}}, {"ga341_surf.lib", {20, 20}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(trv::test::trvlib_dir() / c.file);
    std::vector<int> index(c.dims.size(), 0);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
      std::istringstream fields(line);
      std::vector<int> got(c.dims.size());
      for (int& g : got) fields >> g;
      // `v` starts as NaN, so a line with no value field fails the finiteness check instead of
      // passing with a stale number.
      double v = NAN;
      fields >> v;
      ASSERT_EQ(got, index) << "line " << lines + 1;
      ASSERT_TRUE(std::isfinite(v)) << "line " << lines + 1;
      // Increments the last index and carries leftwards. With dims {40, 40, 7, 30}, (0,0,0,29)
      // becomes (0,0,1,0) and (0,0,6,29) becomes (0,1,0,0).
      for (std::size_t a = index.size(); a-- > 0;) {
        if (++index[a] < c.dims[a]) break;
        index[a] = 0;
      }
    }
    // The expected line counts are the products of the dimensions: 336000 for the pair file and
    // 400 for the surface file.
    std::size_t want = 1;
    for (const int d : c.dims) want *= static_cast<std::size_t>(d);
    EXPECT_EQ(lines, want);
  }
}

// ---- The reduced residue model ----------------------------------------------------

TEST_F(Ga341, ReducedModelTakesTheStandardResiduesOfTheFirstProteinChain)
{
  // `s` is the running serial number; `residue` advances it once per atom, so serials run across
  // all residues.
  int s = 1;
  std::string water_first = residue(s, "HOH", 'W', 1, {"O"}, true) + residue(s, "HOH", 'W', 2, {"O"}, true) +
                            residue(s, "ALA", 'A', 1, {"N", "CA", "C", "O", "CB"}) +
                            residue(s, "UNK", 'A', 2, {"N", "CA", "C", "O", "CB"}) +
                            residue(s, "SER", 'A', 3, {"N", "CA", "C", "O", "CB", "OG"}) +
                            residue(s, "ALA", 'B', 1, {"N", "CA", "C", "O", "CB"});
  ga::atom_list atoms;
  // Two waters come first and chain B follows chain A; with '_' passed as the chain, every atom
  // read must come from A.
  ASSERT_TRUE(ga::read_model_atoms(read_model(water_first), libs.get(), '_', atoms));
  std::vector<std::string> names;
  for (const ga::atom& a : atoms) {
    EXPECT_EQ(a.chain, "A");
    names.push_back(a.residue_name + std::to_string(a.residue) + a.name);
  }
  // UNK loses its atoms and SER becomes residue 2.
  EXPECT_EQ(names, (std::vector<std::string>{"ALA1N", "ALA1CA", "ALA1C", "ALA1O", "ALA1CB", "SER2N", "SER2CA", "SER2C",
                                             "SER2O", "SER2CB", "SER2OG"}));
  // Residues in the model are counted from 1: HOH 1, HOH 2, ALA 3, UNK 4, SER 5.
  EXPECT_EQ(atoms[5].model_residue, 5);  // two waters, ALA, UNK before it
  EXPECT_EQ(atoms[5].number, 6);
  // Serials: the waters are 1 and 2, ALA is 3 to 7 and UNK is 8 to 12, so the N of SER is 13. Its
  // `number`, 6, is its position among the kept atoms.
  EXPECT_EQ(atoms[5].model_atom, 13);
  EXPECT_EQ(atoms[5].code, 'S');
  EXPECT_EQ(atoms[5].type, 15);  // surface type of SER

  // No standard residue at all.
  s = 1;
  trv_error_clear();
  // A model with only a water and UNK has nothing to assess, so reading must fail with an error.
  EXPECT_FALSE(ga::read_model_atoms(read_model(residue(s, "HOH", 'W', 1, {"O"}, true) + residue(s, "UNK", 'A', 1, {"N", "CA"})),
                                    libs.get(), '_', atoms));
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.code, TRV_TARVESSE_ERROR);
  EXPECT_NE(err.message.find("The model contains no standard amino acids - cannot assess"), std::string::npos);
}

TEST_F(Ga341, GlycineGetsAVirtualCb)
{
  int s = 1;
  // The ALA has no CB, and the GLY has OXT in place of O, which lets the checks below tell which
  // atom the virtual CB's fields come from.
  const std::string text = residue(s, "ALA", 'A', 1, {"N", "CA", "C", "O"}) +
                           residue(s, "GLY", 'A', 2, {"N", "CA", "C", "OXT"});
  ga::atom_list atoms;
  ASSERT_TRUE(ga::read_model_atoms(read_model(text), libs.get(), '_', atoms));
  ASSERT_TRUE(ga::build_virtual_cb(atoms));
  // The 4 + 4 atoms read, plus one virtual CB appended at the end.
  ASSERT_EQ(atoms.size(), 9u);
  const ga::atom &oxt = atoms[7], &cb = atoms[8];
  EXPECT_EQ(oxt.name, "OXT");
  EXPECT_EQ(cb.name, "CB");
  EXPECT_EQ(cb.residue_name, "GLY");
  // The new atom's number is one past the last atom read (8 + 1).
  EXPECT_EQ(cb.number, 9);
  EXPECT_EQ(cb.residue, oxt.residue);
  EXPECT_EQ(cb.model_residue, oxt.model_residue);
  EXPECT_EQ(cb.chain, oxt.chain);
  // Occupancy and B factor are copied from OXT, the last atom of the glycine, whose B factor (10 +
  // its serial) is unique.
  EXPECT_EQ(cb.occupancy, oxt.occupancy);
  EXPECT_EQ(cb.b, oxt.b);

  // Rodrigues' rotation of C about the N - CA axis by 2 pi / 3, in double.
  const ga::atom &n = atoms[4], &ca = atoms[5], &c = atoms[6];
  // `u` is the unit axis from CA towards N, and `v` is C relative to CA.
  double u[3] = {n.x - ca.x, n.y - ca.y, n.z - ca.z}, v[3] = {c.x - ca.x, c.y - ca.y, c.z - ca.z};
  const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& e : u) e /= len;
  const double th = 2.0 * M_PI / 3.0, dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // Rodrigues' formula turns `v` by 120 degrees about `u`; adding CA back gives the expected CB.
  const double want[3] = {ca.x + v[0] * std::cos(th) + cross[0] * std::sin(th) + u[0] * dot * (1 - std::cos(th)),
                          ca.y + v[1] * std::cos(th) + cross[1] * std::sin(th) + u[1] * dot * (1 - std::cos(th)),
                          ca.z + v[2] * std::cos(th) + cross[2] * std::sin(th) + u[2] * dot * (1 - std::cos(th))};
  EXPECT_NEAR(cb.x, want[0], 1e-5);
  EXPECT_NEAR(cb.y, want[1], 1e-5);
  EXPECT_NEAR(cb.z, want[2], 1e-5);
  const auto dist = [](const ga::atom& a, const ga::atom& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
  };
  // A rotation keeps length, so CA-CB must equal CA-C.
  EXPECT_NEAR(dist(ca, cb), dist(ca, c), 1e-5);

  // The ALA without CB keeps only CA for the pair term and is absent from
  // the surface term.
  ga::atom_list pair = atoms, surface = atoms;
  // The two filters work on separate copies so that each sees the full atom list.
  ASSERT_TRUE(ga::keep_pair_atoms(pair));
  ASSERT_TRUE(ga::keep_surface_atoms(surface));
  // The pair term keeps CA from the ALA and CA plus CB from the GLY.
  ASSERT_EQ(pair.size(), 3u);
  EXPECT_EQ(pair[0].name + pair[1].name + pair[2].name, "CACACB");
  EXPECT_EQ(pair[1].residue, 2);
  ASSERT_EQ(surface.size(), 1u);
  EXPECT_EQ(surface[0].residue, 1);
}

TEST_F(Ga341, GlycineWithoutBackboneAtomsIsAnErrorNotAnExit)
{
  // Each backbone atom is dropped in turn; every case must fail through the error state and return
  // false, so the test process keeps running.
  for (const std::string missing : {"N", "CA", "C", "O"}) {
    SCOPED_TRACE(missing);
    std::vector<std::string> gly;
    for (const std::string a : {"N", "CA", "C", "O"})
      if (a != missing) gly.push_back(a);
    int s = 1;
    const std::string text = residue(s, "ALA", 'A', 1, {"N", "CA", "C", "O", "CB"}) + residue(s, "GLY", 'A', 2, gly);
    ga::atom_list atoms;
    ASSERT_TRUE(ga::read_model_atoms(read_model(text), libs.get(), '_', atoms));
    trv_error_clear();
    EXPECT_FALSE(ga::build_virtual_cb(atoms));
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, TRV_TARVESSE_ERROR);
    // The message names the glycine by its residue number, 2 here.
    EXPECT_NE(err.message.find("cannot create virtual CB for Glycine # 2"), std::string::npos) << err.message;
    EXPECT_EQ(err.message.rfind("Insert_CB_", 0), 0u) << err.message;
  }
}

// ---- Types and tables -------------------------------------------------------------

TEST_F(Ga341, TypesVolumesAndThreading)
{
  const struct {
    char code;
    const char* name;
    int type;
  } pair_cases[] = {{'G', "CA", 0}, {'G', "CB", 1}, {'A', "CA", 2}, {'V', "CB", 5},
                    {'R', "CA", 36}, {'H', "CB", 39}, {'H', "N", 9998}, {'X', "CA", 9998}};
  for (const auto& c : pair_cases) EXPECT_EQ(ga::pair_atom_type(c.code, c.name), c.type) << c.code << c.name;
  const struct {
    const char* name;
    int type;
    char code;
    int volume;
  } residue_cases[] = {{"ALA", 0, 'A', 67}, {"ARG", 1, 'R', 148}, {"GLU", 5, 'E', 109}, {"GLN", 6, 'Q', 114},
                       {"GLY", 7, 'G', 48}, {"TRP", 17, 'W', 163}, {"VAL", 19, 'V', 105}, {"MSE", 9999, 'X', 0}};
  for (const auto& c : residue_cases) {
    EXPECT_EQ(ga::aa_type(c.name), c.type) << c.name;
    EXPECT_EQ(ga::find_aa_type(c.name), c.code) << c.name;
    EXPECT_EQ(ga::aa_volume(c.code), c.volume) << c.name;
  }

  ga::atom_list atoms(5);
  const int residues[] = {1, 1, 2, 3, 3};
  for (std::size_t i = 0; i < atoms.size(); ++i) atoms[i].residue = residues[i];
  // Codes are assigned one per distinct residue, in order: residues 1, 1, 2, 3, 3 take W, W, B, K,
  // K. 'B' has no three-letter name, so it becomes "XXX".
  ga::thread_sequence(atoms, {'W', 'B', 'K'});
  std::string got;
  for (const ga::atom& a : atoms) got += std::string(1, a.code) + a.residue_name + " ";
  EXPECT_EQ(got, "WTRP WTRP BXXX KLYS KLYS ");
}

// ---- Energies, shuffles and score against the reference ---------------------------

std::map<std::string, std::vector<double>> read_reference()
{
  // Each reference line holds the fixture, the run, a key and then numbers; entries are stored
  // under "fixture run key".
  std::map<std::string, std::vector<double>> out;
  std::istringstream in(trv::test::read_file(ga341_data() / "reference.txt"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string fixture, run, key;
    fields >> fixture >> run >> key;
    auto& values = out[fixture + " " + run + " " + key];
    // Every number after the key is kept. Scalar results use element 0, and shuffle results use
    // the whole vector.
    for (double v; fields >> v;) values.push_back(v);
  }
  return out;
}

void expect_close(double got, double want, const std::string& what)
{
  // The tolerance is relative with a floor of 1: a want of 250 allows 0.0025, and any |want| below
  // 1 allows 1e-5.
  EXPECT_LE(std::abs(got - want), 1e-5 * std::max(1.0, std::abs(want))) << what << ": " << got << " vs " << want;
}

TEST_F(Ga341, EnergiesShufflesAndScoreMatchTheReference)
{
  const Potentials pot;
  const auto ref = read_reference();
  for (const std::string fixture : {"helix6.pdb", "helix_varied.pdb", "helix_two_chains.pdb"}) {
    SCOPED_TRACE(fixture);
    trv_model* m = read_model((ga341_data() / fixture).string(), true);
    // The generator is reset once per fixture, not once per run, so the "second" run starts from
    // the state the first run left; the reference must match both.
    ga::generator() = {};
    for (const std::string run : {"first", "second"}) {
      SCOPED_TRACE(run);
      ga::assessment a;
      trv::test::LogCapture log;
      ASSERT_TRUE(ga::assess(m, libs.get(), pot.surface.c_str(), pot.pair.c_str(), '_', 0.4, a));
      const std::string k = fixture + " " + run + " ";
      // The sequence length is compared exactly, as an integer.
      EXPECT_EQ(a.length, static_cast<int>(ref.at(k + "length").at(0)));
      const std::pair<const char*, double> values[] = {
          {"compactness", a.compactness}, {"pair", a.pair},          {"surface", a.surface},
          {"combined", a.combined},       {"z_pair", a.z_pair},      {"z_surface", a.z_surface},
          {"z_combined", a.z_combined},   {"score", a.score}};
      for (const auto& [name, v] : values) expect_close(v, ref.at(k + name).at(0), name);
      const auto& sp = ref.at(k + "shuffled_pair");
      const auto& ss = ref.at(k + "shuffled_surface");
      ASSERT_EQ(a.shuffled_pair.size(), sp.size());
      ASSERT_EQ(a.shuffled_surface.size(), ss.size());
      for (std::size_t j = 0; j < sp.size(); ++j) expect_close(a.shuffled_pair[j], sp[j], "pair shuffle " + std::to_string(j));
      for (std::size_t j = 0; j < ss.size(); ++j) expect_close(a.shuffled_surface[j], ss[j], "surface shuffle " + std::to_string(j));
    }
  }
}

// ---- Arguments and results --------------------------------------------------------

TEST_F(Ga341, ArgumentsAndResults)
{
  const Potentials pot;
  trv_model* helix = read_model((ga341_data() / "helix6.pdb").string(), true);
  // out[0] receives the score (the last argument) and out[1] to out[7] the other results, in
  // argument order.
  float out[8];
  const auto run = [&](trv_model* m, double id) {
    // Filling with -7 before each call shows which outputs the call wrote.
    std::fill(std::begin(out), std::end(out), -7.0f);
    trv_error_clear();
    return ga::calc_ga341_internal(m, libs.get(), pot.surface.c_str(), pot.pair.c_str(), '_', &out[1], id, &out[2],
                                   &out[3], &out[4], &out[5], &out[6], &out[7], &out[0]);
  };

  // Identity 0: score 0 whatever the energies; all eight written.
  EXPECT_EQ(run(helix, 0.0), 0);
  EXPECT_EQ(out[0], 0.0f);
  for (const float v : out) EXPECT_NE(v, -7.0f);

  // A negative identity takes the model's (per cent); -999 is refused and
  // nothing is written.
  helix->seqid = 40.0f;
  trv::test::LogCapture log;
  // An identity of -999 makes the call take the model's own seqid, which the log shows as 40.
  EXPECT_EQ(run(helix, -999.0), 0);
  EXPECT_TRUE(log.contains("% sequence identity      :    40.000000"));
  helix->seqid = -999.0f;
  // When the model's seqid is also -999, the call returns 1 with a value error and writes none of
  // the eight outputs.
  EXPECT_EQ(run(helix, -999.0), 1);
  auto err = trv::test::current_error();
  EXPECT_EQ(err.code, TRV_VALUE_ERROR);
  EXPECT_NE(err.message.find("Sequence identity -999.000 out of range"), std::string::npos) << err.message;
  for (const float v : out) EXPECT_EQ(v, -7.0f);

  // A null score pointer writes nothing.
  helix->seqid = 40.0f;
  // With a null score pointer the call still returns 0, but out[1] keeps -7: no output is written
  // at all.
  EXPECT_EQ(ga::calc_ga341_internal(helix, libs.get(), pot.surface.c_str(), pot.pair.c_str(), '_', &out[1], 0.3,
                                    &out[2], &out[3], &out[4], &out[5], &out[6], &out[7], nullptr),
            0);
  EXPECT_EQ(out[1], -7.0f);

  // A missing potential file fails before the model is read.
  EXPECT_EQ(ga::calc_ga341_internal(helix, libs.get(), pot.surface.c_str(), "/nonexistent/pair.lib", '_', &out[1],
                                    0.3, &out[2], &out[3], &out[4], &out[5], &out[6], &out[7], &out[0]),
            1);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);

  // One residue: no pair is three residues apart.
  int s = 1;
  // A single SER has no residue pair three apart, so the pair energy and every pair shuffle are 0.
  trv_model* one = read_model(residue(s, "SER", 'A', 1, {"N", "CA", "C", "O", "CB", "OG"}));
  ga::assessment a;
  ASSERT_TRUE(ga::assess(one, libs.get(), pot.surface.c_str(), pot.pair.c_str(), '_', 0.5, a));
  EXPECT_EQ(a.pair, 0.0);
  for (const double e : a.shuffled_pair) EXPECT_EQ(e, 0.0);
  // With every pair value 0, z_pair is 9999, and the compactness is a tiny negative number.
  EXPECT_EQ(a.z_pair, 9999.0);
  EXPECT_LT(a.compactness, 0.0);
  EXPECT_GT(a.compactness, -1e-9);
  EXPECT_EQ(a.score, 0.0);

  // trv_assess_model: "" does nothing; another method is refused.
  float score = -7.0f;
  int ierr = -1;
  // An empty method leaves ierr at 0 and does not touch the score.
  trv_assess_model(helix, libs.get(), "", &score, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(score, -7.0f);
  // "ga341" in lower case is refused, so the method name must match "GA341" exactly.
  trv_assess_model(helix, libs.get(), "ga341", &score, &ierr);
  EXPECT_EQ(ierr, 1);
  err = trv::test::current_error();
  EXPECT_EQ(err.code, TRV_VALUE_ERROR);
  EXPECT_NE(err.message.find("Only \"GA341\" is acceptable for assess_method"), std::string::npos) << err.message;
  EXPECT_EQ(score, -7.0f);
}

TEST_F(Ga341, LogLinesComeInOrder)
{
  const Potentials pot;
  trv_model* helix = read_model((ga341_data() / "helix6.pdb").string(), true);
  trv::test::LogCapture log;
  ga::assessment a;
  ASSERT_TRUE(ga::assess(helix, libs.get(), pot.surface.c_str(), pot.pair.c_str(), '_', 0.4, a));
  std::string labels;
  // Each log record is reduced to its text before the first colon, so only the order of the labels
  // is compared.
  for (const std::string& r : log.records()) labels += r.substr(0, r.find(':')) + "|";
  EXPECT_EQ(labels,
            ">> Model assessment by GA341 potential\n|Surface library          |Pair library             |"
            "Chain identifier         |% sequence identity      |Sequence length          |Compactness              |"
            "Native energy (pair)     |Native energy (surface)  |Native energy (combined) |Z score (pair)           |"
            "Z score (surface)        |Z score (combined)       |GA341 score              |");
  // The labels are padded to a common width; the helix fixture has six residues, and the chain
  // argument '_' is echoed as given.
  EXPECT_TRUE(log.contains("Sequence length          :            6"));
  EXPECT_TRUE(log.contains("Chain identifier         : _"));
}

}  // namespace
