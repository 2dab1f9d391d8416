// The write_data command through its exported function, for the states
// that C code cannot set up: a topology submodel outside the radius sets,
// files that cannot be written, and the order of the steps.
//
// tests/data/psa/helix.pdb: a poly-alanine alpha-helix of 20 residues
// (phi -57, psi -47), 101 atoms.
#include <tarvesse/analysis.h>
#include <tarvesse/model.h>

#include "objects/memory_energy_data.hpp"
#include "objects/memory_io_data.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/rdlib_routines.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr float untouched = -7.0f;

class WriteData : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::rdlib_routines::rdrdih((trv::test::trvlib_dir() / "resdih.lib").string(), *libs);
    ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
    trv::memory_io_data::init_io_data(io);
    trv::memory_energy_data::init_energy_data(ed);
    ed.radii_factor = 1.0f;

    const std::string path = (fs::path(TRV_TEST_DATA_DIR) / "psa" / "helix.pdb").string();
    trv_file* fh = trv_file_open(path.c_str(), "r");
    ASSERT_NE(fh, nullptr);
    int ierr = -1;
    trv_model_read(mdl.get(), &io, libs.get(), fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
    trv_file_close(fh, &ierr);
    ASSERT_EQ(mdl->cd.natm, 101);
  }
  void TearDown() override
  {
    trv::memory_io_data::dealloc_io_data(io);
    trv::memory_energy_data::dealloc_energy_data(ed);
  }

  int write_data(const std::string& output, const std::string& root, int type = 2, int column = 1)
  {
    int ierr = -1;
    trv_model_write_data(mdl.get(), &ed, libs.get(), type, 6.0f, column, output.c_str(), root.c_str(), 1.4f, 0.05f,
                         "", &ierr);
    return ierr;
  }

  void fill(trv::Array<float, 1>& a) { std::fill_n(a.data(), mdl->cd.natm, untouched); }
  bool all_untouched(const trv::Array<float, 1>& a)
  {
    return std::all_of(a.data(), a.data() + mdl->cd.natm, [](float v) { return v == untouched; });
  }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
  trv::io_data io;
  trv::energy_data ed;
  trv::test::TempDir dir;
};

// A radius set the radii library lacks (its columns above nvdwset hold 0,
// so every area would silently be 0), a negative radius after the radii
// factor and an accessibility type without a reference row are refused
// before anything changes or is written.
TEST_F(WriteData, BadRadiusSetsRadiiAndTypesAreRefusedBeforeAnyChange)
{
  ASSERT_EQ(libs->nvdwset, 3);
  const struct {
    int submodel;
    float radii_factor;
    int type, number;
  } cases[] = {{0, 1.0f, 2, 873}, {4, 1.0f, 2, 873}, {-1, 1.0f, 2, 873}, {3, -0.5f, 2, 872}, {3, 1.0f, 3, 871}};
  const std::string root = (dir / "refused").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    libs->topology.submodel = c.submodel;
    ed.radii_factor = c.radii_factor;
    fill(mdl->cd.atmacc);
    fill(mdl->cd.biso);
    EXPECT_EQ(write_data("PSA", root, c.type), 1);
    const auto error = trv::test::current_error();
    EXPECT_EQ(error.code, TRV_VALUE_ERROR);
    EXPECT_NE(error.message.find(std::to_string(c.number) + "E>"), std::string::npos) << error.message;
    EXPECT_TRUE(all_untouched(mdl->cd.atmacc));
    EXPECT_TRUE(all_untouched(mdl->cd.biso));
    EXPECT_FALSE(fs::exists(root + ".sol") || fs::exists(root + ".psa"));
    trv_error_clear();
  }
  libs->topology.submodel = 3;
  ed.radii_factor = 1.0f;
  EXPECT_EQ(write_data("PSA", root), 0);
  EXPECT_TRUE(fs::exists(root + ".sol") && fs::exists(root + ".psa"));
}

// An atom whose topology type the atom-type list lacks (a radii library
// read after the topology) has no radius: 247 before anything changes.
TEST_F(WriteData, TopologyTypeMissingFromTheAtomTypesIsRefused)
{
  const int ct1 = trv::atom_residue_routines::iacrmtyp("CT1", *libs);
  ASSERT_GT(ct1, 0);
  libs->chmatm(ct1) = "ZZZ1";
  fill(mdl->cd.atmacc);
  fill(mdl->cd.biso);
  EXPECT_EQ(write_data("PSA", ""), 1);
  const auto error = trv::test::current_error();
  EXPECT_EQ(error.code, TRV_VALUE_ERROR);
  EXPECT_EQ(error.message.rfind("write_d_247E>", 0), 0u) << error.message;
  EXPECT_TRUE(all_untouched(mdl->cd.atmacc));
  EXPECT_TRUE(all_untouched(mdl->cd.biso));
}

// A root in a missing directory fails at the first file: the areas
// computed before stay, biso and the later steps are untouched. A root with
// blanks and shell characters is a plain file name.
TEST_F(WriteData, FilesFollowTheRootAsAPlainPath)
{
  fill(mdl->cd.atmacc);
  fill(mdl->cd.biso);
  EXPECT_EQ(write_data("PSA DIH", (dir / "missing" / "x").string()), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
  EXPECT_FALSE(all_untouched(mdl->cd.atmacc));
  EXPECT_TRUE(all_untouched(mdl->cd.biso));
  trv_error_clear();

  const std::string root = (dir / "a b;&|'x").string();
  EXPECT_EQ(write_data("PSA DIH", root + "  "), 0);
  for (const char* ext : {".psa", ".sol", ".dih"}) EXPECT_TRUE(fs::exists(root + ext)) << ext;
}

// The steps run in their fixed order whatever the order of the words, so
// biso ends with the dihedral angles (phi with column 2).
TEST_F(WriteData, BisoEndsWithTheLastStepInTheFixedOrder)
{
  EXPECT_EQ(write_data("dih psa", "", 2, 2), 0);
  for (int i = 1; i <= mdl->cd.natm; ++i) {
    if (mdl->cd.iresatm(i) == 1)
      EXPECT_EQ(mdl->cd.biso(i), -999.0f);
    else
      EXPECT_NEAR(mdl->cd.biso(i), -57.0f, 0.5f) << i;
  }
  EXPECT_GT(mdl->cd.atmacc(1), 0.0f);
}

// ---- The volume command ------------------------------------------------------------

class VolumeCommand : public WriteData {
protected:
  // *ierr of trv_volume at G = 1, one trial, no orientation.
  int volume(const std::string& output = "", const std::string& root = "")
  {
    int ierr = -1;
    trv_volume(mdl.get(), &ed, libs.get(), root.c_str(), output.c_str(), 1.0f, 1, 0, &ierr);
    return ierr;
  }
  // The protein volume logged by the last run.
  static double protein_volume(const trv::test::LogCapture& log)
  {
    const std::string text = log.text();
    const std::string label = "volume____> Protein volume, std.err. [A^3] : ";
    const auto at = text.rfind(label);
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + label.size(), 10));
  }
};

// The radii are the topology submodel's column of the radii library times
// RADII_FACTOR: a larger factor gives more volume, a zero factor or a zero
// column none.
TEST_F(VolumeCommand, RadiiFollowTheSubmodelAndTheFactor)
{
  trv::test::LogCapture log;
  ASSERT_EQ(volume(), 0);
  const double base = protein_volume(log);
  EXPECT_GT(base, 0.0);
  ed.radii_factor = 1.2f;
  ASSERT_EQ(volume(), 0);
  EXPECT_GT(protein_volume(log), base);
  ed.radii_factor = 0.0f;
  ASSERT_EQ(volume(), 0);
  EXPECT_EQ(protein_volume(log), 0.0);

  ed.radii_factor = 1.0f;
  const int column = libs->topology.submodel;
  for (int t = 1; t <= libs->natmtyp; ++t) libs->vdwcnt(t, column) = 0.0f;
  ASSERT_EQ(volume(), 0);
  EXPECT_EQ(protein_volume(log), 0.0);
}

// An atom that cannot be typed and a submodel outside the radius sets are
// refused before any grid work or file.
TEST_F(VolumeCommand, AtomsWithoutRadiiAreRefusedBeforeTheGrid)
{
  const std::string root = (dir / "refused").string();
  libs->topology.submodel = 9;
  trv::test::LogCapture log;
  EXPECT_EQ(volume("CROSS-SECTIONS", root), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("trv_vol_873E>", 0), 0u);
  trv_error_clear();

  libs->topology.submodel = 3;
  libs->chmatm(trv::atom_residue_routines::iacrmtyp("CT1", *libs)) = "ZZZ1";
  EXPECT_EQ(volume("CROSS-SECTIONS", root), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("trv_vol_247E>", 0), 0u);
  EXPECT_FALSE(log.contains("volume____>"));
  EXPECT_FALSE(fs::exists(root + ".cav"));
}

}  // namespace
