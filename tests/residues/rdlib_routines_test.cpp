/*
 * Tests the library-file readers of rdlib_routines against the shipped files and against small
 * hand-written files. Each reader is called inside `run`, which returns its failure flag and
 * checks that the number of open file descriptors is the same before and after, so every error
 * path must also close its file. Malformed inputs are checked by the prefix of the reported error,
 * and many cases also check what a failed read leaves in the tables. The fixtures load the shipped
 * residue types into a fresh Libraries object before each test, so type numbers such as ALA 1 and
 * TYR 20 are fixed.
 */
#include "residues/rdlib_routines.hpp"

#include "objects/memory_array.hpp"
#include "objects/restr_common.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace rl = trv::rdlib_routines;
using trv::FixedText;
using trv::test::LogCapture;

// The 20 standard three-letter codes in residue-type order: the code at index i is type i + 1 (CYS
// 2, GLY 6, PRO 13, SER 16, TYR 20), matching the type numbers the tests below use.
const std::vector<std::string> standard_names = {"ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS",
                                                 "ILE", "LYS", "LEU", "MET", "ASN", "PRO", "GLN",
                                                 "ARG", "SER", "THR", "VAL", "TRP", "TYR"};

// Open file descriptors of this process: a reader must leave the count as
// it found it, whether it succeeds or fails.
int open_descriptors()
{
  int n = 0;
  // The directory iterator holds one descriptor of its own while it counts, but it does so on
  // every call, so two counts can still be compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

std::string repeat(const std::string& line, int n)
{
  std::string text;
  // A count of zero or less gives an empty string.
  for (int i = 0; i < n; ++i) text += line;
  return text;
}

// Shared fixture. SetUp clears any error left by an earlier test and reads the shipped residue
// types into `libs`; the ASSERT there stops the test if that read fails.
class RdlibFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  }
  // All calls with the default name write the same file, so each call replaces the text the
  // previous one wrote.
  std::string file(const std::string& text, const std::string& name = "library.lib")
  {
    return dir.write(name, text).string();
  }
  static std::string shipped(const std::string& name) { return (trv::test::trvlib_dir() / name).string(); }
  // Runs a reader; returns its flag after checking that it closed its file.
  template <class Body>
  int run(Body body)
  {
    const int before = open_descriptors();
    // The descriptor count is taken before the body runs and compared after it, whichever flag the
    // body returns.
    const int flag = trv::flag_of(body);
    EXPECT_EQ(open_descriptors(), before) << "the reader left a file open";
    return flag;
  }
  // Runs a reader that must fail with an error report starting with `tag`.
  template <class Body>
  void expect_failure(Body body, const std::string& tag)
  {
    // The error is cleared first, so the message checked below can only come from this run.
    // rfind(tag, 0) == 0 tests that the message starts with `tag`.
    trv_error_clear();
    EXPECT_EQ(run(body), 1);
    const std::string message = trv::test::current_error().message;
    EXPECT_EQ(message.rfind(tag, 0), 0u) << message;
  }
  trv::test::TempDir dir;
  trv::test::Libraries libs;
};

// ---- The shipped library files ------------------------------------------------------

// The shipped files read without a warning (no line too long for its reader).
class RdlibShipped : public RdlibFiles {
protected:
  // Any warning logged while a shipped file is read fails the test, because warning lines contain
  // "W>".
  void TearDown() override { EXPECT_EQ(log.text().find("W>"), std::string::npos) << log.text(); }
  LogCapture log;
};

TEST_F(RdlibShipped, StartUpLibrariesRead)
{
  std::int32_t nmdt = 0;
  ASSERT_EQ(run([&] { rl::rdmdtfil(shipped("mdt.lib"), trv::mdt_mdt_common::mdtfiles, nmdt); }), 0);
  EXPECT_EQ(nmdt, 9);
  EXPECT_EQ(trv::mdt_mdt_common::mdtfiles[8][1].view(), "${LIB}/mdt/phi_psi_binormal.bin");

  namespace eq = trv::equiv_common;
  ASSERT_EQ(run([&] { rl::rdatmeqv(shipped("atmeqv.lib"), eq::natmeqv, eq::atmeqv); }), 0);
  // The loops check that the count table is symmetric over every pair of distinct types; the
  // diagonal is not checked. Indices are zero-based, so natmeqv[j - 1][i - 1] is the pair (type j,
  // type i).
  for (int i = 1; i <= 20; ++i)
    for (int j = 1; j <= 20; ++j)
      if (i != j) EXPECT_EQ(eq::natmeqv[j - 1][i - 1], eq::natmeqv[i - 1][j - 1]);
  EXPECT_EQ(eq::natmeqv[5][0], 4);  // ALA-GLY: the main chain only
  // SER OG (type 16) is the counterpart of CYS SG (type 2).
  EXPECT_EQ(eq::natmeqv[15][1], 6);
  EXPECT_EQ(eq::atmeqv[15][1][5].view(), "SG");
  EXPECT_EQ(eq::atmeqv[1][15][5].view(), "OG");

  ASSERT_EQ(run([&] { rl::rdfeats(shipped("features.lib")); }), 0);
  EXPECT_EQ(trv::restr_common::nmthcns, 10);
  EXPECT_EQ(trv::restr_common::nfeats, 12);
  EXPECT_EQ(trv::restr_common::nphycns, 39);
  EXPECT_EQ(trv::restr_common::maxphycns, 39);
  EXPECT_EQ(trv::restr_common::csrnam(5).view(), "Soft-sphere contacts");
  EXPECT_EQ(trv::restr_common::csrnam(39).view(), "Symmetry");

  namespace sg = trv::sigma_common;
  ASSERT_EQ(run([&] { rl::rdamod(shipped("trvprm.lib"), sg::nx, sg::na, sg::a, sg::nmod); }), 0);
  // A complete cubic in n variables has (n + 1)(n + 2)(n + 3) / 6 monomials: 20 for 3 variables
  // and 35 for 4, which is why na follows nx.
  EXPECT_EQ(sg::nmod, 6);
  for (int m = 0; m < 6; ++m) {
    EXPECT_EQ(sg::nx[m], m < 2 ? 3 : 4);
    EXPECT_EQ(sg::na[m], m < 2 ? 20 : 35);  // complete cubics
  }
  // The complete cubic of model m at the variables x, monomials in table order.
  const auto cubic = [&](int m, const std::vector<float>& x) {
    // Monomials are built in the order constant, linear, quadratic with i ≤ j, and cubic with i ≤
    // j ≤ k. For 3 variables that gives 1 + 3 + 6 + 10 = 20 terms, and the result is their dot
    // product with coefficient row m.
    const int n = static_cast<int>(x.size());
    std::vector<float> terms = {1.0f};
    for (int i = 0; i < n; ++i) terms.push_back(x[i]);
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j) terms.push_back(x[i] * x[j]);
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j)
        for (int k = j; k < n; ++k) terms.push_back(x[i] * x[j] * x[k]);
    float sum = 0.0f;
    for (std::size_t t = 0; t < terms.size(); ++t) sum += sg::a[m][t] * terms[t];
    return sum;
  };
  // Buried pairs at 6 A: the distance deviation of Chothia & Lesk's core
  // RMSD, sqrt(2/3) 0.40 exp(1.87 (1 - identity)); the gap distance of
  // models 3-6 changes nothing.
  const std::pair<float, float> published[] = {{0.3f, 1.209f}, {0.5f, 0.832f}, {0.9f, 0.394f}};
  for (const auto& [identity, sd] : published) {
    // For identity 0.3: sqrt(2/3) × 0.40 = 0.3266 and exp(1.87 × 0.7) = 3.702, which gives 1.209.
    // Model 5 takes one more leading variable (1.2 here) and must match model 0 to 1e-5.
    EXPECT_NEAR(cubic(0, {identity, 0.0f, 0.6f}), sd, 0.05f) << identity;
    EXPECT_NEAR(cubic(5, {1.2f, identity, 0.0f, 0.6f}), cubic(0, {identity, 0.0f, 0.6f}), 1e-5f);
  }
  // Exposed and distant pairs deviate more.
  EXPECT_GT(cubic(1, {0.5f, 1.0f, 0.6f}), cubic(1, {0.5f, 0.0f, 0.6f}) + 0.3f);
  // The third variable is raised from 0.6 to 1.5 with the other two unchanged.
  EXPECT_GT(cubic(1, {0.5f, 0.0f, 1.5f}), cubic(1, {0.5f, 0.0f, 0.6f}) + 0.1f);
}

TEST_F(RdlibShipped, PerLibrariesFilesRead)
{
  ASSERT_EQ(run([&] { rl::rdresgrp(shipped("resgrp.lib"), *libs); }), 0);
  EXPECT_EQ(libs->nresgrp, 3);
  EXPECT_EQ(libs->nrescls[0], 21);
  EXPECT_EQ(libs->nrescls[1], 8);
  EXPECT_EQ(libs->resgrp[1][1].view(), "FWY");

  ASSERT_EQ(run([&] { rl::rdvdw(shipped("radii.lib"), *libs); }), 0);
  EXPECT_EQ(libs->nvdwset, 3);
  // Must be strictly more than 60 types; the last type read is UNDF.
  ASSERT_GT(libs->natmtyp, 60);
  EXPECT_EQ(libs->chmatm(libs->natmtyp).view(), "UNDF");
  int ct1 = 0;
  // The search keeps the last type named CT1, and 0 if there is none; the ASSERT below requires a
  // match.
  for (int t = 1; t <= libs->natmtyp; ++t)
    if (libs->chmatm(t) == "CT1") ct1 = t;
  ASSERT_GT(ct1, 0);
  // vdwcnt(type, set): the CT1 radius differs between set 1 and set 3.
  EXPECT_FLOAT_EQ(libs->vdwcnt(ct1, 1), 1.70f);
  EXPECT_FLOAT_EQ(libs->vdwcnt(ct1, 3), 1.88f);

  // The solvation library lists exactly these atom types, in this order.
  std::vector<FixedText<4>> names(static_cast<std::size_t>(libs->natmtyp));
  std::vector<float> radius(names.size()), parameter(names.size());
  std::int32_t count = -1;
  ASSERT_EQ(run([&] { rl::rdsolv(shipped("solvation.lib"), names, radius, parameter, count, 1); }), 0);
  ASSERT_EQ(count, libs->natmtyp);
  for (int t = 1; t <= count; ++t) EXPECT_EQ(names[static_cast<std::size_t>(t - 1)], libs->chmatm(t)) << t;

  int classes = 0;
  ASSERT_EQ(run([&] { classes = rl::rdvantrel(shipped("mnchdef.lib"), *libs); }), 0);
  EXPECT_EQ(classes, 5);
  EXPECT_EQ(libs->mnchsym.view(), "ABPLE");
  // Alanine at (-60, -45) is helical, at (-120, 130) in the strand region;
  // glycine at (60, 45) left-handed. Column 19 + trunc(phi/10), row 19 - trunc(psi/10).
  EXPECT_EQ(libs->mnchmap[0][23 - 1][13 - 1], 1);
  EXPECT_EQ(libs->mnchmap[0][6 - 1][7 - 1], 2);
  EXPECT_EQ(libs->mnchmap[5][15 - 1][25 - 1], 4);
}

TEST_F(RdlibShipped, MatricesAndBackgroundRead)
{
  const int n = libs->maxrestyp;
  float sign = 0.0f;
  // rdrrwght reports the matrix kind through `sign`: 1 for this distance matrix and -1 for a
  // similarity matrix (see the BLOSUM read below).
  ASSERT_EQ(run([&] { rl::rdrrwght(shipped("grantham.mat"), libs->rrwght, n, sign, *libs); }), 0);
  EXPECT_EQ(sign, 1.0f);
  // Grantham's distances / 100.
  EXPECT_FLOAT_EQ(libs->rrwght(1, 2), 1.95f);   // Ala-Cys
  EXPECT_FLOAT_EQ(libs->rrwght(8, 10), 0.05f);  // Ile-Leu
  EXPECT_FLOAT_EQ(libs->rrwght(21, 5), 2.15f);  // gap: the largest distance
  EXPECT_EQ(libs->rrwght(21, 21), 0.0f);

  ASSERT_EQ(run([&] { rl::rdrrwght_as(shipped("blosum62.sim.mat"), libs->rrwght, n, sign, *libs); }), 0);
  EXPECT_EQ(sign, -1.0f);
  EXPECT_EQ(libs->rrwght(19, 19), 11.0f);  // Trp-Trp
  EXPECT_EQ(libs->rrwght(21, 1), -4.0f);
  EXPECT_EQ(libs->rrwght(1, 21), -4.0f);
  EXPECT_EQ(libs->rrwght(21, 21), 11.0f);
  EXPECT_EQ(libs->rrwght(22, 1), 0.0f);  // types the file does not name stay 0

  // A matrix of the 20 standard types only: the gap type is beyond it.
  trv::Array<float, 2> twenty;
  // A 20 × 20 array with both indices running from 1 to 20; the reader is given 20 as its size.
  trv::memory_array::alloc2real(twenty, 1, 20, 1, 20, false, "test", "twenty");
  ASSERT_EQ(run([&] { rl::rdrrwght(shipped("blosum62.sim.mat"), twenty, 20, sign, *libs); }), 0);
  EXPECT_EQ(twenty(2, 2), 9.0f);  // Cys-Cys

  std::vector<float> background(20, -1.0f);
  ASSERT_EQ(run([&] { rl::rdbkgrnd(shipped("blosum62.bkg"), background, *libs); }), 0);
  EXPECT_FLOAT_EQ(background[0], 0.074f);
  EXPECT_FLOAT_EQ(background[18], 0.013f);  // W
  float sum = 0.0f;
  for (const float f : background) sum += f;
  // The 20 shipped frequencies must sum to 1 within 1e-5, not exactly, because they are printed to
  // three decimals.
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST_F(RdlibShipped, DonorsAndAcceptorsOfASerine)
{
  trv::test::Model mdl;
  trv::test::build_model(*mdl, {{"A", 1, 1, 16, 6}});
  // Atoms 1 to 6 of the serine get these names. Donor and acceptor results are 1-based atom
  // indices, and each acceptor comes with its antecedent atom.
  const char* atoms[] = {"N", "CA", "C", "O", "CB", "OG"};
  for (int i = 1; i <= 6; ++i) mdl->cd.atmnam(i) = atoms[i - 1];
  const std::vector<FixedText<3>> residue_names = {FixedText<3>("SER")};
  std::vector<FixedText<2>> dtypes(6), atypes(6);
  std::vector<int> donors(6), acceptors(6), antecedents(6);
  std::int32_t nd = -1, na = -1;
  ASSERT_EQ(run([&] {
              rl::rd_dnr_accpt(shipped("donor_acceptor.lib"), {dtypes, atypes, donors, acceptors, antecedents}, 6, 1,
                               mdl->cd.iatmr1.elements(), mdl->cd.iresatm.elements(), mdl->cd.atmnam.elements(),
                               residue_names, nd, na);
            }),
            0);
  ASSERT_EQ(nd, 2);
  ASSERT_EQ(na, 2);
  EXPECT_EQ(donors[0], 1);  // N, in atom order
  EXPECT_EQ(donors[1], 6);  // OG
  EXPECT_EQ(dtypes[1].view(), "SC");
  EXPECT_EQ(acceptors[0], 4);  // O, bonded to C
  EXPECT_EQ(antecedents[0], 3);
  EXPECT_EQ(acceptors[1], 6);  // OG, bonded to CB
  EXPECT_EQ(antecedents[1], 5);
}

// ---- Libraries read at start-up: malformed variants --------------------------------

using RdlibStartUp = RdlibFiles;

TEST_F(RdlibStartUp, MdtList)
{
  namespace mc = trv::mdt_mdt_common;
  // Each list line has exactly four words; the last two are stored as the file pair of that entry.
  const std::string line = "1 PHI table.mdt bins.bin\n";
  std::int32_t n = -1;
  ASSERT_EQ(run([&] { rl::rdmdtfil(file("# list\n" + repeat(line, 10)), mc::mdtfiles, n); }), 0);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(mc::mdtfiles[9][0].view(), "table.mdt");
  EXPECT_EQ(mc::mdtfiles[9][1].view(), "bins.bin");

  struct Case {
    std::string text, tag;
  };
  const Case cases[] = {
      {repeat(line, 10) + "\n", "rdmdtfi_223E>"},  // an 11th line, even a blank one
      {repeat(line, 11), "rdmdtfi_223E>"},
      {"1 PHI table.mdt\n", "rdmdtfi_259E>"},
      {"1 PHI table.mdt bins.bin extra\n", "rdmdtfi_259E>"},
      {"\n", "rdmdtfi_259E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expect_failure([&] { rl::rdmdtfil(file(c.text), mc::mdtfiles, n); }, c.tag);
    // A failed read never leaves the count above the table's capacity.
    EXPECT_LE(n, mc::max_mdtfiles);
  }
}

// An equivalence library of 190 groups; `edit` may change group (i, j).
std::string equivalence_library(const std::function<void(int, int, std::array<std::string, 3>&)>& edit = {},
                                int groups = 190)
{
  std::string text = "# equivalences\n";
  int written = 0;
  for (int i = 1; i < 20; ++i)
    for (int j = i + 1; j <= 20 && written < groups; ++j, ++written) {
      std::array<std::string, 3> lines = {
          standard_names[i - 1] + "  " + standard_names[j - 1] + "     2", "  N    CA   ", "  N    CA   "};
      if (edit) edit(i, j, lines);
      text += lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";
    }
  return text;
}

TEST_F(RdlibStartUp, AtomEquivalences)
{
  namespace eq = trv::equiv_common;
  const auto ala_cys = [](const std::string& count, const std::string& second) {
    // Only the ALA-CYS group (i 1, j 2) is rewritten; every other group keeps the default two N,
    // CA pairs.
    return [=](int i, int j, std::array<std::string, 3>& l) {
      if (i != 1 || j != 2) return;
      l = {"ALA  CYS  " + count, "  N    CA   C    O    ", second};
    };
  };
  ASSERT_EQ(run([&] { rl::rdatmeqv(file(equivalence_library(ala_cys("   4", "  N    CA   -    O    "))), eq::natmeqv,
                                   eq::atmeqv); }),
            0);
  // Four pairs are listed with one "-" on the second line, and 3 are stored. The entry is filled
  // for both orders of the type pair.
  EXPECT_EQ(eq::natmeqv[1][0], 3);
  EXPECT_EQ(eq::natmeqv[0][1], 3);
  EXPECT_EQ(eq::atmeqv[1][0][2].view(), "O");  // pairs 1, 2, 4 in order
  EXPECT_EQ(eq::atmeqv[0][1][2].view(), "O");
  // The last group, TRP-TYR, keeps the default count of 2.
  EXPECT_EQ(eq::natmeqv[19][18], 2);

  struct Case {
    std::string name, text, tag;
  };
  const Case cases[] = {
      {"31 pairs", equivalence_library(ala_cys("  31", "  N    CA   C    O    ")), "rdatmeq_223E>"},
      {"negative count", equivalence_library(ala_cys("  -1", "  N    CA   C    O    ")), "rdatmeq_223E>"},
      {"count not a number", equivalence_library(ala_cys("  x4", "  N    CA   C    O    ")), "rdatmeq_259E>"},
      {"blank count", equivalence_library(ala_cys("    ", "  N    CA   C    O    ")), "rdatmeq_259E>"},
      {"truncated", equivalence_library({}, 100), "readdat_261E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure([&] { rl::rdatmeqv(file(c.text), eq::natmeqv, eq::atmeqv); }, c.tag);
  }
}

TEST_F(RdlibStartUp, FeatureLibrary)
{
  namespace rc = trv::restr_common;
  const std::string long_name = std::string(40, 'n') + "beyond column 45";
  // The first three lines hold the counts, the third being the number of names (3) that sets
  // nphycns. The fourth line is a header. Names follow, and a fourth name beyond the count is not
  // read. "   2 " takes columns 1 to 5, so the 40 n's fill columns 6 to 45 and the text after them
  // is dropped.
  const std::string text = "10 forms\n12 features\n3 groups\n  #  header\n   1 Bond\n   2 " + long_name +
                           "\n   3 Third\n   4 never read\n";
  ASSERT_EQ(run([&] { rl::rdfeats(file(text)); }), 0);
  EXPECT_EQ(rc::nphycns, 3);
  ASSERT_EQ(rc::csrnam.extent(), 3);
  EXPECT_EQ(rc::csrnam(1).view(), "Bond");
  EXPECT_EQ(rc::csrnam(2).view(), std::string(40, 'n'));
  EXPECT_EQ(rc::csrnam(3).view(), "Third");

  struct Case {
    std::string name, text, tag;
  };
  const Case cases[] = {
      {"ends before the last name", "10\n12\n3\nheader\n   1 Bond\n", "readdat_261E>"},
      {"count not an integer", "10\n12.5\n3\nheader\n", "rdfeats_259E>"},
      {"no groups", "10\n12\n0\nheader\n", "rdfeats_259E>"},
      {"count far beyond the file", "10\n12\n2000000000\nheader\n   1 Bond\n", "readdat_261E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure([&] { rl::rdfeats(file(c.text)); }, c.tag);
    EXPECT_EQ(rc::nphycns, 3);  // a failed read changes nothing
  }
}

TEST_F(RdlibStartUp, CoefficientTable)
{
  namespace sg = trv::sigma_common;
  // Each line is nx, na and then na coefficients, and comment lines are skipped. "2.5 1 7" gives
  // nx 3 (rounded away from zero), na 1 and one coefficient 7.
  ASSERT_EQ(run([&] { rl::rdamod(file("2 3 0.1 0.2 0.3\n# comment\n2.5 1 7\n"), sg::nx, sg::na, sg::a, sg::nmod); }),
            0);
  EXPECT_EQ(sg::nmod, 2);
  EXPECT_EQ(sg::nx[0], 2);
  EXPECT_EQ(sg::na[0], 3);
  EXPECT_FLOAT_EQ(sg::a[0][2], 0.3f);
  EXPECT_EQ(sg::nx[1], 3);  // 2.5 rounds away from zero
  EXPECT_FLOAT_EQ(sg::a[1][0], 7.0f);

  std::string fifty_one = "2 51";
  for (int i = 0; i < 51; ++i) fifty_one += " 0.5";
  struct Case {
    std::string name, text, tag;
  };
  const Case cases[] = {
      {"one value short", "2 3 0.1 0.2\n", "rdamod__259E>"},
      {"a word that is no number", "2 2 0.1 x\n", "rdamod__259E>"},
      {"blank line", "\n", "rdamod__259E>"},
      {"11 variables", "11 1 0.5\n", "rdamod__223E>"},
      {"51 coefficients", fifty_one + "\n", "rdamod__223E>"},
      {"a ninth line", repeat("1 1 0.5\n", 9), "rdamod__223E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure([&] { rl::rdamod(file(c.text), sg::nx, sg::na, sg::a, sg::nmod); }, c.tag);
    EXPECT_LE(sg::nmod, sg::maxamod);
  }
  // The last case, the ninth line, names the MAXAMOD limit in its message.
  EXPECT_NE(trv::test::current_error().message.find("MAXAMOD"), std::string::npos);
}

// ---- Libraries read per libraries object: malformed variants -----------------------

using RdlibPerObject = RdlibFiles;

TEST_F(RdlibPerObject, ResidueGroups)
{
  const std::string group = "BEGIN_GROUP\nAVLIM\nFWY\nEND_GROUP\n";
  LogCapture log;
  trv_log_set(1, 1);  // notes on
  // Lines outside BEGIN_GROUP/END_GROUP are skipped, so two groups are read. The trailing
  // 70-character line makes the reader log note rdresgr_266_ while still succeeding.
  ASSERT_EQ(run([&] { rl::rdresgrp(file("ignored\n" + group + "also ignored\n" + group + std::string(70, 'Q') + "\n"),
                                    *libs); }),
            0);
  EXPECT_EQ(libs->nresgrp, 2);
  EXPECT_EQ(libs->nrescls[1], 2);
  EXPECT_EQ(libs->resgrp[1][0].view(), "AVLIM");
  EXPECT_NE(log.text().find("rdresgr_266_>"), std::string::npos) << log.text();

  struct Case {
    std::string name, text, tag;
  };
  const Case cases[] = {
      {"a sixth group", repeat(group, 6), "rdresgr_223E>"},
      {"a 23rd class", "BEGIN_GROUP\n" + repeat("A\n", 23) + "END_GROUP\n", "rdresgr_223E>"},
      {"no END_GROUP", group + "BEGIN_GROUP\nAVLIM\n", "readdat_261E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure([&] { rl::rdresgrp(file(c.text), *libs); }, c.tag);
  }
}

TEST_F(RdlibPerObject, Radii)
{
  // The first line gives the number of radius sets (11); each later line is a type name followed
  // by that many radii.
  ASSERT_EQ(run([&] { rl::rdvdw(file("11\nCT1 " + repeat("1.5 ", 11) + "\n"), *libs); }), 0);
  EXPECT_EQ(libs->natmtyp, 1);
  EXPECT_EQ(libs->nvdwset, 11);
  EXPECT_FLOAT_EQ(libs->vdwcnt(1, 11), 1.5f);

  // More types than the first allocation: the tables grow and keep what
  // was read.
  std::string many = "2\n";
  // 150 types, each with radius t in set 1 and 0.5 in set 2, so the first and last types show that
  // values read before the tables grew are kept.
  for (int t = 1; t <= 150; ++t) many += "T" + std::to_string(t) + " " + std::to_string(t) + " 0.5\n";
  ASSERT_EQ(run([&] { rl::rdvdw(file(many), *libs); }), 0);
  EXPECT_EQ(libs->natmtyp, 150);
  EXPECT_EQ(libs->chmatm(1).view(), "T1");
  EXPECT_FLOAT_EQ(libs->vdwcnt(1, 1), 1.0f);
  EXPECT_FLOAT_EQ(libs->vdwcnt(150, 1), 150.0f);

  // 12 sets are refused with 223E although 11 were read above. After the failure natmtyp is 0
  // while nvdwset already holds the 12 from the first line.
  expect_failure([&] { rl::rdvdw(file("12\nCT1 1.0\n"), *libs); }, "rdvdw___223E>");
  EXPECT_EQ(libs->natmtyp, 0);
  EXPECT_EQ(libs->nvdwset, 12);
  // A word that is not a number fails in the tokenizer, and natmtyp is left at 0 again.
  expect_failure([&] { rl::rdvdw(file("2\nCT1 1.0 1.1\nCT2 1.0 wide\n"), *libs); }, "dstr_token_E>");
  EXPECT_EQ(libs->natmtyp, 0);
}

TEST(RdlibScaling, RadiiScaledByAFactor)
{
  const std::vector<float> radii = {1.0f, 2.0f};
  std::vector<float> scaled(2);
  // Each radius is multiplied by the factor. The return value is 2.0 for these two radii, and -2.0
  // for an empty list or a negative radius.
  EXPECT_FLOAT_EQ(rl::scalvdw(radii, 0.5f, scaled), 2.0f);
  EXPECT_FLOAT_EQ(scaled[0], 0.5f);
  EXPECT_FLOAT_EQ(scaled[1], 1.0f);
  EXPECT_FLOAT_EQ(rl::scalvdw({}, 0.5f, scaled), -2.0f);
  EXPECT_FLOAT_EQ(rl::scalvdw(std::vector<float>{-3.0f}, 1.0f, scaled), -2.0f);
}

// A grid library with the class letters "AB" and one block per name; every
// cell is class A except `cell` (column 3 of row 1 gets `letter`).
std::string grid_library(const std::vector<std::string>& names, char letter = 'A')
{
  // The header "# grids\n" plus "AB\n" is 8 + 3 = 11 characters, which is what substr(11) strips
  // below. Each block is a RESIDUE line, a header line and 36 rows of 36 letters behind two
  // spaces. row[4] is the third letter, so only row 1, column 3 can differ.
  std::string text = "# grids\nAB\n";
  for (const auto& name : names) {
    text += "RESIDUE " + name + "\n  header\n";
    for (int r = 1; r <= 36; ++r) {
      std::string row = "  " + std::string(36, 'A');
      if (r == 1) row[4] = letter;
      text += row + "\n";
    }
  }
  return text;
}

TEST_F(RdlibPerObject, MainChainClassGrids)
{
  LogCapture log;
  trv_log_set(1, 1);  // notes on
  int classes = 0;
  ASSERT_EQ(run([&] { classes = rl::rdvantrel(file(grid_library(standard_names, 'B')), *libs); }), 0);
  EXPECT_EQ(classes, 2);
  // TYR is type 20 (index 19). Its row 1, column 3 holds B (class 2), and the next column keeps A
  // (1).
  EXPECT_EQ(libs->mnchmap[19][0][2], 2);  // TYR, row 1, column 3
  EXPECT_EQ(libs->mnchmap[19][0][3], 1);
  EXPECT_NE(log.text().find("rdvantr_274_>"), std::string::npos) << log.text();

  std::vector<std::string> nineteen(standard_names.begin(), standard_names.end() - 1);
  std::vector<std::string> repeated = nineteen;
  repeated.push_back("ALA");
  std::vector<std::string> unknown = nineteen;
  unknown.push_back("XYZ");
  std::vector<std::string> nonstandard = nineteen;
  nonstandard.push_back("MSE");
  struct Case {
    std::string name, text, tag;
  };
  const Case cases[] = {
      {"19 blocks", grid_library(nineteen), "rdvantr_272E>"},
      {"21 blocks", grid_library(standard_names) + grid_library({"GAP"}).substr(11), "rdvantr_272E>"},
      {"a repeated residue type", grid_library(repeated), "rdvantr_272E>"},
      {"an unknown letter", grid_library(standard_names, 'Z'), "rdvantr_271E>"},
      {"an unknown residue", grid_library(unknown), "rdvantr_255E>"},
      {"a non-standard residue", grid_library(nonstandard), "rdvantr_260E>"},
      {"a truncated grid", grid_library(standard_names).substr(0, 500), "readdat_261E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.text);
    expect_failure([&] { rl::rdvantrel(path, *libs); }, c.tag);
    // The 272E message for a wrong block count must name the file that was read.
    if (c.name == "19 blocks") EXPECT_NE(trv::test::current_error().message.find(path), std::string::npos);
  }
}

// ---- Residue-residue matrices ----------------------------------------------------------

class RdlibMatrices : public RdlibFiles {
protected:
  // A matrix over the first three standard types (A C D): "#SIMILARITY",
  // codes "ACD" and three rows, with `rows` replacing the rows.
  static std::string small_matrix(const std::string& header = "#SIMILARITY", const std::string& codes = "ACD",
                                  const std::string& rows = "1 2 3\n4 5 6\n7 8 9\n")
  {
    // Layout: a header line, a line of one-letter codes giving the row and column types, then one
    // row of values per code.
    return header + "\n" + codes + "\n" + rows;
  }
  // Reads with one of the two matrix readers into libs->rrwght.
  int read(bool strict, const std::string& text)
  {
    const std::string path = file(text, "matrix.mat");
    return run([&] {
      if (strict)
        rl::rdrrwght_as(path, libs->rrwght, libs->maxrestyp, sign, *libs);
      else
        rl::rdrrwght(path, libs->rrwght, libs->maxrestyp, sign, *libs);
    });
  }
  float sign = 0.0f;
};

TEST_F(RdlibMatrices, PlainLayoutIsReadAsWritten)
{
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "rdrrwght_as" : "rdrrwght");
    // Lower-case header, a comment between rows, an asymmetric matrix.
    ASSERT_EQ(read(strict, small_matrix("#similarity  ", "ACD", "1 2 3\n# comment\n4 5 6\n7 8 9\n")), 0);
    EXPECT_EQ(sign, -1.0f);
    EXPECT_EQ(libs->rrwght(1, 2), 2.0f);
    EXPECT_EQ(libs->rrwght(2, 1), 4.0f);
    EXPECT_EQ(libs->rrwght(3, 3), 9.0f);
    // Similarity: the gap row and column take the smallest value, gap-gap the largest.
    EXPECT_EQ(libs->rrwght(21, 2), 1.0f);
    EXPECT_EQ(libs->rrwght(2, 21), 1.0f);
    EXPECT_EQ(libs->rrwght(21, 21), 9.0f);

    ASSERT_EQ(read(strict, small_matrix("#DISTANCE")), 0);
    EXPECT_EQ(sign, 1.0f);
    // For a distance matrix the roles swap: the gap row gets the largest value 9 and gap-gap the
    // smallest, 1.
    EXPECT_EQ(libs->rrwght(21, 2), 9.0f);
    EXPECT_EQ(libs->rrwght(21, 21), 1.0f);

    // With the gap code in the code line the file's gap values stay.
    ASSERT_EQ(read(strict, small_matrix("#SIMILARITY", "A-", "1 2\n3 4\n")), 0);
    // "-" is the second code, so the file's second row and column fill the gap entries (1, 21) = 2
    // and (21, 21) = 4. C is absent from this file, so (21, 2) stays 0.
    EXPECT_EQ(libs->rrwght(1, 21), 2.0f);
    EXPECT_EQ(libs->rrwght(21, 21), 4.0f);
    EXPECT_EQ(libs->rrwght(21, 2), 0.0f);
  }
}

TEST_F(RdlibMatrices, MalformedFilesFail)
{
  struct Case {
    std::string name, text;
    std::string tag_plain, tag_strict;  // expected failure of rdrrwght, rdrrwght_as; "" for success
  };
  const std::string extra = "1 2 3 4\n4 5 6 7\n7 8 9 10\n";
  const Case cases[] = {
      {"empty file", "", "rdrrwgh_261E>", "rdrrwgh_261E>"},
      {"header with a trailing word", small_matrix("#SIMILARITY MATRIX"), "rdrrwgh_267E>", "rdrrwgh_267E>"},
      {"header after a comment", "# c\n" + small_matrix(), "rdrrwgh_267E>", "rdrrwgh_267E>"},
      {"blank inside the code line", small_matrix("#SIMILARITY", "A CD"), "rdrrwgh_269E>", "rdrrwgh_269E>"},
      {"code of no residue type", small_matrix("#SIMILARITY", "AC!"), "rdrrwgh_269E>", "rdrrwgh_269E>"},
      {"one value more per row", small_matrix("#SIMILARITY", "ACD", extra), "", "dstr_re_376E>"},
      {"a value missing", small_matrix("#SIMILARITY", "ACD", "1 2\n4 5 6\n7 8 9\n"), "dstr_token_E>",
       "dstr_token_E>"},
      {"a row missing", small_matrix("#SIMILARITY", "ACD", "1 2 3\n4 5 6\n"), "dstr_re_261E>", "dstr_re_261E>"},
  };
  for (const auto& c : cases) {
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(c.name + (strict ? " (rdrrwght_as)" : " (rdrrwght)"));
      const std::string& tag = strict ? c.tag_strict : c.tag_plain;
      trv_error_clear();
      const int flag = read(strict, c.text);
      if (tag.empty()) {
        EXPECT_EQ(flag, 0);
      } else {
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(trv::test::current_error().message.rfind(tag, 0), 0u) << trv::test::current_error().message;
      }
    }
  }
}

TEST_F(RdlibMatrices, CodesBeyondTheMatrixFail)
{
  trv::Array<float, 2> small;
  trv::memory_array::alloc2real(small, 1, 3, 1, 3, false, "test", "small");
  // "Y" is type 20; four codes do not fit three types.
  expect_failure([&] { rl::rdrrwght(file(small_matrix("#SIMILARITY", "ACY")), small, 3, sign, *libs); },
                 "rdrrwgh_223E>");
  expect_failure([&] { rl::rdrrwght(file(small_matrix("#SIMILARITY", "ACDE")), small, 3, sign, *libs); },
                 "rdrrwgh_223E>");
}

TEST_F(RdlibMatrices, GeneralisedLayout)
{
  // The code table is empty: refused, matrix and sign untouched.
  for (int j = 1; j <= libs->maxrestyp; ++j)
    for (int i = 1; i <= libs->maxrestyp; ++i) libs->rrwght(i, j) = 7.0f;
  sign = 5.0f;
  const std::string generalised = "#GENERALIZED RESIDUE SIMILARITY\nAG\nA G\nA G\n1 2\n3 4\n";
  // With no codes in edsm_res, the strict reader refuses the generalised header with error code 5
  // and touches neither the matrix nor sign.
  EXPECT_EQ(read(true, generalised), 1);
  EXPECT_EQ(trv::test::current_error().code, 5);
  EXPECT_EQ(trv::test::current_error().message.rfind("rdrrwght_a_E>", 0), 0u);
  EXPECT_EQ(libs->rrwght(1, 1), 7.0f);
  EXPECT_EQ(sign, 5.0f);
  EXPECT_EQ(read(false, generalised), 1);  // the plain reader knows no generalised header
  EXPECT_EQ(trv::test::current_error().message.rfind("rdrrwgh_267E>", 0), 0u);

  // With codes in the table the layout is read; a code not in it fails.
  trv::residues_common::edsm_res[0] = "A";
  trv::residues_common::edsm_res[1] = "G";
  trv::Array<float, 2> two;
  trv::memory_array::alloc2real(two, 1, 2, 1, 2, false, "test", "two");
  const auto read_two = [&](const std::string& text) {
    const std::string path = file(text, "general.mat");
    return run([&] { rl::rdrrwght_as(path, two, 2, sign, *libs); });
  };
  ASSERT_EQ(read_two(generalised), 0);
  EXPECT_EQ(sign, -1.0f);
  EXPECT_EQ(two(1, 2), 2.0f);
  EXPECT_EQ(two(2, 1), 3.0f);
  EXPECT_EQ(read_two("#GENERALIZED RESIDUE DISTANCE\n-\nA Q\nA G\n1 2\n3 4\n"), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("rdrrwgh_269E>", 0), 0u);
  EXPECT_EQ(read_two("#GENERALIZED RESIDUE DISTANCE\n-\nA G A\nA G\n1 2\n3 4\n"), 1);
  EXPECT_NE(trv::test::current_error().message.find("_376E>"), std::string::npos);
}

TEST_F(RdlibMatrices, BackgroundFrequencies)
{
  std::vector<float> background(21, -1.0f);
  // "WA" maps W (type 19, index 18) to 0.25 and A (index 0) to 0.75; types the line does not name
  // keep their -1.
  ASSERT_EQ(run([&] { rl::rdbkgrnd(file("# background\nWA\n0.25 0.75\n"), background, *libs); }), 0);
  EXPECT_FLOAT_EQ(background[18], 0.25f);
  EXPECT_FLOAT_EQ(background[0], 0.75f);
  EXPECT_FLOAT_EQ(background[1], -1.0f);

  std::vector<float> twenty(20, -1.0f);
  struct Case {
    std::string name, text, tag;
  };
  const Case cases[] = {
      {"21 codes", "ACDEFGHIKLMNPQRSTVWY-\n" + repeat("0.1 ", 21) + "\n", "rdbkgrn_223E>"},
      {"a code of no type", "A!\n0.5 0.5\n", "rdbkgrn_269E>"},
      {"a type beyond the array", "A-\n0.5 0.5\n", "rdbkgrn_223E>"},
      {"a value too many", "AC\n0.5 0.5 0.5\n", "dstr_re_376E>"},
      {"a value missing", "AC\n0.5\n", "dstr_token_E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure([&] { rl::rdbkgrnd(file(c.text), twenty, *libs); }, c.tag);
    EXPECT_EQ(twenty, std::vector<float>(20, -1.0f));  // nothing stored
  }
}

// ---- Libraries named by their callers --------------------------------------------------

using RdlibCallerFiles = RdlibFiles;

TEST_F(RdlibCallerFiles, Solvation)
{
  // The first line gives the number of sets; each type line holds a name, the value stored in
  // `first`, and then one value per set. Set 2 selects 0.2 for CT1 and 0.5 for NH1.
  const std::string text = "# solvation\n3 sets\nCT1 1.9 0.1 0.2 0.3\nNH1 1.6 0.4 0.5 0.6\n";
  std::vector<FixedText<4>> names(2);
  std::vector<float> first(2), selected(2);
  std::int32_t count = -1;
  ASSERT_EQ(run([&] { rl::rdsolv(file(text), names, first, selected, count, 2); }), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names[1].view(), "NH1");
  EXPECT_FLOAT_EQ(first[1], 1.6f);
  EXPECT_FLOAT_EQ(selected[0], 0.2f);
  EXPECT_FLOAT_EQ(selected[1], 0.5f);

  std::vector<FixedText<4>> one(1);
  struct Case {
    std::string name, text;
    int set;
    std::span<FixedText<4>> names;
    std::string tag;
  };
  const Case cases[] = {
      {"set 4 of 3", text, 4, names, "rdsolv__229E>"},
      {"set 0", text, 0, names, "rdsolv__229E>"},
      {"more types than the capacity", text, 1, one, "rdsolv__223E>"},
      {"a value that is no number", "1\nCT1 1.9 x\n", 1, names, "dstr_token_E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    count = -1;
    expect_failure([&] { rl::rdsolv(file(c.text), c.names, first, selected, count, c.set); }, c.tag);
    EXPECT_EQ(count, 0);
  }
}

TEST_F(RdlibCallerFiles, DonorsAndAcceptors)
{
  // Two serines: N CA CB OG each.
  trv::test::Model mdl;
  trv::test::build_model(*mdl, {{"A", 1, 2, 16, 4}});
  const char* atoms[] = {"N", "CA", "CB", "OG"};
  // Atoms 1 to 8 are N CA CB OG twice; (i - 1) % 4 repeats the four names for the second serine.
  for (int i = 1; i <= 8; ++i) mdl->cd.atmnam(i) = atoms[(i - 1) % 4];
  const std::vector<FixedText<3>> residue_names(2, FixedText<3>("SER"));
  std::vector<FixedText<2>> dtypes(8), atypes(8);
  std::vector<int> donors(8, -7), acceptors(8, -7), antecedents(8, -7);
  std::int32_t nd = -1, na = -1;
  const auto read = [&](const std::string& text) {
    const std::string path = file(text, "hbonds.lib");
    return run([&] {
      rl::rd_dnr_accpt(path, {dtypes, atypes, donors, acceptors, antecedents}, 8, 2, mdl->cd.iatmr1.elements(),
                       mdl->cd.iresatm.elements(), mdl->cd.atmnam.elements(), residue_names, nd, na);
    });
  };
  ASSERT_EQ(read("SER SC DONOR    OG\n\nSER SC ACCEPTOR OG  CB\nSER SC LINKER   OG  CB\nSER SC ACCEPTOR OG  XX\n"),
            0);
  EXPECT_EQ(nd, 2);  // one donor per serine OG
  // One DONOR line yields the OG of each serine, atoms 4 and 8. The blank line is skipped.
  EXPECT_EQ(donors[0], 4);
  EXPECT_EQ(donors[1], 8);
  EXPECT_EQ(dtypes[0].view(), "SC");
  ASSERT_EQ(na, 4);  // the ACCEPTOR lines apply twice per serine; LINKER adds nothing
  EXPECT_EQ(acceptors[0], 4);
  // Acceptors are listed by residue, then by line. The first serine's OG appears with antecedent
  // CB (3) and then with 0, because XX names no atom in it. The second serine starts at index 2
  // with OG 8 and CB 7.
  EXPECT_EQ(antecedents[0], 3);
  EXPECT_EQ(antecedents[1], 0);  // XX is not in the residue
  EXPECT_EQ(acceptors[2], 8);
  EXPECT_EQ(antecedents[2], 7);

  // Listing an atom more often than the lists can hold stops the read.
  for (const std::string line : {"SER SC DONOR    N\n", "SER SC ACCEPTOR CB  CA\n"}) {
    trv_error_clear();
    // Five copies of a line give one entry per serine each, 10 in all, which exceeds the 8 slots,
    // so the read stops with 223E.
    EXPECT_EQ(read(repeat(line, 5)), 1);
    EXPECT_EQ(trv::test::current_error().message.rfind("rd_dnr__223E>", 0), 0u) << line;
  }
}

// ---- Dihedral, main-chain class, class-weight and fragment libraries -------------------

TEST_F(RdlibShipped, ClassAndFragmentLibrariesRead)
{
  ASSERT_EQ(run([&] { rl::rdrdih(shipped("resdih.lib"), *libs); }), 0);
  // The dihedral names run ALPHA to CHI5, so 9 are read.
  EXPECT_EQ(libs->mxdihlib, 9);  // arginine up to chi5
  EXPECT_GT(libs->maxdihcls, libs->mxdihopt);
  EXPECT_EQ(libs->dihnam[8].view(), "CHI5");
  for (int t = 1; t <= 20; ++t) {
    ASSERT_GE(libs->ndihlib(t), 4) << t;
    for (int d = 1; d <= libs->ndihlib(t); ++d) {
      float sum = 0.0f;
      // ndihopt(d, t) is the number of classes of dihedral d of type t, and their weights
      // wdihlib(k, d, t) must sum to 1 within 1e-5.
      for (int k = 1; k <= libs->ndihopt(d, t); ++k) sum += libs->wdihlib(k, d, t);
      EXPECT_NEAR(sum, 1.0f, 1e-5f) << t << " " << d;
    }
  }
  EXPECT_EQ(libs->ndihlib(18), 5);  // VAL
  // dihlib(atom, dihedral, type): the fourth atom of dihedral 5 (CHI1) is CG1 for VAL and OG1 for
  // THR.
  EXPECT_EQ(libs->dihlib(4, 5, 18).view(), "CG1");
  EXPECT_EQ(libs->dihlib(4, 5, 17).view(), "OG1");  // THR
  EXPECT_EQ(libs->dihlib(4, 6, 10).view(), "CD1");  // LEU chi2
  EXPECT_EQ(libs->dihlib(1, 2, 1).view(), "-C");

  // Every class count equals the five classes of the grids.
  std::int32_t n = 0;
  ASSERT_EQ(run([&] { rl::rdclass(shipped("mnch.lib"), libs->amnch, libs->smnch, libs->rmnch, n, false, *libs); }), 0);
  EXPECT_EQ(n, 5);
  // The ALA helix phi of -63 degrees is stored in radians: -63 × 0.017453292 = -1.0996.
  EXPECT_NEAR(libs->amnch(1, 1, 1), -63.0f * 0.017453292f, 1e-5f);  // ALA helix phi
  n = 0;
  ASSERT_EQ(run([&] { rl::rdrwgh1(libs->wmnch, n, shipped("mnch1.lib"), *libs); }), 0);
  EXPECT_EQ(n, 5);
  namespace cc = trv::cmpcsr_common;
  for (const auto& [name, table] : {std::pair{"mnch2.lib", &cc::wmnch2}, std::pair{"mnch3.lib", &cc::wmnch3}}) {
    n = 0;
    ASSERT_EQ(run([&] { rl::rdrwgh2(*table, n, shipped(name), *libs); }), 0) << name;
    EXPECT_EQ(n, 5) << name;
  }
  // Before proline the helix population of alanine falls.
  EXPECT_LT(cc::wmnch3[12][0][0], cc::wmnch2[12][0][0]);

  ASSERT_EQ(run([&] { rl::rdsslib(shipped("sstruc.lib"), *libs); }), 0);
  ASSERT_EQ(libs->nsslib, 2);
  EXPECT_EQ(libs->itypss(1), 1);
  EXPECT_EQ(libs->itypss(2), 2);
  // dstss(row, column, entry).
  EXPECT_NEAR(libs->dstss(1, 2, 2), 3.80f, 0.01f);  // consecutive CA atoms
  EXPECT_NEAR(libs->dstss(1, 5, 2), 6.2f, 0.3f);    // helix i, i + 4
}

class RdlibDihedrals : public RdlibFiles {
protected:
  static constexpr const char* names_line = "ALPHA PHI PSI OMEGA CHI1 CHI2 CHI3 CHI4 CHI5\n";
  // A library of one ALA block with the given dihedral lines.
  static std::string library(const std::vector<std::string>& lines, const std::string& residue = "ALA")
  {
    // Lines starting with '#' are not counted, so the count written after the residue name covers
    // only the dihedral lines. The text is the names line, a block count of 1, then the residue
    // line and its lines.
    const auto count = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind('#', 0) != 0; });
    std::string text = std::string(names_line) + "1\n" + residue + " " + std::to_string(count) + "\n";
    for (const auto& l : lines) text += l + "\n";
    return text;
  }
  int read(const std::string& text) { return run([&] { rl::rdrdih(file(text), *libs); }); }
};

TEST_F(RdlibDihedrals, ClassesAreStoredInRadians)
{
  LogCapture log;
  trv_log_set(1, 1);
  // Each dihedral line holds four atoms, the class count K, then K weights, K means, K spreads and
  // K pairs of bounds, all in degrees. The second line has K 4, which sets mxdihopt.
  ASSERT_EQ(read(library({"-C N CA C 3 0.5 0.3 0.205 180 -60 60 10 10 10 150 210 -120 0 0 120",
                          "# a comment between dihedral lines",
                          "N CA C +N 4 0.25 0.25 0.25 0.25 0 90 180 -90 5 5 5 5 -45 45 45 135 135 225 -135 -45"})),
            0)
      << trv::test::current_error().message;
  trv_log_set(1, 0);
  EXPECT_EQ(libs->ndihlib(1), 2);
  EXPECT_EQ(libs->ndihopt(1, 1), 3);
  EXPECT_EQ(libs->mxdihopt, 4);
  EXPECT_EQ(libs->mxdihlib, 2);
  EXPECT_GE(libs->maxdihcls, 5);
  // The mean 180 becomes π. The first class's bounds 150 and 210 become 2.618 and 3.665 radians,
  // as dihcls(bound, class, dihedral, type).
  EXPECT_FLOAT_EQ(libs->adihlib(1, 1, 1), 3.1415927f);
  EXPECT_FLOAT_EQ(libs->dihcls(1, 1, 1, 1), 2.6179938f);
  EXPECT_FLOAT_EQ(libs->dihcls(2, 1, 1, 1), 3.6651914f);
  // The three weights sum to 0.5 + 0.3 + 0.205 = 1.005, and each is divided by that sum.
  EXPECT_FLOAT_EQ(libs->wdihlib(3, 1, 1), 0.205f / 1.005f);
  EXPECT_EQ(libs->dihlib(1, 1, 1).view(), "-C");
  // Spare slots of the 3-class dihedral.
  for (int k = 4; k <= libs->maxdihcls; ++k) {
    // Class slots beyond the 3 read are filled with -999 for mean and spread and 0 for weight.
    EXPECT_EQ(libs->adihlib(k, 1, 1), -999.0f);
    EXPECT_EQ(libs->sdihlib(k, 1, 1), -999.0f);
    EXPECT_EQ(libs->wdihlib(k, 1, 1), 0.0f);
  }
  EXPECT_TRUE(log.contains("rdrdih__263_>")) << log.text();
  EXPECT_TRUE(log.contains("CHI5")) << log.text();
}

TEST_F(RdlibDihedrals, CountsAndRepeatedResidues)
{
  // A count of 0 reads nothing and still reports.
  libs->ndihlib(1) = 3;
  LogCapture log;
  trv_log_set(1, 1);
  ASSERT_EQ(read(std::string(names_line) + "0\n"), 0);
  trv_log_set(1, 0);
  // A block count of 0 resets ndihlib of every type, including the 3 set above, and still logs
  // note rdrdih__263_.
  for (int t = 1; t <= libs->nrestyp; ++t) EXPECT_EQ(libs->ndihlib(t), 0);
  EXPECT_TRUE(log.contains("rdrdih__263_>"));

  // A residue listed twice keeps the later block.
  const std::string block1 = "ALA 1\n-CA CA +CA #CA 1 1.0 50 10 0 120\n";
  const std::string block2 = "ALA 2\n-CA CA +CA #CA 1 1.0 60 10 0 120\n-C N CA C 1 1.0 -60 10 -180 180\n";
  ASSERT_EQ(read(std::string(names_line) + "2\n" + block1 + block2), 0);
  EXPECT_EQ(libs->ndihlib(1), 2);
  // The second ALA block replaces the first, so the mean is 60 degrees, not 50.
  EXPECT_FLOAT_EQ(libs->adihlib(1, 1, 1), 60.0f * 0.017453292f);
}

TEST_F(RdlibDihedrals, MalformedLibrariesFail)
{
  const std::string ok = "-C N CA C 1 1.0 -60 10 -180 180";
  struct Case {
    std::string text, tag;
  };
  const Case cases[] = {
      {"A B C D E F G H I J\n1\n", "rdrdih__223E>"},
      {std::string(names_line) + "100000\n", "rdrdih__223E>"},
      {library({ok, ok, ok, ok, ok, ok, ok, ok, ok, ok}), "rdrdih__223E>"},
      {library({ok}, "XYZ"), "rdrdih__260E>"},
      {library({"-C N CA C 1 1.0 200 10 150 190"}), "rdrdih__223E>"},
      {library({"-C N CA C 3 2 1 1 0 0 0 1 1 1 -10 10 -10 10 -10 10"}), "wghnorm_265E>"},
      {library({"-C N CA C 0"}), "wghnorm_264E>"},
      {library({"-C N CA C -3 1 1 1"}), "wghnorm_264E>"},
      {library({"-C N CA C 3 0.3 0.3 0.4 0 10 20"}), "rdrdih__259E>"},            // K more than the line holds
      {library({"-C N CA C 1000000000 1"}), "rdrdih__259E>"},                     // before the tables grow
      {library({"N CA C 1 1.0 -60 10 -180 180"}), "dstr_token"},                  // 3 atom specifications
      {library({""}), "dstr_token"},                                              // a blank value line
      {std::string(names_line) + "1\nALA 2\n" + ok + "\n", "_261E>"},            // the file ends early
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    trv_error_clear();
    EXPECT_EQ(read(c.text), 1);
    EXPECT_NE(trv::test::current_error().message.find(c.tag), std::string::npos) << trv::test::current_error().message;
  }
  // The largest class count stays far from the one refused.
  EXPECT_LT(libs->maxdihcls, 10);
}

TEST_F(RdlibFiles, WeightNormalisation)
{
  std::vector<float> w = {0.5f, 0.3f, 0.2f};
  // 0.5 + 0.3 + 0.2 already sum to 1, so the weights come back unchanged.
  ASSERT_EQ(run([&] { rl::wghnorm(w, 1, 2); }), 0);
  EXPECT_FLOAT_EQ(w[2], 0.2f);
  // A sum of 4, a sum of 0.005, an empty list and a NaN are each refused with ValueError (code 7),
  // and the input is left exactly as it was.
  const std::vector<std::vector<float>> bad = {{2.0f, 1.0f, 1.0f}, {0.0f, 0.005f}, {}, {NAN, 1.0f}};
  for (const auto& weights : bad) {
    w = weights;
    trv_error_clear();
    EXPECT_EQ(run([&] { rl::wghnorm(w, 1, 2); }), 1);
    EXPECT_EQ(trv::test::current_error().code, 7);  // ValueError
    EXPECT_TRUE(std::equal(w.begin(), w.end(), weights.begin(), [](float a, float b) {
      // NaN never compares equal to itself, so both sides being NaN also counts as unchanged.
      return a == b || (std::isnan(a) && std::isnan(b));
    }));
  }
}

class RdlibMainChain : public RdlibFiles {
protected:
  int read_class(const std::string& text, bool no_conversion = false)
  {
    return run([&] { rl::rdclass(file(text), libs->amnch, libs->smnch, libs->rmnch, n, no_conversion, *libs); });
  }
  int read_weights(const std::string& text) { return run([&] { rl::rdrwgh1(libs->wmnch, n, file(text), *libs); }); }
  int read_pairs(const std::string& text)
  {
    return run([&] { rl::rdrwgh2(trv::cmpcsr_common::wmnch2, n, file(text), *libs); });
  }
  // wmnch2 is a namespace-level table shared by every test in the process; zeroing it after each
  // test keeps pair weights from one test out of the next.
  void TearDown() override { std::memset(trv::cmpcsr_common::wmnch2, 0, sizeof trv::cmpcsr_common::wmnch2); }
  std::int32_t n = 0;
};

TEST_F(RdlibMainChain, ClassLibrary)
{
  LogCapture log;
  trv_log_set(1, 1);  // notes on
  // Per residue: its name, a phi line and a psi line with one mean per class, two spread lines,
  // then a line of one value per class for rmnch.
  const std::string ala = "ALA\n-60 200 -90\n-45 130 0\n10 20 30\n10 20 30\n-0.5 0.99 0\n";
  ASSERT_EQ(read_class("# classes\n1 3\n" + ala), 0);
  EXPECT_EQ(n, 3);
  EXPECT_FLOAT_EQ(libs->amnch(1, 1, 1), -60.0f * 0.017453292f);
  // 200 - 360 = -160 degrees before the conversion to radians.
  EXPECT_NEAR(libs->amnch(2, 1, 1), -160.0f * 0.017453292f, 1e-6f);  // 200 wrapped
  EXPECT_FLOAT_EQ(libs->smnch(3, 2, 1), 30.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(libs->rmnch(2, 1), 0.99f);
  // Class slots 4 to 6 of ALA and every slot of the other types hold -999.
  for (int c = 4; c <= 6; ++c) EXPECT_EQ(libs->amnch(c, 1, 1), -999.0f);
  for (int t = 2; t <= libs->maxrestyp; ++t) EXPECT_EQ(libs->smnch(1, 2, t), -999.0f);
  EXPECT_TRUE(log.contains("rdclass_257_>")) << log.text();

  ASSERT_EQ(read_class("1 3\n" + ala, true), 0);
  // With no_conversion the value stays at 200 degrees, neither wrapped nor converted.
  EXPECT_EQ(libs->amnch(2, 1, 1), 200.0f);

  struct Case {
    std::string text, tag;
  };
  const Case cases[] = {
      {"1 7\n" + ala, "rdclass_223E>"},  // beyond the six class slots
      {"1 0\n", "rdclass_223E>"},
      {"100000 3\n", "rdclass_223E>"},
      {"1 3\nXYZ\n", "rdclass_255E>"},
      {"1 3\nALA\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n0 1.0 0\n", "rdclass_256E>"},
      {"1 3\nALA\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n0 -1.0 0\n", "rdclass_256E>"},
      {"1 3\nALA\n1 2 3\n1 2 3 4\n", "dstr_re"},  // a value line of other than n values
      {"1 3\nALA\n1 2 x\n", "dstr_token"},
      {"1 3\nALA\n1 2 3\n", "_261E>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    trv_error_clear();
    EXPECT_EQ(read_class(c.text), 1);
    EXPECT_NE(trv::test::current_error().message.find(c.tag), std::string::npos) << trv::test::current_error().message;
  }
}

TEST_F(RdlibMainChain, ClassWeights)
{
  // A count line with no records sets n and reads nothing.
  ASSERT_EQ(read_weights("6\n"), 0);
  EXPECT_EQ(n, 6);
  ASSERT_EQ(read_weights("3 classes\nALA 0.2 0.3 0.5\nGLY 0.2 0.3 0.504\nALA 0.1 0.1 0.8\n"), 0);
  EXPECT_EQ(n, 3);
  // ALA appears twice and the later line wins. GLY's 0.2 + 0.3 + 0.504 = 1.004 is normalised, and
  // CYS (type 2), never listed, stays 0.
  EXPECT_FLOAT_EQ(libs->wmnch(3, 1), 0.8f);  // the later line
  EXPECT_FLOAT_EQ(libs->wmnch(3, 6), 0.504f / 1.004f);
  EXPECT_EQ(libs->wmnch(1, 2), 0.0f);

  ASSERT_EQ(read_pairs("3\nALA GLY 0.2 0.3 0.5\n"), 0);
  // The pair file stores only the order it names; the reversed pair stays 0.
  EXPECT_FLOAT_EQ(trv::cmpcsr_common::wmnch2[5][0][2], 0.5f);  // (k 3, ALA, GLY)
  EXPECT_EQ(trv::cmpcsr_common::wmnch2[0][5][2], 0.0f);        // (GLY, ALA) untouched

  struct Case {
    std::string text, tag;
    bool pairs = false;
  };
  const Case cases[] = {
      {"7\n", "rdrwgh1_223E>"},
      {"x\n", "rdrwgh1_259E>"},
      {"-1\n", "rdrwgh1_259E>"},
      {"", "_261E>"},
      {"3\nALA 0.2 0.3\n", "rdrwgh1_259E>"},
      {"3\nALA 0.2 0.3 zero\n", "rdrwgh1_259E>"},
      {"3\nXYZ 0.2 0.3 0.5\n", "rdrwgh1_260E>"},
      {"3\nHOH 0.2 0.3 0.5\n", "rdrwgh1_260E>"},  // beyond the first 21 types
      {"3\nALA 2 3 5\n", "wghnorm_265E>"},
      {"0\nALA\n", "wghnorm_264E>"},
      {"3\nALA XYZ 0.2 0.3 0.5\n", "rdrwgh2_260E>", true},
      {"3\nALA GLY 0.2 0.3\n", "rdrwgh2_259E>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    trv_error_clear();
    EXPECT_EQ(c.pairs ? read_pairs(c.text) : read_weights(c.text), 1);
    EXPECT_NE(trv::test::current_error().message.find(c.tag), std::string::npos) << trv::test::current_error().message;
  }
  EXPECT_FLOAT_EQ(libs->wmnch(3, 1), 0.8f);  // a failed record stores nothing
}

class RdlibFragments : public RdlibFiles {
protected:
  int read(const std::string& text) { return run([&] { rl::rdsslib(file(text), *libs); }); }
};

TEST_F(RdlibFragments, EntriesGrowTheTables)
{
  const std::string long_row = "  1.0  2.0  3.0  4.0" + std::string(100, ' ') + "\n";
  // Text outside ENTRY blocks is skipped. "ENTRY:  1  3  150 1.20    5" gives type 1 and 3 rows,
  // and its cut-off fields are stored as 1.50, 1.20 and 0.05, with 0 for the absent fourth. Extra
  // values at the end of a row ("9 9") are ignored, and trailing blanks on the long rows do not
  // matter.
  ASSERT_EQ(read("text before\nENTRY:  1  3  150 1.20    5                   \n0 1 2\n1 0 1\n2 1 0 9 9\n"
                 "text between\n# comment\nENTRY:  2  4 0.60\n" +
                 repeat(long_row, 4)),
            0);
  ASSERT_EQ(libs->nsslib, 2);
  EXPECT_GE(libs->maxresss, 4);
  EXPECT_EQ(libs->nresss(1), 3);
  EXPECT_EQ(libs->itypss(2), 2);
  EXPECT_FLOAT_EQ(libs->sscut(1, 1), 1.50f);
  EXPECT_FLOAT_EQ(libs->sscut(2, 1), 1.20f);
  EXPECT_FLOAT_EQ(libs->sscut(3, 1), 0.05f);
  EXPECT_FLOAT_EQ(libs->sscut(4, 1), 0.0f);
  EXPECT_FLOAT_EQ(libs->sscut(1, 2), 0.60f);
  EXPECT_FLOAT_EQ(libs->dstss(3, 1, 1), 2.0f);
  EXPECT_FLOAT_EQ(libs->dstss(4, 4, 2), 4.0f);

  // A file without any ENTRY line succeeds and leaves an empty library.
  ASSERT_EQ(read("no entries here\n"), 0);
  EXPECT_EQ(libs->nsslib, 0);

  struct Case {
    std::string text, tag;
  };
  const Case cases[] = {
      {"ENTRY:  1  4\n0 1 2 3\n0 1 2 3\n0 1 2 3\n", "_261E>"},  // truncated
      {"ENTRY:  1  3\n0 1 2\n0 1\n0 1 2\n", "rdsslib_259E>"},    // short row
      {"ENTRY:  1  3\n0 1 2\n0 1 x\n0 1 2\n", "rdsslib_259E>"},
      {"ENTRY:  1  0\n", "rdsslib_259E>"},
      {"ENTRY:  1 -2\n", "rdsslib_259E>"},
      {"ENTRY:  x  3\n", "rdsslib_259E>"},
      {"ENTRY:  1  3  1x5\n", "rdsslib_259E>"},
  };
  // The shipped library is read first, so each failing case below can be checked to leave its two
  // entries and a known distance untouched.
  ASSERT_EQ(run([&] { rl::rdsslib(shipped("sstruc.lib"), *libs); }), 0);
  const float distance = libs->dstss(2, 1, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    trv_error_clear();
    EXPECT_EQ(read(c.text), 1);
    EXPECT_NE(trv::test::current_error().message.find(c.tag), std::string::npos) << trv::test::current_error().message;
    EXPECT_EQ(libs->nsslib, 2);  // the library as it was
    EXPECT_EQ(libs->dstss(2, 1, 1), distance);
  }
}

// 321 one-residue entries, then a header announcing 999 rows that never
// come: nothing is sized from the header (this once asked for 2.5 GB), the
// entry is refused and the library stays as it was.
TEST_F(RdlibFragments, AHeaderWithoutItsRowsSizesNothing)
{
  ASSERT_EQ(run([&] { rl::rdsslib(shipped("sstruc.lib"), *libs); }), 0);
  // The table capacities are recorded so the test can show that neither the 321 entries nor the
  // bad header changed them.
  const int entries = libs->maxsslib, residues = libs->maxresss;
  const float distance = libs->dstss(2, 1, 1);
  trv_error_clear();
  // 321 valid entries precede the bad header, yet the failure discards them all and keeps the
  // shipped entries.
  EXPECT_EQ(read(repeat("ENTRY:  1  1\n0\n", 321) + "ENTRY:  1999\nENTRY:  1  1\n0\n"), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("rdsslib_259E>", 0), 0u) << trv::test::current_error().message;
  EXPECT_EQ(libs->nsslib, 2);
  EXPECT_EQ(libs->maxsslib, entries);
  EXPECT_EQ(libs->maxresss, residues);
  EXPECT_EQ(libs->dstss(2, 1, 1), distance);
}

TEST_F(RdlibFiles, MissingFilesFailThroughTheFileLayer)
{
  const std::string missing = (dir / "absent.lib").string();
  std::int32_t n = 0;
  float sign = 0.0f;
  std::vector<float> background(20);
  // Every reader is given the same path, which does not exist; each must fail with IOError (code
  // 1) and, through `run`, leave no descriptor open.
  const std::vector<std::function<void()>> readers = {
      [&] { rl::rdmdtfil(missing, trv::mdt_mdt_common::mdtfiles, n); },
      [&] { rl::rdatmeqv(missing, trv::equiv_common::natmeqv, trv::equiv_common::atmeqv); },
      [&] { rl::rdfeats(missing); },
      [&] { rl::rdresgrp(missing, *libs); },
      [&] { rl::rdvdw(missing, *libs); },
      [&] { rl::rdvantrel(missing, *libs); },
      [&] { rl::rdamod(missing, trv::sigma_common::nx, trv::sigma_common::na, trv::sigma_common::a, n); },
      [&] { rl::rdrrwght(missing, libs->rrwght, libs->maxrestyp, sign, *libs); },
      [&] { rl::rdbkgrnd(missing, background, *libs); },
      [&] { rl::rdsslib(missing, *libs); },
      [&] { rl::rdrdih(missing, *libs); },
      [&] { rl::rdclass(missing, libs->amnch, libs->smnch, libs->rmnch, n, false, *libs); },
      [&] { rl::rdrwgh1(libs->wmnch, n, missing, *libs); },
      [&] { rl::rdrwgh2(trv::cmpcsr_common::wmnch3, n, missing, *libs); },
  };
  for (std::size_t k = 0; k < readers.size(); ++k) {
    trv_error_clear();
    EXPECT_EQ(run(readers[k]), 1) << k;
    EXPECT_EQ(trv::test::current_error().code, 1) << k;  // IOError
  }
}

}  // namespace
