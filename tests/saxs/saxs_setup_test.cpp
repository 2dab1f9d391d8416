// The SAXS set-up command and the SAXS list of an energy_data.
#include "objects/memory_energy_data.hpp"
#include "saxs/ini_saxs_module.hpp"
#include "support/residue_fixtures.hpp"
#include "support/saxs_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/saxs.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace trv {
namespace {

using ini_saxs_module::saxs_settings;

// Fixture with a two-residue model of nine atoms, read with the shipped residue library. The
// defaults are a 51-point reciprocal grid from 0 to 0.5 and 15 all-hydrogen atom types, read from
// the atoms form-factor file. setup() runs ini_saxs on a chosen atom selection and returns its
// ierr.
class SaxsSetup : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    // ASSERT here aborts SetUp, and with it the test, if the residue library cannot be read.
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    // Alanine N CA C O CB, glycine N CA C O.
    test::build_model(*mdl, std::vector<test::ResidueSpec>{{1, {{"N", {0, 0, 0}}, {"CA", {1.5f, 0, 0}}, {"C", {2, 1.4f, 0}}, {"O", {1.5f, 2.5f, 0}},
                                  {"CB", {2, -1, 1}}}},
                             {6, {{"N", {3.3f, 1.4f, 0}}, {"CA", {4, 2.6f, 0}}, {"C", {5.5f, 2.5f, 0}},
                                  {"O", {6, 1.4f, 0}}}}});
    in.s_min = 0.0;
    in.s_max = 0.5;
    in.maxs = 100;
    in.ns = 51;
    in.natomtyp = 15;
    in.represtyp = "allh";
    atoms_file = (test::trvlib_dir() / "saxs_atoms.lib").string();
    residues_file = (test::trvlib_dir() / "saxs_residues.lib").string();
    in.formfactor_file = atoms_file;
    in.wswitch = "unity";
    in.s_low = 0.0;
    in.s_hi = 0.5;
    in.spaceflag = "reciprocal";
    in.rho_solv = 0.334;
    in.nr = 100;
    in.dr = 0.5;
    in.nr_exp = 50;
    in.dr_exp = 1.0;
  }
  // The default selection is every atom of the model, 1..9. ierr starts at -1 so a returned -1
  // would mean ini_saxs never set it.
  int setup(const std::vector<int>& atoms = {1, 2, 3, 4, 5, 6, 7, 8, 9})
  {
    int ierr = -1;
    ini_saxs_module::ini_saxs(*sx, *mdl, atoms.data(), static_cast<int>(atoms.size()), in, ierr);
    return ierr;
  }

  test::Libraries libs;
  test::Model mdl;
  test::SaxsData sx;
  saxs_settings in;
  std::string atoms_file, residues_file;
};

TEST_F(SaxsSetup, GridTablesAndAtomTypes)
{
  in.maxs = 10;
  in.use_lookup = true;
  in.nr = 3;
  in.dr = 0.7;
  ASSERT_EQ(setup(), 0);
  // maxns follows ns, not the smaller maxs of 10.
  EXPECT_EQ(sx->maxns, 51);
  EXPECT_EQ(sx->s.extent(), 51);
  // The form-factor table has natomtyp + 1 rows, 16 here. With 20 residue types below, row 21 is
  // the extra row and is all zero.
  EXPECT_EQ(sx->formfactor.extent(1), 16);
  EXPECT_EQ(sx->formfactor.extent(2), 51);
  double s = 0.0;
  // s(51) is built by adding 0.01 fifty times, so exact equality requires the grid to be
  // accumulated the same way.
  for (int i = 2; i <= 51; ++i) s += 0.01;
  EXPECT_EQ(sx->s(51), s);
  EXPECT_EQ(sx->ds, 0.5 / 50);
  // Tables: int(s_max 500 nr dr) + 1 entries of sinc and cos at (i - 1) 0.002.
  const int n_tab = static_cast<int>(0.5 * 500.0 * 3 * 0.7) + 1;
  ASSERT_EQ(sx->sinc_lookup.extent(), n_tab);
  EXPECT_EQ(sx->nlookup, 500);
  EXPECT_EQ(sx->lookup_step, 0.002);
  // Both tables start at argument zero, where sinc is taken as 1.
  EXPECT_EQ(sx->sinc_lookup(1), 1.0);
  EXPECT_EQ(sx->cos_lookup(1), 1.0);
  EXPECT_EQ(sx->sinc_lookup(n_tab), std::sin((n_tab - 1) * 0.002) / ((n_tab - 1) * 0.002));
  EXPECT_EQ(sx->cos_lookup(300), std::cos(299 * 0.002));
  // Scattering atoms in the caller's order; rows by first letter.
  EXPECT_EQ(sx->nsaxsatm, 9);
  EXPECT_EQ(sx->isaxsatm(3), 3);
  // Rows by first letter: N gives 4, C gives 3, O gives 5.
  const int rows[] = {4, 3, 3, 5, 3, 4, 3, 3, 5};
  for (int a = 1; a <= 9; ++a) EXPECT_EQ(sx->atmindx(a), rows[a - 1]) << a;
  // Heavy-atom groups: alanine CA 2, glycine CA 3, CB 4, N 6.
  in.represtyp = "heav";
  ASSERT_EQ(setup({2, 5, 7, 1}), 0);
  EXPECT_EQ(sx->atmindx(2), 2);
  EXPECT_EQ(sx->atmindx(7), 3);
  EXPECT_EQ(sx->atmindx(5), 4);
  EXPECT_EQ(sx->atmindx(1), 6);
  // atmindx is not cleared between set-ups, so unselected atoms keep their old rows.
  EXPECT_EQ(sx->atmindx(3), 3);  // not selected: kept from before
  // Residue level: the residue's type.
  in.represtyp = "CA";
  in.formfactor_file = residues_file;
  in.natomtyp = 20;
  ASSERT_EQ(setup({2, 7}), 0);
  EXPECT_EQ(sx->atmindx(2), 1);
  EXPECT_EQ(sx->atmindx(7), 6);
  for (int i = 1; i <= sx->ns; ++i) EXPECT_EQ(sx->formfactor(21, i), 0.0);
  // No atoms: one unused entry.
  ASSERT_EQ(setup({}), 0);
  EXPECT_EQ(sx->nsaxsatm, 0);
  // With no atoms, the index array still holds one entry.
  EXPECT_EQ(sx->isaxsatm.extent(), 1);
}

// Each case checks the stored band limits and the log line reporting them. A requested s_hi above
// s_max is clamped to 0.5, and an s_low below s_min is raised to s_min.
TEST_F(SaxsSetup, BandLimits)
{
  struct Case {
    double s_low, s_hi, want_low, want_hi;
    const char* line;
  };
  const Case cases[] = {
      {0.0, 0.5, 0.0, 0.5, "ini_saxs: specified low-pass:  s_hi=0.5000"},
      {0.1, 0.3, 0.1, 0.3, "ini_saxs: specified hi-pass: s_low=0.1000"},
      {0.0, 0.7, 0.0, 0.5, " ini_saxs: specified low-pass > maxs! - set s_hi = maxs =  0.5"},
      {-0.1, 0.5, 0.0, 0.5, "      specified s_low=-.1000 s_min=0.0000"},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    in.s_low = c.s_low;
    in.s_hi = c.s_hi;
    ASSERT_EQ(setup(), 0);
    EXPECT_EQ(sx->s_low, c.want_low);
    EXPECT_EQ(sx->s_hi, c.want_hi);
    EXPECT_TRUE(log.contains(c.line)) << log.text();
  }
  // The last case above left s_hi at 0.5. Raising s_min to 0.05 then lifts the requested s_low of
  // 0.01 to 0.05.
  in.s_min = 0.05;
  in.s_low = 0.01;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(sx->s_low, 0.05);
}

TEST_F(SaxsSetup, Weights)
{
  struct Case {
    const char* wswitch;
    double s_hybrid;
    const char* stored;
    double w_first, w_last;
  };
  // unity gives weight 1 and sq gives w = s, 0 at the first point and s(51) at the last. hybrid
  // gives w = s when s_hybrid is below s_min and s_hybrid everywhere when it is above s_max. An
  // unknown switch such as cubic is stored as unity.
  const Case cases[] = {
      {"unity", 0.0, "unity", 1.0, 1.0},
      {"sq", 0.0, "sq", 0.0, -1.0},            // -1: the grid point
      {"hybrid", -0.1, "hybrid", 0.0, -1.0},   // below s_min: w = s
      {"hybrid", 0.9, "hybrid", 0.9, 0.9},     // above s_max: w = s_hybrid
      {"cubic", 0.0, "unity", 1.0, 1.0},
  };
  for (const Case& c : cases) {
    in.wswitch = c.wswitch;
    in.s_hybrid = c.s_hybrid;
    ASSERT_EQ(setup(), 0) << c.wswitch;
    EXPECT_EQ(sx->wswitch.view(), c.stored);
    EXPECT_EQ(sx->w_s(1), c.w_first) << c.wswitch;
    EXPECT_EQ(sx->w_s(51), c.w_last < 0 ? sx->s(51) : c.w_last) << c.wswitch;
    // s_hybrid is kept only for the hybrid switch and is otherwise stored as 0.
    EXPECT_EQ(sx->s_hybrid, std::string(c.stored) == "hybrid" ? c.s_hybrid : 0.0);
  }
  // An unknown spaceflag leaves "reciprocal" stored.
  in.spaceflag = "fourier";
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(sx->spaceflag.view(), "reciprocal");
}

TEST_F(SaxsSetup, Failures)
{
  // mixflag with use_offset: steps up to the switches only.
  {
    test::LogCapture log;
    in.mixflag = true;
    in.use_offset = true;
    // ini_saxs stops after storing the switches, so both flags are set in sx but the grid is never
    // filled.
    EXPECT_EQ(setup(), 1);
    EXPECT_TRUE(log.contains("ini_saxs: use_offset AND mixflag does not work"));
    EXPECT_TRUE(sx->mixflag);
    EXPECT_TRUE(sx->use_offset);
    EXPECT_EQ(sx->s(2), 0.0);  // the grid is not made
  }
  // A later set-up without use_offset keeps it.
  in.mixflag = false;
  in.use_offset = false;
  ASSERT_EQ(setup(), 0);
  // use_offset stays set after a later successful set-up that does not ask for it.
  EXPECT_TRUE(sx->use_offset);
  {
    test::LogCapture log;
    in.represtyp = "atoms";
    EXPECT_EQ(setup(), 1);
    EXPECT_TRUE(log.contains("ini_saxs: unrecognized restyp"));
    EXPECT_TRUE(log.contains("---- STOPPED in ini_saxs -------"));
  }
  in.represtyp = "allh";
  {
    test::LogCapture log;
    // Atom 99 does not exist in the nine-atom model. The call reports message 596 and ierr 1, but
    // atom 1, handled before it, is already marked.
    EXPECT_EQ(setup({1, 99, 2}), 1);
    EXPECT_EQ(log.count_message(596), 1);
    EXPECT_EQ(sx->atmindx(1), 4);  // marked before the bad index; set-up completed
    EXPECT_EQ(sx->atmindx.extent(), 9);
  }
  // A form-factor file that cannot be opened.
  in.formfactor_file = "/nonexistent/saxs_atoms.lib";
  EXPECT_EQ(setup(), 1);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
}

// After one accepted set-up, every invalid request must be refused with message 989 and
// TRV_VALUE_ERROR. The grid, atom count, type count and spaceflag from that set-up must be left
// intact.
TEST_F(SaxsSetup, RefusedRequestsChangeNothing)
{
  ASSERT_EQ(setup(), 0);
  struct Case {
    const char* name;
    saxs_settings change;
    int nsel;
  };
  // with copies the accepted settings and applies one change, so each case differs from a valid
  // request in one field only.
  auto with = [&](auto f) {
    saxs_settings s = in;
    f(s);
    return s;
  };
  // The cases cover a negative count, no grid point, too few form-factor rows for each
  // representation, and real space without bins or with zero bin width.
  const Case cases[] = {
      {"negative atom count", in, -1},
      {"no s point", with([](saxs_settings& s) { s.ns = 0; }), 9},
      {"allh rows", with([](saxs_settings& s) { s.natomtyp = 8; }), 9},
      {"heav rows", with([](saxs_settings& s) { s.represtyp = "heav"; s.natomtyp = 12; }), 9},
      {"CA rows", with([](saxs_settings& s) { s.represtyp = "CA"; s.natomtyp = 19; }), 9},
      {"real without bins", with([](saxs_settings& s) { s.spaceflag = "real"; s.nr = 0; }), 9},
      {"real bin width", with([](saxs_settings& s) { s.spaceflag = "real"; s.dr = 0.0; }), 9},
  };
  const std::vector<int> atoms = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    int ierr = 0;
    ini_saxs_module::ini_saxs(*sx, *mdl, atoms.data(), c.nsel, c.change, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(log.count_message(989), 1);
    EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
    EXPECT_EQ(sx->ns, 51);
    EXPECT_EQ(sx->nsaxsatm, 9);
    EXPECT_EQ(sx->natomtyp, 15);
    EXPECT_EQ(sx->spaceflag.view(), "reciprocal");
  }
  // ns = 1 is accepted: the grid is s_min and ds the quotient by zero.
  in.ns = 1;
  in.maxs = 1;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(sx->s(1), 0.0);
  EXPECT_TRUE(std::isinf(sx->ds));
}

TEST_F(SaxsSetup, LogOfAHeavyAtomRealSpaceSetUp)
{
  in.represtyp = "heav";
  in.spaceflag = "real";
  in.wswitch = "hybrid";
  in.s_hybrid = 0.15;
  in.use_lookup = true;
  in.s_low = 0.02;
  in.s_hi = 0.45;
  in.nr = 200;
  in.dr = 0.25;
  in.smooth_pr = true;
  in.use_rolloff = true;
  in.use_conv = true;
  in.formfactor_file = atoms_file;
  test::LogCapture log;
  ASSERT_EQ(setup(), 0);
  // The pair-distribution array has one entry per real-space bin, nr = 200.
  EXPECT_EQ(sx->p_r.extent(), 200);
  const std::string golden = test::read_file(test::trvlib_dir().parent_path() / "tests/data/saxs/setup_heav_real.log");
  // The whole log of this set-up must match the stored file line for line.
  EXPECT_EQ(log.text(), golden);
}

// trv_saxsdata_pt_new inserts at a 0-based position: a negative position inserts at the head, and
// a position past the end appends. trv_saxsdata_pt_del removes the node at a position, or the last
// node when the position is past the end, and does nothing on an empty list.
TEST_F(SaxsSetup, ListOfAnEnergyData)
{
  energy_data* ed = nullptr;
  memory_energy_data::new_energy_data(ed);
  test::SaxsData a, b, c, d;
  auto order = [&] {
    std::vector<saxsdata*> out;
    // The list is singly linked through next and ends at nullptr.
    for (const saxsdata_pt* n = ed->saxs_list; n; n = n->next) out.push_back(n->saxs);
    return out;
  };
  trv_saxsdata_pt_del(ed, 0);  // empty: nothing happens
  EXPECT_EQ(ed->saxs_list, nullptr);
  trv_saxsdata_pt_new(ed, 0, a.get());
  trv_saxsdata_pt_new(ed, 7, b.get());
  trv_saxsdata_pt_new(ed, 7, c.get());
  EXPECT_EQ(order(), (std::vector<saxsdata*>{a.get(), b.get(), c.get()}));
  trv_saxsdata_pt_new(ed, -1, d.get());
  EXPECT_EQ(order(), (std::vector<saxsdata*>{d.get(), a.get(), b.get(), c.get()}));
  trv_saxsdata_pt_del(ed, 0);
  trv_saxsdata_pt_new(ed, 1, d.get());
  // Position 1 puts d after the first node, a.
  EXPECT_EQ(order(), (std::vector<saxsdata*>{a.get(), d.get(), b.get(), c.get()}));
  trv_saxsdata_pt_new(ed, 7, a.get());  // a record may stand twice
  trv_saxsdata_pt_del(ed, 7);
  trv_saxsdata_pt_del(ed, 0);
  // After a is appended a second time, deleting position 7 removes that last copy and position 0
  // removes the head copy.
  EXPECT_EQ(order(), (std::vector<saxsdata*>{d.get(), b.get(), c.get()}));
  trv_saxsdata_pt_del(ed, 1);
  EXPECT_EQ(order(), (std::vector<saxsdata*>{d.get(), c.get()}));
  EXPECT_EQ(a->ns, 0);  // records untouched
  memory_energy_data::free_energy_data(ed);  // frees the nodes, not the records
  // d stays readable after the list is freed.
  EXPECT_EQ(d->maxns, 1);
}

}  // namespace
}  // namespace trv
