// The C layer of the MDT code: library growth and registration, bins,
// storage types, the check and strides, bins of values, data flags and
// protein counts, and the extraction of density rows.
#include "features/mdt_c.hpp"

#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace trv;
using trv::test::current_error;
using trv::test::LogCapture;

namespace {

// A feature library and an MDT released at the end of the test.
class MdtC : public ::testing::Test {
protected:
  // Each test starts from an empty library, an empty MDT and a cleared error state, so any error
  // checked later comes from that test alone.
  MdtC()
  {
    mdt_libfeatures_init_(lib);
    trv_mdt_init_c_(mdt);
    trv_error_clear();
  }
  ~MdtC() override
  {
    mdt_libfeatures_free_(lib);
    trv_mdt_free_c_(mdt);
  }
  // Features are numbered from 1, so feature f sits at index f - 1.
  const libfeature& feature(int f) const { return lib.libfeatures[f - 1]; }
  // A registered feature of n bins [i - 1, i).
  void feature_with_bins(int f, int n)
  {
    // The arguments after the name give idatfeat 9, iprot 1, iattr 1 and lattr 0. The data item
    // list then begins with 0, so the feature gets no data items.
    trv_mdt_libfeature_register(lib, f, "TEST", 9, 1, 1, 0, 0);
    ASSERT_TRUE(mdt_libfeature_nbins_set_(lib, f, n));
    for (int i = 1; i <= n; ++i) mdt_range_set_(lib, f, i, static_cast<float>(i - 1), static_cast<float>(i));
  }
  // MDT axes over library features, each with its range given or 0, 0.
  void axes(const std::vector<std::array<int, 3>>& list)
  {
    // Passing a range of 0, 0 leaves the axis for ichkmdt_ to complete. In
    // CheckCompletesRangesAndComputesStrides, such an axis becomes 1 to the feature's bin count.
    trv_mdt_nfeat_set_(mdt, static_cast<int>(list.size()));
    for (int k = 1; k <= static_cast<int>(list.size()); ++k) {
      mdt_feature_ifeat_set_(mdt, k, list[k - 1][0]);
      mdt_feature_range_set_(mdt, k, list[k - 1][1], list[k - 1][2]);
    }
  }
  // Matches only when the error code is equal and the text appears anywhere in the message.
  static bool error_is(int code, const std::string& text)
  {
    const auto e = current_error();
    return e.code == code && e.message.find(text) != std::string::npos;
  }

  mdt_library lib;
  trv_mdt mdt;
  LogCapture log;
};

// ---- Library ----------------------------------------------------------------

TEST_F(MdtC, LibraryGrowsByThirtyOrByHalfAndNeverFalls)
{
  // Starting from empty, a request for 5 gives a capacity of 5 + 30 = 35.
  mdt_libfeatures_extend(lib, 5);
  EXPECT_EQ(lib.nfeatlib, 5);
  EXPECT_EQ(lib.maxfeatlib, 35);  // n + 30
  mdt_libfeatures_extend(lib, 40);
  EXPECT_EQ(lib.maxfeatlib, 70);  // 40 + 30 > 35 * 3 / 2
  mdt_libfeatures_extend(lib, 71);
  EXPECT_EQ(lib.maxfeatlib, 105);  // 70 * 3 / 2 > 71 + 30
  // A request below the current count leaves both count and capacity as they are.
  mdt_libfeatures_extend(lib, 10);
  EXPECT_EQ(lib.nfeatlib, 71);
  for (int f = 1; f <= 71; ++f) {
    // Every slot created by growth starts with no name, no bins, no data items and no symbol type.
    EXPECT_EQ(feature(f).name, nullptr);
    EXPECT_EQ(feature(f).nbins + feature(f).ndatfil + feature(f).itsymb, 0);
  }
}

TEST_F(MdtC, RegistrationKeepsItemsUpToTheFirstNonPositiveAndASecondOneKeepsTheBins)
{
  // Registering feature 67 into an empty library grows it to 67 and leaves features 1 to 66
  // unnamed.
  trv_mdt_libfeature_register(lib, 67, "ONLY", 9, 2, 1, 0, 0);
  EXPECT_EQ(lib.nfeatlib, 67);
  for (int f = 1; f <= 66; ++f) EXPECT_EQ(feature(f).name, nullptr);

  // The items after lattr are 1, 13, -2 and 7. The list stops at -2, so 7 is dropped and two items
  // remain.
  trv_mdt_libfeature_register(lib, 5, "FIRST", 18, 1, 1, 0, 1, 13, -2, 7);
  EXPECT_EQ(feature(5).ndatfil, 2);
  EXPECT_EQ(feature(5).idatfil[1], 13);
  int ierr = -1;
  mdt_libfeature_itsymb_set_(lib, 5, 3, ierr);
  ASSERT_EQ(ierr, 0);
  ASSERT_TRUE(mdt_libfeature_nbins_set_(lib, 5, 2));
  // An integer symbol is stored as its decimal text, checked as "-12" below.
  mdt_symb_set_int_(lib, 5, 1, -12);

  // Re-registration replaces the name, ids and items. It keeps the symbol type and bins set
  // earlier. The lattr argument of 7 reads back as 1.
  trv_mdt_libfeature_register(lib, 5, "SECOND", 19, 2, 4, 7, 4);
  EXPECT_STREQ(feature(5).name, "SECOND");
  EXPECT_EQ(feature(5).idatfeat, 19);
  EXPECT_EQ(feature(5).iprot, 2);
  EXPECT_EQ(feature(5).iattr, 4);
  EXPECT_EQ(feature(5).lattr, 1);
  ASSERT_EQ(feature(5).ndatfil, 1);
  EXPECT_EQ(feature(5).idatfil[0], 4);
  EXPECT_EQ(feature(5).itsymb, 3);
  ASSERT_EQ(feature(5).nbins, 2);
  EXPECT_STREQ(feature(5).bins[0].symb, "-12");

  // The item list begins with 0, so the trailing 1 is never read and the item array stays null.
  trv_mdt_libfeature_register(lib, 6, "NONE", 9, 1, 1, 0, 0, 1);
  EXPECT_EQ(feature(6).ndatfil, 0);
  EXPECT_EQ(feature(6).idatfil, nullptr);

  const int items[] = {8};
  // Overwrites the first stored item with 8.
  mdt_libfeature_idatfil_set_(lib, 5, items);
  EXPECT_EQ(feature(5).idatfil[0], 8);
  mdt_libfeature_name_set_(lib, 5, "THIRD");
  EXPECT_STREQ(feature(5).name, "THIRD");
  EXPECT_EQ(mdt_libfeature_idatfeat_get_(lib, 5), 19);
}

TEST_F(MdtC, BuiltInFeaturesLeaveGapsThatCannotTakeBins)
{
  register_mdt_features_(lib);
  EXPECT_EQ(lib.nfeatlib, 67);
  EXPECT_STREQ(feature(2).name, "RESIUDE TYPE OF B (2)");
  EXPECT_STREQ(feature(43).name, "MAINCHAIN CONFORMATION (RAMACHANDRAN) IN A (43)");
  EXPECT_EQ(feature(27).idatfeat, 21);
  EXPECT_EQ(feature(14).iprot, 3);
  EXPECT_EQ(feature(1).ndatfil, 0);
  ASSERT_EQ(feature(14).ndatfil, 2);
  EXPECT_EQ(feature(14).idatfil[1], 4);
  ASSERT_EQ(feature(63).ndatfil, 2);
  EXPECT_EQ(feature(63).idatfil[1], 13);
  // Named built-in features have iattr 1 and unnamed gaps have 0. No built-in feature sets lattr.
  for (int f = 1; f <= 67; ++f) {
    EXPECT_EQ(feature(f).iattr, feature(f).name ? 1 : 0);
    EXPECT_EQ(feature(f).lattr, 0);
  }
  for (int f = 3; f <= 13; ++f) EXPECT_EQ(feature(f).name, nullptr) << f;

  // Feature 7 is a gap, 68 lies past the last feature and 0 lies below the first. Each one fails
  // with ierr 1 and error code 6.
  for (const int f : {7, 68, 0}) {
    trv_error_clear();
    int ierr = 0;
    mdt_libfeature_itsymb_set_(lib, f, 1, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(error_is(6, "Cannot set bins for non-existent MDT feature type " + std::to_string(f)));
  }
}

TEST_F(MdtC, BinResizingKeepsTheFirstBinsAndClearsTheAddedOnes)
{
  feature_with_bins(3, 2);
  // Trailing spaces are trimmed and leading ones kept: "ALA   " becomes "ALA" and "  y " becomes "
  // y".
  mdt_symb_set_str_(lib, 3, 1, "ALA   ");
  mdt_symb_set_str_(lib, 3, 2, "  x");
  mdt_symb_set_str_(lib, 3, 2, "  y ");  // replaces the previous symbol
  // Growing from 2 to 4 bins keeps bins 1 and 2 with their bounds. Bins 3 and 4 get a null symbol
  // and zero bounds.
  ASSERT_TRUE(mdt_libfeature_nbins_set_(lib, 3, 4));
  EXPECT_EQ(mdt_libfeature_nbins_get_(lib, 3), 4);
  EXPECT_STREQ(feature(3).bins[0].symb, "ALA");
  EXPECT_STREQ(feature(3).bins[1].symb, "  y");
  EXPECT_FLOAT_EQ(feature(3).bins[1].upper, 2.0f);
  EXPECT_EQ(feature(3).bins[3].symb, nullptr);
  EXPECT_EQ(feature(3).bins[3].upper, 0.0f);
  ASSERT_TRUE(mdt_libfeature_nbins_set_(lib, 3, 1));  // releases the second symbol
  EXPECT_STREQ(feature(3).bins[0].symb, "ALA");
  // Zero bins frees the array. A negative count is refused and leaves the count at 0.
  ASSERT_TRUE(mdt_libfeature_nbins_set_(lib, 3, 0));
  EXPECT_EQ(feature(3).bins, nullptr);
  EXPECT_FALSE(mdt_libfeature_nbins_set_(lib, 3, -1));
  EXPECT_EQ(feature(3).nbins, 0);
}

// ---- Storage ------------------------------------------------------------------

TEST_F(MdtC, StorageTypesRoundTruncateAndKeepLowBits)
{
  // One case holds the storage type, the value written, the value read back and the element width
  // in bytes.
  struct Case {
    int storage;
    double in, out;
    int width;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Types 3 to 8 truncate toward zero and then keep the low bits: -1.5 becomes -1, which is 255 in
  // one unsigned byte. 70000 - 65536 = 4464 in two bytes, and 200 - 256 = -56 in one signed byte.
  // NaN stores 0. The largest 64-bit value keeps 32 one bits, 4294967295. Types 0 and 9 have width
  // 0 and read back 0.
  const Case cases[] = {
      {1, 3.7, static_cast<double>(3.7f), 4}, {2, 3.7, 3.7, 8},       {3, 3.7, 3.0, 4},
      {4, 3.7, 3.0, 4},                        {5, 3.7, 3.0, 2},       {6, 3.7, 3.0, 2},
      {7, 3.7, 3.0, 1},                        {8, 3.7, 3.0, 1},       {3, -3.7, -3.0, 4},
      {8, -1.5, 255.0, 1},                     {5, 70000.0, 4464.0, 2}, {6, -1.0, 65535.0, 2},
      {7, 200.0, -56.0, 1},                    {4, -1.0, 4294967295.0, 4},
      {3, nan, 0.0, 4},                        {4, 1e300, 4294967295.0, 4},  // clamped to 64 bits first
      {1, 1e300, std::numeric_limits<double>::infinity(), 4},
      {9, 3.7, 0.0, 0},                        {0, 3.7, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.storage << " value " << c.in);
    // A fresh MDT per case lets the new storage type apply to a newly sized element array.
    trv_mdt_free_c_(mdt);
    trv_mdt_init_c_(mdt);
    mdt.storage = c.storage;
    EXPECT_EQ(trv_mdt_bin_get_size(mdt), c.width);
    trv_mdt_nelems_set(mdt, 3);
    // The underscore form takes a 1-based element number, so element 2 here is index 1 for
    // trv_mdt_bin_get.
    trv_mdt_bin_set_(mdt, 2, c.in);
    EXPECT_EQ(trv_mdt_bin_get(mdt, 1), c.out);
    // The untouched first element reads 0, showing that new elements start cleared.
    if (c.width > 0) EXPECT_EQ(trv_mdt_bin_get(mdt, 0), 0.0);
  }
}

TEST_F(MdtC, ElementAndAxisArraysGrowKeepingWhatTheyHold)
{
  // A first sizing gives a capacity of exactly 4.
  trv_mdt_nelems_set_(mdt, 4);
  EXPECT_EQ(mdt.maxelems, 4);
  trv_mdt_bin_set(mdt, 3, 7.0);
  trv_mdt_nelems_set(mdt, 5);
  EXPECT_EQ(mdt.maxelems, 6);  // 4 * 3 / 2
  EXPECT_EQ(trv_mdt_bin_get(mdt, 3), 7.0);
  EXPECT_EQ(trv_mdt_bin_get(mdt, 5), 0.0);
  // Shrinking lowers the count but keeps the capacity of 6.
  trv_mdt_nelems_set(mdt, 2);
  EXPECT_EQ(mdt.nelems, 2);
  EXPECT_EQ(mdt.maxelems, 6);
  EXPECT_FALSE(trv_mdt_nelems_try_set(mdt, -1));
  EXPECT_EQ(mdt.nelems, 2);

  trv_mdt_nfeat_set(mdt, 1);
  EXPECT_EQ(mdt.maxfeat, 6);
  mdt_feature_range_set_(mdt, 1, 2, 9);
  // Growing axes from a capacity of 6 to 7 raises it to 6 * 3 / 2 = 9. Axis 1 keeps its range and
  // the new axis 7 is all zero.
  trv_mdt_nfeat_set(mdt, 7);
  EXPECT_EQ(mdt.maxfeat, 9);
  int istart = 0, iend = 0;
  mdt_feature_range_get_(mdt, 1, istart, iend);
  EXPECT_EQ(istart, 2);
  EXPECT_EQ(iend, 9);
  mdt_feature_range_get_(mdt, 7, istart, iend);
  EXPECT_EQ(istart + iend + mdt_feature_nbins_get_(mdt, 7) + mdt_feature_ifeat_get_(mdt, 7), 0);
}

// ---- Check and indices ----------------------------------------------------------

TEST_F(MdtC, CheckCompletesRangesAndComputesStrides)
{
  feature_with_bins(1, 22);
  feature_with_bins(2, 4);
  feature_with_bins(3, 5);
  // Axis 2 uses bins 2 to 4 of its feature, giving 3 bins. Axis 3's start of 0 becomes 1.
  axes({{1, 0, 0}, {2, 2, 4}, {3, 0, 5}});
  int ierr = -1;
  ichkmdt_(lib, mdt, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(mdt.features[0].iend, 22);
  EXPECT_EQ(mdt.features[0].istart, 1);
  EXPECT_EQ(mdt.features[1].nbins, 3);
  // The last axis has stride 1. Axis 2's stride is axis 3's 5 bins, and axis 1's is 3 * 5 = 15.
  // The table size is 22 * 15 = 330.
  EXPECT_EQ(mdt.features[0].stride, 15);
  EXPECT_EQ(mdt.features[1].stride, 5);
  EXPECT_EQ(mdt.features[2].stride, 1);
  EXPECT_EQ(pindmdt(mdt), 330);
  const int bins[] = {22, 4, 5};
  // Indices count from each axis's start: (22-1)*15 + (4-2)*5 + (5-1) = 329.
  EXPECT_EQ(indmdt(bins, mdt.features, 3), 329);
  const int first[] = {1, 2, 1};
  EXPECT_EQ(indmdt(first, mdt.features, 3), 0);
}

TEST_F(MdtC, CheckFailuresGiveTheirTexts)
{
  int ierr = 0;
  // An MDT with no axes fails with code 13.
  ichkmdt_(lib, mdt, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(error_is(13, "MDT contains no features - perhaps you tried to read in a file\n"
                           "which was not in MDT format?"));

  feature_with_bins(1, 22);
  feature_with_bins(2, 4);
  struct Case {
    std::vector<std::array<int, 3>> axes;
    std::string text;
  };
  const Case cases[] = {
      {{{1, 0, 0}, {2, 3, 2}},
       "End of bin (2) is less than start (3)\nfor feature number 1 (2).\nCheck the MDT file and your bin file."},
      {{{1, 0, 0}, {2, 2, 5}},
       "Bin start (2) and/or end (5) are\ngreater than the bin size (4).\nCheck the MDT file and your bin file."},
  };
  for (const Case& c : cases) {
    trv_error_clear();
    axes(c.axes);
    ichkmdt_(lib, mdt, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(error_is(13, c.text)) << current_error().message;
  }

  // A complete table that no 32-bit count can hold.
  feature_with_bins(3, 50000);
  trv_error_clear();
  // 50000^3 is 1.25e14 elements, far above any 32-bit count.
  axes({{3, 0, 0}, {3, 0, 0}, {3, 0, 0}});
  ichkmdt_(lib, mdt, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(error_is(13, "cannot be held"));
}

TEST_F(MdtC, ValuesFallInTheBinWhoseUpperBoundIsAbove)
{
  feature_with_bins(1, 5);  // [0, 1) ... [4, 5); n = 4 leaves the last bin out
  struct Case {
    float x;
    int bin;
  };
  const Case cases[] = {{0.0f, 1}, {0.99f, 1}, {1.0f, 2}, {3.5f, 4}, {4.0f, 5}, {-0.1f, 5},
                        {std::numeric_limits<float>::quiet_NaN(), 5}};
  // With n = 4, values at or above bin 4's upper bound of 4.0 go to bin n + 1 = 5. So do values
  // below bin 1's lower bound of 0 and NaN.
  for (const Case& c : cases) EXPECT_EQ(iclsbin_(c.x, lib, 1, 4), c.bin) << c.x;
  // The undefined-value message is expected in the log.
  EXPECT_TRUE(log.contains("Undefined value; X,x1,x2,n,bin: 4.000000 0.000000 1.000000 5")) << log.text();
}

TEST_F(MdtC, ProteinCountFollowsTheSlotsOfTheAxes)
{
  struct Case {
    std::vector<int> slots;
    int nprot;
  };
  const Case cases[] = {{{1, 2}, 2}, {{1, 2, 4}, 3}, {{3}, 2}, {{1}, 1}, {{4}, 1}, {{3, 5}, 3},
                        {{2, 5}, 3}, {{1, 4}, 2},    {{5}, 2}, {{6, 1}, 1}};
  for (const Case& c : cases) {
    std::vector<std::array<int, 3>> list;
    for (std::size_t k = 0; k < c.slots.size(); ++k) {
      const int f = static_cast<int>(k) + 1;
      // Feature f gets iprot equal to its slot and reads data item f alone, since the 0 ends its
      // list.
      trv_mdt_libfeature_register(lib, f, "SLOT", 9, c.slots[k], 1, 0, f, 0);
      list.push_back({f, 0, 0});
    }
    axes(list);
    std::int32_t flags[14], nprot = 0;
    // Filling with 7 shows that irddata_ writes every one of the 14 flags: 1 for items the axes
    // read, 0 for the rest.
    std::fill(std::begin(flags), std::end(flags), 7);
    irddata_(flags, mdt.nfeat, mdt, nprot, lib, 14);
    // The case table fixes the protein count each slot combination needs.
    EXPECT_EQ(nprot, c.nprot);
    for (int item = 1; item <= 14; ++item)
      EXPECT_EQ(flags[item - 1], item <= static_cast<int>(c.slots.size()) ? 1 : 0) << item;
  }
}

TEST_F(MdtC, WeightRowsStopAtTheEndOfTheTable)
{
  feature_with_bins(1, 3);
  feature_with_bins(2, 4);
  // A 3 by 4 table has 12 elements with strides 4 and 1.
  axes({{1, 0, 0}, {2, 0, 0}});
  int ierr = 0;
  ichkmdt_(lib, mdt, ierr);
  ASSERT_EQ(ierr, 0);
  trv_mdt_nelems_set(mdt, 10);  // two elements short of a complete table
  for (int e = 1; e <= 10; ++e) trv_mdt_bin_set_(mdt, e, 0.5 * e);

  // nbinlast 3 differs from the last axis's 4 bins. The call fails with code 13 but still reports
  // a count of 4.
  mdt.nbinlast = 3;
  std::vector<float> weights(4, -1.0f);
  std::vector<int> bins = {2, 0};
  int count = 0;
  pdf_weights_from_mdt_(mdt, weights, bins, count, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(error_is(13, "nbinx <> ix1: 3 4"));

  mdt.nbinlast = 4;
  // Row 2 starts at element (2-1)*4 + 1 = 5, so the weights are 0.5 * 5 to 0.5 * 8. bins[1] is
  // left at the last bin, 4.
  pdf_weights_from_mdt_(mdt, weights, bins, count, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(weights, (std::vector<float>{2.5f, 3.0f, 3.5f, 4.0f}));
  EXPECT_EQ(bins[1], 4);

  bins = {3, 0};
  weights.assign(4, -1.0f);
  // Row 3 covers elements 9 to 12, but only 10 exist. Elements 9 and 10 are copied, then the index
  // check fails with code 6, leaving the last two weights untouched.
  pdf_weights_from_mdt_(mdt, weights, bins, count, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(error_is(6, "MDT index is out of range: 10 10"));
  EXPECT_EQ(weights, (std::vector<float>{4.5f, 5.0f, -1.0f, -1.0f}));
}

}  // namespace
