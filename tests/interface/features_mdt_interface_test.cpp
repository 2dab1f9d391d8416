// The feature and MDT families through their C functions: features of a
// model of a few atoms at chosen coordinates, MDT records in the test's own
// storage, and the template data of the hairpin alignment for the shipped
// chi1 table.
#include <tarvesse/features.h>
#include <tarvesse/log.h>
#include <tarvesse/mdt.h>

#include "features/features_routines.hpp"
#include "features/getdata_routines.hpp"
#include "features/mdt_routines.hpp"
#include "support/mdt_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

namespace fr = trv::features_routines;
using trv::test::callback_record;

// Factor from degrees to radians; the angle features are compared in radians.
constexpr float deg = std::numbers::pi_v<float> / 180.0f;

// The C view of the records the test holds.
::trv_mdt* c_of(trv::trv_mdt& m) { return reinterpret_cast<::trv_mdt*>(&m); }
::mdt_library* c_of(trv::mdt_library& l) { return reinterpret_cast<::mdt_library*>(&l); }

class FeatureFamily : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // Atoms 1-4 make a bond angle of 90 degrees at atom 2 and a dihedral of
    // -90 degrees; atom 5 is 5 from atom 1.
    const std::vector<std::array<float, 3>> points = {
        {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {4, 4, 0}};
    trv::model& m = *mdl;
    // Both counts are 5, with no pseudo atoms. They are set before amaxmodel, and the loop then
    // fills x, y and z for indices 1 to natm.
    m.cd.natm = m.cd.natmtot = static_cast<int>(points.size());
    trv::alloc_routines::amaxmodel(m);
    for (int i = 1; i <= m.cd.natm; ++i) {
      // Model atoms are numbered from 1, the points from 0.
      m.cd.x(i) = points[static_cast<std::size_t>(i - 1)][0];
      m.cd.y(i) = points[static_cast<std::size_t>(i - 1)][1];
      m.cd.z(i) = points[static_cast<std::size_t>(i - 1)][2];
    }
    trv_error_clear();
  }
  // What the feature routines give on the same atoms.
  float direct_value(const std::vector<int>& atoms, int type)
  {
    // A block for one feature, with the type in the third entry, the atom count in the fifth and
    // the other entries as shown. fr::feature writes the value into the one-element span.
    const std::vector<int> block = {0, 0, type, 0, static_cast<int>(atoms.size()), 0, 1};
    float v = 0.0f;
    EXPECT_EQ(fr::feature(mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), mdl.get(), atoms, block,
                          std::span(&v, 1)),
              0);
    return v;
  }

  trv::test::Model mdl;
  trv::test::LogCapture log;
};

TEST_F(FeatureFamily, ValuesAndDerivativesOfBuiltInTypes)
{
  struct Case {
    int type;
    std::vector<int> atoms;
    float value;
  };
  // Type 1 is the distance from (1, 0, 0) to (4, 4, 0), sqrt(9 + 16) = 5. Types 2 and 3 are the
  // angle and dihedral set up in SetUp, in radians.
  const Case cases[] = {{1, {1, 5}, 5.0f}, {2, {1, 2, 3}, 90.0f * deg}, {3, {1, 2, 3, 4}, -90.0f * deg}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const int n = static_cast<int>(c.atoms.size());
    // Starts at 7 so that a call which leaves ierr alone is caught.
    int ierr = 7;
    const float value = trv_feature_eval(mdl.get(), c.atoms.data(), n, c.type, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(value, c.value, 1e-6);
    // Exact equality: the exported call and the routine give the same float.
    EXPECT_EQ(value, direct_value(c.atoms, c.type));

    // One slot beyond the atoms stays as it was.
    std::vector<float> dx(5, 9.0f), dy(5, 9.0f), dz(5, 9.0f);
    std::vector<float> ex(5, 9.0f), ey(5, 9.0f), ez(5, 9.0f);
    trv_feature_deriv(mdl.get(), c.atoms.data(), n, c.type, value, dx.data(), dy.data(), dz.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    const std::vector<int> block = {0, 0, c.type, 0, n, 0, 1};
    // The reference derivatives come from featder with the same block and value, written into
    // arrays filled the same way.
    ASSERT_EQ(fr::featder(mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), mdl.get(), c.atoms, block,
                          std::span(&value, 1), ex.data(), ey.data(), ez.data()),
              0);
    EXPECT_EQ(dx, ex);
    EXPECT_EQ(dy, ey);
    EXPECT_EQ(dz, ez);
    EXPECT_EQ(dx[static_cast<std::size_t>(n)], 9.0f);
  }
  // The value passed in is the one used: a distance's derivatives scale
  // with 1 / value.
  const std::vector<int> pair = {1, 5};
  std::array<float, 2> dx{}, dy{}, dz{};
  int ierr = 0;
  // The true distance is 5 but 10 is passed, so the first x derivative is (1 - 4) / 10 = -0.3,
  // half of what 5 would give.
  trv_feature_deriv(mdl.get(), pair.data(), 2, 1, 10.0f, dx.data(), dy.data(), dz.data(), &ierr);
  EXPECT_FLOAT_EQ(dx[0], (1.0f - 4.0f) / 10.0f);

  // Type 5 cannot be evaluated.
  trv_feature_eval(mdl.get(), pair.data(), 2, 5, &ierr);
  EXPECT_EQ(ierr, 1);
  // Message 202 is logged once for the refused type.
  EXPECT_EQ(log.count_message(202), 1);
}

TEST_F(FeatureFamily, UserFeaturesGetTheirArgumentsAndHandUpTheirStatus)
{
  callback_record record, angle;
  // Registering returns the new feature type. The eval and deriv callbacks share one record, and
  // the angle callback gets its own.
  const int type = trv_user_feature_new(trv::test::user_x_eval, &record, trv::test::user_x_deriv, &record,
                                        trv::test::user_is_angle, &angle);
  int ierr = 7;
  // For this callback the angle answer is -1, with ierr set to 0.
  EXPECT_EQ(trv_feature_isangle(type, &ierr), -1);
  EXPECT_EQ(ierr, 0);

  const std::vector<int> atoms = {5, 2};
  EXPECT_EQ(trv_feature_eval(mdl.get(), atoms.data(), 2, type, &ierr), 4.0f);
  EXPECT_EQ(ierr, 0);
  // The record shows the count and the atom indices as the caller passed them, in order.
  EXPECT_EQ(record.natm, 2);
  EXPECT_EQ(record.atoms, atoms);
  std::array<float, 2> dx{}, dy{}, dz{};
  trv_feature_deriv(mdl.get(), atoms.data(), 2, type, 4.0f, dx.data(), dy.data(), dz.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  // The derivative callback's values land in the caller's arrays, one slot for each of the two
  // atoms.
  EXPECT_EQ(dx[0], 1.0f);
  EXPECT_EQ(dx[1], 0.0f);

  callback_record failing;
  // A nonzero status in the shared record makes both the eval and deriv calls report ierr 1.
  failing.status = 7;
  const int bad = trv_user_feature_new(trv::test::user_status_eval, &failing, trv::test::user_status_deriv,
                                       &failing, trv::test::user_not_angle, &failing);
  trv_feature_eval(mdl.get(), atoms.data(), 2, bad, &ierr);
  EXPECT_EQ(ierr, 1);
  trv_feature_deriv(mdl.get(), atoms.data(), 2, bad, 0.0f, dx.data(), dy.data(), dz.data(), &ierr);
  EXPECT_EQ(ierr, 1);
}

// Atoms outside the model and lists shorter than the type reads are refused
// before any coordinate is read; the caller's arrays stay untouched.
TEST_F(FeatureFamily, RefusesAtomsOutsideTheModelAndShortLists)
{
  struct Case {
    std::vector<int> atoms;
    int type, message;
  };
  const int natmtot = mdl->cd.natmtot;
  // Message 596 is expected for atom 0 and for natmtot + 1. Message 887 is expected where the list
  // is shorter than the type needs: three atoms for type 3, one for type 1, four for type 12.
  const Case cases[] = {
      {{0, 1}, 1, 596}, {{1, natmtot + 1}, 1, 596}, {{1, 2, 3}, 3, 887}, {{1}, 1, 887}, {{1, 2, 3, 4}, 12, 887}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    log.clear();
    const int n = static_cast<int>(c.atoms.size());
    int ierr = 0;
    EXPECT_EQ(trv_feature_eval(mdl.get(), c.atoms.data(), n, c.type, &ierr), 0.0f);
    EXPECT_EQ(ierr, 1);
    // Eight slots of 9, more than any list here has atoms, so a write anywhere would show.
    std::vector<float> dx(8, 9.0f), dy(8, 9.0f), dz(8, 9.0f);
    trv_feature_deriv(mdl.get(), c.atoms.data(), n, c.type, 1.0f, dx.data(), dy.data(), dz.data(), &ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(dx, std::vector<float>(8, 9.0f));
    // Two messages: one from the eval call and one from the deriv call.
    EXPECT_EQ(log.count_message(c.message), 2);
  }
  // A pseudo atom is an atom of the model.
  const int pseudo = mdl->cd.natm + trv::test::add_pseudo_atom(*mdl, {1, 2});
  const std::vector<int> atoms = {pseudo, 1};
  int ierr = 1;
  trv_feature_eval(mdl.get(), atoms.data(), 2, 1, &ierr);
  EXPECT_EQ(ierr, 0);
}

// ---- MDT records ----------------------------------------------------------------

class MdtFamily : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv::test::read_dihedral_libraries(*libs);
    // Both records are filled with 0xa5 bytes first, so fields the init calls leave alone keep
    // that pattern, which InitDeallocAndInitAgain checks.
    std::memset(&mdt, 0xa5, sizeof mdt);
    std::memset(&lib, 0xa5, sizeof lib);
    trv_mdt_init(c_of(mdt));
    trv_mdt_library_init(c_of(lib));
    trv_error_clear();
  }
  void TearDown() override
  {
    trv_mdt_dealloc(c_of(mdt));
    trv_mdt_library_dealloc(c_of(lib));
  }
  static std::string shipped(const std::string& name) { return (trv::test::trvlib_dir() / "mdt" / name).string(); }
  // The built-in features, the bins of the chi1 bin file and the table.
  void read_chi1()
  {
    // The built-in features are registered before the bin file and the table are read. flag_of
    // gives 0 when neither read failed; otherwise the current error's message is printed.
    trv::register_mdt_features_(lib);
    ASSERT_EQ(trv::flag_of([&] {
                trv::mdt_routines::rdbin(shipped("chi1_dihedral.bin"), lib, *libs);
                trv::mdt_routines::rdmdt(shipped("chi1_dihedral.mdt"), mdt, lib);
              }),
              0)
        << trv::test::current_error().message;
  }

  trv::test::Libraries libs;
  trv::trv_mdt mdt;
  trv::mdt_library lib;
  trv::test::LogCapture log;
};

TEST_F(MdtFamily, InitDeallocAndInitAgain)
{
  // Four 0xa5 bytes read as one 32-bit integer, the value of a field that init does not touch.
  constexpr std::int32_t pattern = static_cast<std::int32_t>(0xa5a5a5a5u);
  EXPECT_EQ(mdt.nelems, 0);
  EXPECT_EQ(mdt.maxelems, 0);
  EXPECT_EQ(mdt.nfeat, 0);
  EXPECT_EQ(mdt.maxfeat, 0);
  EXPECT_EQ(mdt.features, nullptr);
  EXPECT_EQ(mdt.bindata, nullptr);
  EXPECT_EQ(mdt.storage, 1);
  EXPECT_EQ(mdt.nprot, 0);
  for (const std::int32_t flag : mdt.readin) EXPECT_EQ(flag, 0);
  EXPECT_EQ(mdt.nbinlast, pattern);
  EXPECT_EQ(mdt.nfeatind, pattern);
  EXPECT_EQ(lib.nfeatlib, 0);
  EXPECT_EQ(lib.libfeatures, nullptr);

  // Two rounds: after dealloc the pointers are null, and init after dealloc gives records that can
  // read the table again.
  for (int round = 0; round < 2; ++round) {
    read_chi1();
    EXPECT_GT(mdt.nelems, 0);
    trv_mdt_dealloc(c_of(mdt));
    trv_mdt_library_dealloc(c_of(lib));
    EXPECT_EQ(mdt.features, nullptr);
    EXPECT_EQ(mdt.bindata, nullptr);
    EXPECT_EQ(lib.libfeatures, nullptr);
    trv_mdt_init(c_of(mdt));
    trv_mdt_library_init(c_of(lib));
  }
}

TEST_F(MdtFamily, SetupCheckOfTheChi1Table)
{
  read_chi1();
  int ierr = 7;
  trv_mdt_setup_check(c_of(mdt), c_of(lib), &ierr);
  ASSERT_EQ(ierr, 0) << trv::test::current_error().message;
  ASSERT_EQ(mdt.nfeat, 5);
  const std::array<int, 5> features = {1, 2, 14, 18, 19};
  int stride = 1;
  // Strides run from the last axis, which has stride 1, towards the first. Each axis's stride is
  // the product of the bin counts of all later axes, so axis 4's stride equals axis 5's bin count.
  for (int k = 5; k >= 1; --k) {
    const trv::mdt_feature& axis = mdt.features[k - 1];
    EXPECT_EQ(axis.ifeat, features[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(axis.stride, stride);
    stride *= axis.nbins;
  }
  // Setup check turns on readin items 1, 4 and 13 only, and sets nprot to 2.
  for (int item = 1; item <= 14; ++item)
    EXPECT_EQ(mdt.readin[item - 1], item == 1 || item == 4 || item == 13 ? 1 : 0) << item;
  EXPECT_EQ(mdt.nprot, 2);
}

TEST_F(MdtFamily, SetupCheckFailures)
{
  // An axis ending beyond the library's bins.
  read_chi1();
  // features[3] is axis 4, feature 18, whose library entry is libfeatures[17]. Its end is put one
  // past that feature's bins.
  mdt.features[3].iend = lib.libfeatures[17].nbins + 1;
  // A value the check would change, to show that on failure nprot keeps it and readin stays all
  // zero.
  mdt.nprot = 3;
  int ierr = 0;
  trv_mdt_setup_check(c_of(mdt), c_of(lib), &ierr);
  EXPECT_EQ(ierr, 1);
  GError* err = trv_error_get();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, TRV_TARVESSE_ERROR);
  EXPECT_NE(std::string(err->message).find("Bin start"), std::string::npos);
  g_error_free(err);
  for (const std::int32_t flag : mdt.readin) EXPECT_EQ(flag, 0);
  EXPECT_EQ(mdt.nprot, 3);

  // A table without axes.
  trv_mdt_dealloc(c_of(mdt));
  trv_mdt_init(c_of(mdt));
  trv_error_clear();
  trv_mdt_setup_check(c_of(mdt), c_of(lib), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(trv::test::current_error().message.find("MDT contains no features"), std::string::npos);
}

// The template data of the hairpin alignment (two templates, a target).
class MdtTemplateData : public MdtFamily {
protected:
  void SetUp() override
  {
    MdtFamily::SetUp();
    // Reads the hairpin alignment and its structures into aln before each test.
    hairpin.read(*aln, *libs);
  }
  trv::test::Alignment aln;
  trv::test::HairpinAlignment hairpin;
};

TEST_F(MdtTemplateData, GetdataPassesEveryArgument)
{
  // Only items 1 and 4 are asked for.
  mdt.readin[0] = mdt.readin[3] = 1;
  int count = -1, ierr = 0;
  // The two calls differ in the distance and in the flag after it. At 6.0 and 1 the call is
  // refused with message 294; at 4.5 and 0 it loads the data.
  trv_mdt_getdata(c_of(mdt), &count, aln.get(), 6.0f, 1, 1, 1, &hairpin.io, libs.get(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(294), 1);

  trv_error_clear();
  trv_mdt_getdata(c_of(mdt), &count, aln.get(), 4.5f, 0, 1, 1, &hairpin.io, libs.get(), &ierr);
  ASSERT_EQ(ierr, 0) << trv::test::current_error().message;
  // count is 2, one per template.
  EXPECT_EQ(count, 2);

  // The same loader called directly at the same contact distance.
  trv::test::Alignment other;
  hairpin.read(*other, *libs);
  // Flags 0 and 3 are readin items 1 and 4; false, 1 and 1 match the 0, 1 and 1 given to the C
  // call.
  std::array<trv::logical, 14> flags{};
  flags[0] = flags[3] = true;
  EXPECT_EQ(trv::getdata_routines::getdata(flags, other->nseq, *other, 4.5f, false, 1, 1, hairpin.io, *libs), 2);
  // The neighbour lists of both templates must match residue by residue, showing that the C call
  // passed the same distance.
  for (int e = 1; e <= 2; ++e)
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(aln->struc(e).neigh(r), other->struc(e).neigh(r)) << e << " " << r;
}

TEST_F(MdtTemplateData, AccessibilityColumnReachesTheLoader)
{
  // Atom radii for the accessibility item.
  trv::rdlib_routines::rdvdw((trv::test::trvlib_dir() / "radii.lib").string(), *libs);
  // Items 1 and 3 are asked for, with column 2 as the last argument of the C call.
  mdt.readin[0] = mdt.readin[2] = 1;
  int count = -1, ierr = 0;
  trv_mdt_getdata(c_of(mdt), &count, aln.get(), 6.0f, 0, 1, 2, &hairpin.io, libs.get(), &ierr);
  ASSERT_EQ(ierr, 0) << trv::test::current_error().message;
  EXPECT_EQ(count, 2);
  // Only the flagged items: no neighbour lists.
  EXPECT_FALSE(aln->struc(1).neigh.allocated() && aln->struc(1).neigh(1) != 0);

  std::array<trv::logical, 14> flags{};
  flags[0] = flags[2] = true;
  // Only column 2 reproduces the C call's accessibilities, so that argument reaches the loader.
  for (const int column : {2, 1}) {
    trv::test::Alignment other;
    hairpin.read(*other, *libs);
    ASSERT_EQ(trv::getdata_routines::getdata(flags, other->nseq, *other, 6.0f, false, 1, column, hairpin.io, *libs),
              2);
    bool same = true;
    for (int r = 1; r <= 20; ++r) same = same && aln->struc(1).acc(r) == other->struc(1).acc(r);
    EXPECT_EQ(same, column == 2) << column;
  }
}

TEST_F(MdtTemplateData, PrecalcCoversEveryEntry)
{
  // Precalc needs the axes checked and the data loaded, in that order.
  read_chi1();
  int ierr = 0, count = 0;
  trv_mdt_setup_check(c_of(mdt), c_of(lib), &ierr);
  ASSERT_EQ(ierr, 0);
  trv_mdt_getdata(c_of(mdt), &count, aln.get(), 6.0f, 0, 1, 1, &hairpin.io, libs.get(), &ierr);
  ASSERT_EQ(ierr, 0);
  // The target (entry 3) has no structure: skipped without an error.
  trv_mdt_precalc(c_of(mdt), aln.get(), c_of(lib), libs.get(), &ierr);
  EXPECT_EQ(ierr, 0) << trv::test::current_error().message;
  // Entry 2 gets a value from 1 to 4 at idihc(1, 5).
  EXPECT_GE(aln->struc(2).idihc(1, 5), 1);
  EXPECT_LE(aln->struc(2).idihc(1, 5), 4);

  // The last entry is covered when it has a structure.
  aln->nseq = 2;
  aln->struc(2).idihc(1, 5) = 0;
  trv_mdt_precalc(c_of(mdt), aln.get(), c_of(lib), libs.get(), &ierr);
  // Restored to three entries right after the call, before any check can stop the test.
  aln->nseq = 3;
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(aln->struc(2).idihc(1, 5), aln->struc(1).idihc(1, 5));

  // An axis whose feature lies beyond the library.
  mdt.features[3].ifeat = lib.nfeatlib + 1;
  log.clear();
  trv_mdt_precalc(c_of(mdt), aln.get(), c_of(lib), libs.get(), &ierr);
  EXPECT_EQ(ierr, 1);
  // Message 247 is logged once.
  EXPECT_EQ(log.count_message(247), 1);
}

}  // namespace
