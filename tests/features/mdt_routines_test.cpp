// MDT bin-definition and table files: the hand-written fixtures of
// tests/data/mdt and variants made from them, the fixed bins, the failures
// of both readers, a count no memory can hold, and the bins of value lists.
#include "features/mdt_routines.hpp"

#include "modelio/check_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/libs_c.hpp"
#include "runtime/mdt_mdt_common.hpp"
#include "support/mdt_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace trv;
using trv::test::current_error;

namespace {

std::string fixture(const std::string& name) { return std::string(TRV_TEST_DATA_DIR) + "/mdt/" + name; }

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class MdtFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    libs->nmnch = 5;
    libs->mnchsym = "ABPLE";
    mdt_libfeatures_init_(lib);
    register_mdt_features_(lib);
    trv_mdt_init_c_(mdt);
    trv_error_clear();
  }
  void TearDown() override
  {
    mdt_libfeatures_free_(lib);
    trv_mdt_free_c_(mdt);
  }
  std::string file(const std::string& text, const std::string& name = "test.mdt")
  {
    return dir.write(name, text).string();
  }
  int read_bins(const std::string& path)
  {
    return flag_of([&] { mdt_routines::rdbin(path, lib, *libs); });
  }
  int read_table(const std::string& path)
  {
    return flag_of([&] { mdt_routines::rdmdt(path, mdt, lib); });
  }
  const libfeature& feature(int f) const { return lib.libfeatures[f - 1]; }
  std::string symbol(int f, int b) const
  {
    const char* s = feature(f).bins[b - 1].symb;
    return s ? s : "<none>";
  }
  std::pair<float, float> range(int f, int b) const
  {
    return {feature(f).bins[b - 1].lower, feature(f).bins[b - 1].upper};
  }
  // The error record begins with the numbered message's tag.
  static bool failed_with(const std::string& tag)
  {
    return current_error().message.rfind(tag, 0) == 0;
  }

  trv::test::TempDir dir;
  trv::test::Libraries libs;
  mdt_library lib;
  trv_mdt mdt;
  trv::test::LogCapture log;
};

using Range = std::pair<float, float>;

// ---- Bin files ------------------------------------------------------------------

TEST_F(MdtFiles, BinKindsGiveTheirSymbolsAndRanges)
{
  ASSERT_EQ(read_bins(fixture("bins.good")), 0) << current_error().message;
  EXPECT_EQ(log.text().find("W>"), std::string::npos) << log.text();  // the long name line is read whole

  // itsymb 3: x0 + (i - 1) dx, the last bin "U".
  ASSERT_EQ(feature(14).nbins, 4);
  EXPECT_EQ(feature(14).itsymb, 3);
  EXPECT_EQ(range(14, 1), Range(0.0f, 0.5f));
  EXPECT_EQ(range(14, 3), Range(1.0f, 1.5f));
  EXPECT_EQ(symbol(14, 2), "<none>");
  EXPECT_EQ(symbol(14, 4), "U");
  // itsymb 0: integer bins.
  ASSERT_EQ(feature(19).nbins, 5);
  for (int b = 1; b <= 4; ++b) {
    EXPECT_EQ(symbol(19, b), std::to_string(b));
    EXPECT_EQ(range(19, b), Range(b - 1.0f, static_cast<float>(b)));
  }
  EXPECT_EQ(symbol(19, 5), "U");
  EXPECT_EQ(range(19, 5), Range(4.0f, 5.0f));
  // itsymb 1 (feature "18.2" rounds to 18): symbols from column 21.
  ASSERT_EQ(feature(18).nbins, 3);
  EXPECT_EQ(symbol(18, 1), "g+");
  EXPECT_EQ(symbol(18, 3), "g-");
  // itsymb 2: ranges from the lines but the last, which repeats the one before.
  ASSERT_EQ(feature(20).nbins, 3);
  EXPECT_EQ(range(20, 1), Range(-10.0f, 0.0f));
  EXPECT_EQ(range(20, 3), Range(0.0f, 25.5f));
  EXPECT_EQ(symbol(20, 2), "high");
  EXPECT_EQ(symbol(20, 3), "undefined");
  // Fixed bins.
  ASSERT_EQ(feature(66).nbins, 22);
  EXPECT_EQ(symbol(1, 1), "ALA");
  EXPECT_EQ(symbol(67, 20), "TYR");
  EXPECT_EQ(symbol(2, 22), "u");
}

TEST_F(MdtFiles, BinFileCases)
{
  struct Case {
    std::string text;
    int ierr;
    std::string tag;  // of the error record
  };
  const std::string block = "FEATURE 19\nname\n5 0\n";
  const Case cases[] = {
      {"END\n", 0, ""},
      {"FEATURE 60\nname\n13 3\n-180 30\nEND\n", 0, ""},
      {"FEATURE 20\nname\n1 2\n                    only\nEND\n", 0, ""},
      {"FEATURE 20\nname\n0 2\nEND\n", 0, ""},
      {"FEATURE 20\nname\n2 7\nEND\n", 0, ""},  // an unknown kind defines nothing
      {block, 1, "rdbin___261E>"},
      {"FEATURE 19\nname\n", 1, "rdbin___261E>"},
      {"FEATURE 18\nname\n2 1\n    one\n", 1, "rdbin___261E>"},
      {"FEATURE 68\nname\n5 0\nEND\n", 1, "rdbin___413E>"},
      {"FEATURE\nname\n5 0\nEND\n", 1, "rdbin___413E>"},
      {"FEATURE 5\nname\n5 0\nEND\n", 1, "mdt_libfea_E>"},
      {"FEATURE 19\nname\n5\nEND\n", 1, "rdbin___270E>"},
      {"FEATURE 19\nname\n-5 0\nEND\n", 1, "rdbin___270E>"},
      {"FEATURE 14\nname\n5 3\n0.25\nEND\n", 1, "rdbin___270E>"},
      {"FEATURE 20\nname\n3 2\n1.0 x\n", 1, "rdbin___270E>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    trv_error_clear();
    mdt_libfeatures_free_(lib);
    mdt_libfeatures_init_(lib);
    register_mdt_features_(lib);
    EXPECT_EQ(read_bins(file(c.text, "test.bin")), c.ierr);
    if (c.ierr == 0) {
      // The fixed bins come after the file's blocks.
      EXPECT_EQ(feature(1).nbins, 22);
      ASSERT_EQ(feature(44).nbins, 6);
      EXPECT_EQ(symbol(44, 5), "E");
      EXPECT_EQ(range(44, 5), Range(4.0f, 5.0f));
      EXPECT_EQ(symbol(43, 6), "U");
      EXPECT_EQ(range(43, 6), Range(5.0f, 6.0f));
    } else {
      EXPECT_TRUE(failed_with(c.tag)) << current_error().message;
      EXPECT_EQ(feature(1).nbins, 0);  // no fixed bins after a failure
    }
  }
  // A failed read changes nothing, not even the blocks before the failure;
  // "-180 30" gave 12 ranges and "U".
  const int bins = feature(19).nbins;
  EXPECT_EQ(read_bins(file(block, "test.bin")), 1);
  EXPECT_EQ(feature(19).nbins, bins);
  ASSERT_EQ(read_bins(file("FEATURE 60\nname\n13 3\n-180 30\nEND\n", "test.bin")), 0);
  EXPECT_EQ(range(60, 1), Range(-180.0f, -150.0f));
  EXPECT_EQ(range(60, 12), Range(150.0f, 180.0f));
  EXPECT_EQ(symbol(60, 13), "U");
  // The only bin of an itsymb 2 feature holds no value.
  ASSERT_EQ(read_bins(file("FEATURE 20\nname\n1 2\n1 2                 only\nEND\n", "test.bin")), 0);
  EXPECT_EQ(range(20, 1), Range(0.0f, 0.0f));
  EXPECT_EQ(symbol(20, 1), "only");
}

// Bin counts from a few dozen bytes that once sized and filled gigabytes:
// a count above max_feature_bins is refused (270) before any bin is sized,
// and listed bins whose lines never come take no more than the lines read.
// The library keeps the bins it had.
TEST_F(MdtFiles, HugeBinCountsAreRefusedBeforeAnyBinIsSized)
{
  ASSERT_EQ(read_bins(fixture("bins.good")), 0);
  const auto snapshot = [&] {
    std::vector<std::string> s;
    for (const int f : {14, 18, 19, 20, 60})
      for (int b = 1; b <= feature(f).nbins; ++b) s.push_back(symbol(f, b) + " " + std::to_string(range(f, b).first));
    return s;
  };
  const auto before = snapshot();
  struct Case {
    std::string text, tag;
  };
  const Case cases[] = {
      {"FEATURE 19\nname\n60000000 0\nEND\n", "rdbin___270E>"},
      {"FEATURE 14\nname\n120000000 3\n0 1\nEND\n", "rdbin___270E>"},
      {"FEATURE 18\nname\n122222222 1\n", "rdbin___270E>"},
      {"FEATURE 19\nname\n5 0\nFEATURE 18\nname\n1222222222 1\n    a\nFEATURE 99\nname\n1 0\nEND\n",
       "rdbin___270E>"},
      {"FEATURE 19\nname\n1000001 0\nEND\n", "rdbin___270E>"},
      {"FEATURE 18\nname\n1000000 1\n                    a\n", "rdbin___261E>"},
      {"FEATURE 20\nname\n1000000 2\n0 1                 a\n", "rdbin___261E>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    trv_error_clear();
    EXPECT_EQ(read_bins(file(c.text, "huge.bin")), 1);
    EXPECT_TRUE(failed_with(c.tag)) << current_error().message;
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(MdtFiles, ALibraryTooSmallForTheFixedBinsIsGrown)
{
  mdt_libfeatures_free_(lib);
  mdt_libfeatures_init_(lib);
  ASSERT_EQ(read_bins(file("END\n", "test.bin")), 0);
  EXPECT_EQ(lib.nfeatlib, 67);
  EXPECT_EQ(feature(66).nbins, 22);
}

// ---- Table files ------------------------------------------------------------------

TEST_F(MdtFiles, TableReadsAxesRangesAndValues)
{
  ASSERT_EQ(read_bins(fixture("bins.good")), 0);
  ASSERT_EQ(read_table(fixture("table.good.mdt")), 0) << current_error().message;
  ASSERT_EQ(mdt.nfeat, 2);
  EXPECT_EQ(mdt.features[0].ifeat, 14);
  EXPECT_EQ(mdt.features[1].ifeat, 19);
  EXPECT_EQ(mdt.features[1].iend, 5);
  EXPECT_EQ(mdt.nelems, 20);
  for (int e = 0; e < 20; ++e) EXPECT_FLOAT_EQ(static_cast<float>(trv_mdt_bin_get(mdt, e)), 0.01f * (e + 1)) << e;
  int ierr = 1;
  ichkmdt_(lib, mdt, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(mdt.features[0].iend, 4);
  EXPECT_EQ(mdt.features[0].stride, 5);
}

TEST_F(MdtFiles, TableCases)
{
  ASSERT_EQ(read_bins(fixture("bins.good")), 0);
  const std::string good = trv::test::read_file(fixture("table.good.mdt"));
  const std::string count = "MDT TABLE START:       20";
  struct Case {
    std::string text;
    int ierr;
    std::string tag;
    int nelems;        // after the read
    double element20;  // element 20 after the read
  };
  const Case cases[] = {
      // No values, axes and ranges all the same.
      {replaced(good, "test table", "FAKE table"), 0, "", 20, 0.0},
      // A truncated file: the elements not read are 0.
      {good.substr(0, good.find("0.19")), 0, "", 20, 0.0},
      {good.substr(0, good.find("  # ISTART")), 0, "", 0, 0.0},
      {replaced(good, count, "MDT TABLE START:        20"), 0, "", 2, 0.0},  // column 25 holds "2"
      {replaced(good, count, "MDT TABLE START: 20"), 0, "", 20, static_cast<double>(0.20f)},  // within columns 17-25
      {replaced(good, count, "MDT TABLE START:          20"), 1, "rdmdt___270E>", 0, 0.0},  // beyond them
      {replaced(good, count, "MDT TABLE START:"), 1, "rdmdt___270E>", 0, 0.0},
      {replaced(good, count, "MDT TABLE START:      -20"), 1, "rdmdt___270E>", 0, 0.0},
      {replaced(good, "0.18", "x"), 1, "rdmdt___270E>", 20, 0.0},
      {replaced(good, "     2      1      5", "     2      1"), 1, "rdmdt___270E>", 0, 0.0},
      {replaced(good, "    19     5", "    19     6"), 1, "rdmdt___714E>", 0, 0.0},
      {replaced(good, "    19     5", "    68     5"), 1, "rdmdt___413E>", 0, 0.0},
      {replaced(good, "    19     5", "    1x     5"), 1, "rdmdt___270E>", 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 400));
    trv_error_clear();
    trv_mdt_free_c_(mdt);
    trv_mdt_init_c_(mdt);
    EXPECT_EQ(read_table(file(c.text)), c.ierr);
    if (c.ierr != 0) EXPECT_TRUE(failed_with(c.tag)) << current_error().message;
    for (int k = 0; k < mdt.nfeat; ++k) EXPECT_TRUE(mdt.features[k].ifeat == 14 || mdt.features[k].ifeat == 19);
    EXPECT_EQ(mdt.nelems, c.nelems);
    if (mdt.nelems >= 20) EXPECT_EQ(trv_mdt_bin_get(mdt, 19), c.element20);
  }
  EXPECT_TRUE(log.contains("rdmdt___714E> Bins of an MDT axis differ from the bin file:       6 in the table,"
                           "       5 in the library (axis       2, feature      19)"))
      << log.text();
}

TEST_F(MdtFiles, ATableReadAgainOverwritesItsElementsAndClearsTheRest)
{
  ASSERT_EQ(read_bins(fixture("bins.good")), 0);
  ASSERT_EQ(read_table(fixture("table.good.mdt")), 0);
  const std::string good = trv::test::read_file(fixture("table.good.mdt"));
  ASSERT_EQ(read_table(file(good.substr(0, good.find("0.04")))), 0);
  EXPECT_EQ(mdt.nelems, 20);
  EXPECT_FLOAT_EQ(static_cast<float>(trv_mdt_bin_get(mdt, 2)), 0.03f);
  EXPECT_EQ(trv_mdt_bin_get(mdt, 3), 0.0);
  EXPECT_EQ(trv_mdt_bin_get(mdt, 19), 0.0);
}

TEST_F(MdtFiles, RecognisableRowsReadAsWeights)
{
  ASSERT_EQ(read_bins(fixture("bins.good")), 0);
  ASSERT_EQ(read_table(fixture("rows.mdt")), 0) << current_error().message;
  int ierr = 1;
  ichkmdt_(lib, mdt, ierr);
  ASSERT_EQ(ierr, 0);
  mdt.nbinlast = 5;
  std::vector<float> weights(5);
  std::vector<int> bins = {7, 0};
  int count = 0;
  pdf_weights_from_mdt_(mdt, weights, bins, count, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(weights, (std::vector<float>{7.0f, 14.0f, 21.0f, 0.0f, 0.0f}));
}

// A count of 999999999 in a short file: with the address space limited the
// element block cannot be had and the reader fails cleanly; without a limit
// it reads to the end of the file. The process survives either way.
TEST_F(MdtFiles, AHugeCountFailsCleanlyOrReadsTheFile)
{
  ASSERT_EQ(read_bins(fixture("bins.good")), 0);
  const std::string path = file("  #  FEATURE NBINS NAME\n     1    19     5\n\nMDT TABLE START:999999999\n0.5\n");
  const auto run = [&](bool limited) {
    const pid_t child = fork();
    if (child == 0) {
      if (limited) {
        const rlimit limit{rlim_t{1} << 31, rlim_t{1} << 31};  // 2 GiB: less than the 4 GB block
        setrlimit(RLIMIT_AS, &limit);
      }
      trv_error_clear();
      const int ierr = read_table(path);
      const auto error = current_error();
      if (ierr == 1 && error.code == 2 && error.message.find("999999999") != std::string::npos) _exit(10);
      if (ierr == 0 && mdt.nelems == 999999999 && trv_mdt_bin_get(mdt, 0) == 0.5) _exit(20);
      _exit(30);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  EXPECT_EQ(run(true), 10);
  const int unlimited = run(false);
  EXPECT_TRUE(unlimited == 10 || unlimited == 20) << unlimited;
}

TEST_F(MdtFiles, ValueListsGetTheirBins)
{
  ASSERT_EQ(read_bins(fixture("bins.good")), 0);
  const std::vector<float> values = {0.25f, 1.5f, 7.0f};
  std::vector<int> bins(3, 0);
  mdt_routines::alliclsbin(3, values, bins, lib, 14, feature(14).nbins - 1);
  EXPECT_EQ(bins, (std::vector<int>{1, 4, 4}));
}

// ---- The shipped tables -----------------------------------------------------------

// The nine tables and bin files that trvlib/mdt.lib names, read through
// those names with the shipped dihedral and main-chain class libraries.
TEST(MdtShipped, TablesReadCheckAndHoldPositiveRows)
{
  trv::test::load_messages();
  trv::test::Libraries libs;
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  const auto shipped = [](const std::string& name) { return (trv::test::trvlib_dir() / name).string(); };
  ASSERT_EQ(flag_of([&] { rdlib_routines::rdrdih(shipped("resdih.lib"), *libs); }), 0);
  ASSERT_EQ(flag_of([&] { libs->nmnch = rdlib_routines::rdvantrel(shipped("mnchdef.lib"), *libs); }), 0);
  set_libdir_c_(trv::test::trvlib_dir().string() + "/");
  std::int32_t nfiles = 0;
  ASSERT_EQ(flag_of([&] { rdlib_routines::rdmdtfil(shipped("mdt.lib"), mdt_mdt_common::mdtfiles, nfiles); }), 0);
  ASSERT_EQ(nfiles, 9);
  trv::test::Alignment aln;
  aln->nseq = 2;
  const int k = libs->mxdihopt, m = libs->nmnch;
  ASSERT_EQ(k, 4);
  ASSERT_EQ(m, 5);

  for (int kind = 1; kind <= 9; ++kind) {
    SCOPED_TRACE(kind);
    mdt_library lib;
    mdt_libfeatures_init_(lib);
    register_mdt_features_(lib);
    trv_mdt mdt;
    memory_trv_mdt::init_trv_mdt(mdt);
    const std::string table(mdt_mdt_common::mdtfiles[kind - 1][0].view());
    const std::string bins(mdt_mdt_common::mdtfiles[kind - 1][1].view());
    ASSERT_EQ(flag_of([&] { mdt_routines::rdbin(bins, lib, *libs); }), 0) << current_error().message;
    ASSERT_EQ(flag_of([&] { mdt_routines::rdmdt(table, mdt, lib); }), 0) << current_error().message;
    int ierr = 1;
    ichkmdt_(lib, mdt, ierr);
    ASSERT_EQ(ierr, 0) << current_error().message;
    irddata_(mdt.readin, mdt.nfeat, mdt, mdt.nprot, lib, 14);
    EXPECT_EQ(mdt.nprot, 2);
    const mdt_feature& last = mdt.features[mdt.nfeat - 1];
    const int nbinx = last.nbins;
    EXPECT_EQ(nbinx, kind <= 8 ? k + 1 : m);
    EXPECT_EQ(check_routines::chk_rsr_mdt(kind, mdt.nprot, *aln, nbinx, k, m, "test"), 0);
    EXPECT_EQ(mdt.nelems, mdt.features[0].stride * mdt.features[0].nbins);

    // Each row is positive over the classes its target type admits and 0
    // beyond them.
    int target_axis = 0;
    for (int a = 0; a < mdt.nfeat - 1; ++a)
      if (mdt.features[a].ifeat == 2) target_axis = a;
    const mdt_feature& target = mdt.features[target_axis];
    ASSERT_EQ(target.ifeat, 2);
    int bad = 0;
    for (int start = 0; start < mdt.nelems; start += nbinx) {
      const int type = target.istart + (start / target.stride) % target.nbins;
      if (type > 20) continue;
      const int admitted = kind == 9 ? m : libs->ndihopt(kind + 1, type);
      for (int c = 0; c < nbinx; ++c) {
        const double v = trv_mdt_bin_get(mdt, start + c);
        if (c < admitted ? !(v > 0.0) : v != 0.0) ++bad;
      }
    }
    EXPECT_EQ(bad, 0);
    trv_mdt_free_c_(mdt);
    mdt_libfeatures_free_(lib);
  }
}

}  // namespace

// ---- Set-up for restraint making -------------------------------------------------

namespace {

// The hairpin alignment and the shipped chi1 table with the libraries it
// needs.
class MdtSetup : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv::test::read_dihedral_libraries(*libs);
    trv::test::build_model(*mdl, trv::test::build_backbone(std::vector<int>(20, 1), -120.0f, 130.0f, 180.0f));
    trv_error_clear();
  }
  void read_pir(const std::string& first_type = "structureX") { hairpin.read(*aln, *libs, first_type); }
  static std::string shipped(const std::string& name) { return (trv::test::trvlib_dir() / "mdt" / name).string(); }
  int setup(int kind, const std::string& table = shipped("chi1_dihedral.mdt"),
            const std::string& bins = shipped("chi1_dihedral.bin"))
  {
    const mdt_routines::template_data_settings settings{6.0f, false, 1, 1, io};
    return flag_of([&] { mdt_routines::mdtrsr(kind, *aln, *mdl, table, t.mdt, t.lib, bins, settings, *libs); });
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::Model mdl;
  trv::test::MdtTable t;
  trv::test::HairpinAlignment hairpin;
  trv::test::TempDir& dir = hairpin.dir;
  io_data& io = hairpin.io;
  trv::test::LogCapture log;
};

TEST_F(MdtSetup, Chi1TableOnTwoTemplatesAndATarget)
{
  read_pir();
  ASSERT_EQ(setup(4), 0) << current_error().message;
  // The target takes the model's atoms and residues.
  const structure& target = aln->struc(3);
  EXPECT_EQ(target.cd.natm, mdl->cd.natm);
  EXPECT_EQ(aln->seq(3).nres, 20);
  EXPECT_EQ(target.cd.iatmr1(20), mdl->cd.iatmr1(20));
  EXPECT_EQ(target.cd.resnum(7), mdl->cd.resnum(7));
  EXPECT_EQ(target.cd.atmnam(2), mdl->cd.atmnam(2));
  // The table, its bins and flags.
  EXPECT_EQ(t.lib.libfeatures[18].nbins, 5);
  EXPECT_EQ(t.mdt.nbinlast, 5);
  EXPECT_EQ(t.mdt.nprot, 2);
  EXPECT_EQ(t.mdt.nfeat, 5);
  EXPECT_EQ(t.mdt.nfeatind, 4);
  EXPECT_EQ(t.mdt.readin[0], 1);   // structures
  EXPECT_EQ(t.mdt.readin[3], 1);   // neighbours
  EXPECT_EQ(t.mdt.readin[12], 1);  // dihedrals
  // The templates' chi1 classes: glutamate's residue 1 has one, glycine 11
  // none (the undefined class).
  for (int e = 1; e <= 2; ++e) {
    EXPECT_GE(aln->struc(e).idihc(1, 5), 1);
    EXPECT_LE(aln->struc(e).idihc(1, 5), 4);
    EXPECT_EQ(aln->struc(e).idihc(11, 5), libs->mxdihopt + 1);
  }
  ASSERT_TRUE(aln->fractglsim.allocated());
  EXPECT_FLOAT_EQ(aln->fractglsim(1, 3), 1.0f);
  // Axes 4 and 5 (chi1 class of A and of B) share one datum: one column per
  // template.
  EXPECT_EQ(mdt_routines::precalc(2, t.mdt.nfeat, t.mdt, *aln, *libs, t.lib), 2);
}

TEST_F(MdtSetup, SetupFailures)
{
  // A dependent axis of 51 bins.
  const std::string wide_bins = dir.write("wide.bin", "FEATURE 18\nCHI1 A\n5 0\nFEATURE 19\nCHI1 B\n51 0\nEND\n").string();
  const std::string wide_table =
      dir.write("wide.mdt", "OUTPUT OF PROGRAM: FAKE\n  #  FEATURE NBINS NAME\n     1    18     5 A\n     2    19    51 B\n"
                            "\n  # ISTART   IEND\n     1      1      5\n     2      1     51\n")
          .string();
  struct Case {
    int kind;
    std::function<void()> prepare;
    int message;
    std::string table, bins;
  };
  const Case cases[] = {
      {4, [] {}, 223, wide_table, wide_bins},
      {0, [] {}, 235, "", ""},
      {9, [&] { libs->nmnch = 4; }, 447, "", ""},
      {4, [&] { libs->mxdihopt = 3; }, 223, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    trv::test::MdtTable fresh;
    read_pir();
    log.clear();
    trv_error_clear();
    c.prepare();
    const mdt_routines::template_data_settings settings{6.0f, false, 1, 1, io};
    const std::string table = c.table.empty() ? shipped("chi1_dihedral.mdt") : c.table;
    const std::string bins = c.bins.empty() ? shipped("chi1_dihedral.bin") : c.bins;
    EXPECT_EQ(flag_of([&] { mdt_routines::mdtrsr(c.kind, *aln, *mdl, table, fresh.mdt, fresh.lib, bins, settings, *libs); }), 1);
    EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_FALSE(aln->struc(1).struc_read);  // no atom file was opened
  }
}

TEST_F(MdtSetup, AnUnreadTemplateAndTheProteinCountWarnings)
{
  read_pir("sequence");  // entry 1 is not a template: nothing reads it
  EXPECT_EQ(setup(4), 1);
  EXPECT_EQ(log.count_message(282), 1);
  // A table of one protein on three entries warns and goes on.
  const std::string bins = dir.write("a.bin", "FEATURE 18\nCHI1 A\n5 0\nFEATURE 20\nCHI2 A\n5 0\nEND\n").string();
  const std::string table =
      dir.write("a.mdt", "OUTPUT OF PROGRAM: FAKE\n  #  FEATURE NBINS NAME\n     1    18     5 A\n     2    20     5 B\n"
                         "\n  # ISTART   IEND\n     1      1      5\n     2      1      5\n")
          .string();
  read_pir();
  log.clear();
  trv::test::MdtTable fresh;
  const mdt_routines::template_data_settings settings{6.0f, false, 1, 1, io};
  (void)flag_of([&] { mdt_routines::mdtrsr(5, *aln, *mdl, table, fresh.mdt, fresh.lib, bins, settings, *libs); });
  EXPECT_EQ(fresh.mdt.nprot, 1);
  EXPECT_EQ(log.count_message(446), 1);
  EXPECT_EQ(log.count_message(235) + log.count_message(223), 0);
}

TEST_F(MdtSetup, Precalculation)
{
  read_pir();
  ASSERT_EQ(setup(4), 0) << current_error().message;
  // Residue types only: nothing to compute.
  t.axes({{1, 0, 0}, {2, 0, 0}});
  EXPECT_EQ(mdt_routines::precalc(2, 2, t.mdt, *aln, *libs, t.lib), 0);
  // Over every entry: the target's columns too, once it has a structure.
  t.axes({{18, 0, 0}, {19, 0, 0}, {43, 0, 0}});
  EXPECT_EQ(mdt_routines::precalc(3, 3, t.mdt, *aln, *libs, t.lib), 4);  // chi1 and main chain of two templates
  aln->struc(3).struc_read = true;
  aln->struc(3).idihc(1, 5) = 0;
  aln->struc(3).dih(1, 5) = -999.0f;
  EXPECT_EQ(mdt_routines::precalc(3, 3, t.mdt, *aln, *libs, t.lib), 6);
  EXPECT_EQ(aln->struc(3).idihc(1, 5), libs->mxdihopt + 1);  // an undefined angle: the undefined class
  // A feature beyond the library, and a datum that cannot be computed.
  mdt_feature_ifeat_set_(t.mdt, 1, t.lib.nfeatlib + 1);
  EXPECT_EQ(flag_of([&] { mdt_routines::precalc(2, 3, t.mdt, *aln, *libs, t.lib); }), 1);
  EXPECT_EQ(log.count_message(247), 1);
  trv_mdt_libfeature_register(t.lib, 30, "X", 5, 1, 1, 0, 0);
  mdt_feature_ifeat_set_(t.mdt, 1, 30);
  EXPECT_EQ(flag_of([&] { mdt_routines::precalc(2, 3, t.mdt, *aln, *libs, t.lib); }), 1);
  EXPECT_EQ(log.count_message(414), 1);
  // One entry: no template.
  aln->nseq = 1;
  EXPECT_EQ(mdt_routines::precalc(0, 3, t.mdt, *aln, *libs, t.lib), 0);
}

}  // namespace
