// SOAP libraries (synthetic files of tools/make_soap_fixtures): sharing
// between terms, refused files (each a message, status 1 and no library
// left in the table), the filter settings, atom classes with wildcards and
// the first-match rule, the warning about unclassified atoms and the
// per-model class cache; and the accessibility term on them.
#include "energy/e_soap_pair_module.hpp"
#include "energy/soap_access_module.hpp"
#include "energy/soap_library.hpp"

#include "objects/memory_energy_data.hpp"
#include "residues/atom_residue_routines.hpp"
#include "support/energy_term_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace sl = trv::soap_library;

std::string fixture(const std::string& name) { return trv::test::soap_fixture(name); }

// The message of the error record ("" when none); clears it.
std::string take_error()
{
  // trv_error_get hands back the pending error record or null; the caller owns it and frees it
  // here. Clearing afterwards means the next refusal case, or the next test, starts from an empty
  // record, so its error check cannot pass on a message left over from an earlier case.
  GError* err = trv_error_get();
  std::string text = err != nullptr ? err->message : "";
  if (err != nullptr) g_error_free(err);
  trv_error_clear();
  return text;
}

class Soap : public ::testing::Test {
protected:
  // Messages are loaded before every test because several cases below match on the text of the
  // refusal messages.
  void SetUp() override { trv::test::load_messages(); }
  // Terms are freed before the libraries are released: each term holds one reference on its
  // library (see refcount below). Releasing every cached library also matters because
  // RefusedLibrariesLeaveNothingBehind expects all three library tables to be empty at its start.
  void TearDown() override
  {
    trv::user_terms_free_(ed.user_terms);
    sl::release_all_libraries();
  }
  // Residue type index for a residue name, looked up in the topology libraries; used both to build
  // models and as the residue argument of iatmcls.
  int type(const char* name) { return trv::atom_residue_routines::icrm2int(name, *libs); }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
  trv::energy_data ed;
};

TEST_F(Soap, TermsOfOneKindShareALibraryReadOnce)
{
  int status = -1;
  // A status of 0 means the library was read and the term linked; the second call with the same
  // file must reuse the cached library rather than read it again.
  auto* t1 = trv::e_soap_pair_module::trv_soap_pair_create(ed.user_terms, 0, 1, fixture("pair.h5"), status);
  ASSERT_EQ(status, 0);
  auto* t2 = trv::e_soap_pair_module::trv_soap_pair_create(ed.user_terms, 1, 1, fixture("pair.h5"), status);
  ASSERT_EQ(status, 0);
  using pair_data = sl::soap_term_data<sl::soap_pair_library>;
  // A pair term's data is a soap_term_data whose library member points at the cached table entry,
  // so equal pointers below prove sharing.
  const sl::soap_pair_library* lib = static_cast<pair_data*>(t1->data)->library;
  EXPECT_EQ(static_cast<pair_data*>(t2->data)->library, lib);
  // One reference per live term; library_count_pair counts distinct cached files, so two terms
  // still give 1.
  EXPECT_EQ(lib->refcount, 2);
  EXPECT_EQ(sl::library_count_pair(), 1);
  EXPECT_FLOAT_EQ(t1->cutoff, 7.0f);  // 2.0 + 10 x 0.5
  EXPECT_EQ(lib->block_length, 26);
  EXPECT_EQ(lib->classes.count(), 2);
  EXPECT_EQ(lib->filter.disulfide, 0);  // bond filter off: the flag is not used
  EXPECT_EQ(lib->filter.same_chain_only + lib->filter.other_chain_only, 0);
  // Deleting one term drops one reference; the library stays cached with refcount 1 because the
  // second term still uses it.
  trv::energy_term_del(ed.user_terms, 0);
  EXPECT_EQ(lib->refcount, 1);

  // The same file for the accessibility kind is a library of its own,
  // read again (and refused: a pair file has three features).
  bool found = true;
  // Libraries are cached per kind, so the pair entry does not satisfy the access lookup; the
  // refusal leaves the access table empty and the pair table untouched.
  EXPECT_EQ(sl::get_access_library(fixture("pair.h5"), found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(sl::library_count_pair(), 1);
  EXPECT_EQ(sl::library_count_access(), 0);
  // Discards the refusal message so it does not carry into TearDown or later tests.
  take_error();
}

TEST_F(Soap, RefusedLibrariesLeaveNothingBehind)
{
  // An empty text still passes the find check below, since std::string::find("") returns 0; those
  // cases only prove that some error was recorded.
  struct Case {
    std::string file, kind, text;
  };
  const std::vector<Case> cases{
      {"bad.pair.short_type_names.h5", "pair", "Number of atom types (5) does not match sum of ntypes (6)"},
      {"bad.pair.features4.h5", "pair", "dimensions of dataset /features are incorrect"},
      {"bad.pair.bond_span3.h5", "pair", "Attribute bond_span_range should be of size 2 (it is 3)"},
      {"bad.pair.rank2.h5", "pair", "Potential should be 3-dimensional (it is 2-dimensional)"},
      {"bad.pair.mismatch.h5", "pair", "Mismatch between potential dimensions (3,2) and number of atom classes (2)"},
      {"bad.pair.zero_bins.h5", "pair", "/mdt"},
      {"bad.pair.huge_bins.h5", "pair", "(2,2,2147483648)"},
      {"bad.pair.int_class_names.h5", "pair", ""},
      {"missing.h5", "pair", ""},
      {"bad.od.rank5.h5", "od", "Potential should be 6-dimensional (it is 5-dimensional)"},
      {"bad.od.mismatch.h5", "od", "Mismatch between potential dimensions (2,3) and number of tuple classes (2)"},
      {"bad.od.huge.h5", "od", "(65536,65536,2,2,2,2)"},
      {"bad.access.rank3.h5", "access", "Potential should be 2-dimensional (it is 3-dimensional)"},
      {"bad.access.mismatch.h5", "access", "Mismatch between potential dimensions (3) and number of atom classes (2)"},
      {"bad.pair.zero_width.h5", "pair", "Bins of /library/feature3 in"},
      {"bad.od.nan_width.h5", "od", "Bins of /library/feature1 in"},
      {"bad.access.infinite_first.h5", "access", "Bins of /library/feature2 in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    bool found = true;
    // The three getters return different library types, so each result is cast to const void* to
    // compare all of them against nullptr in one place.
    const void* lib = c.kind == "pair"  ? static_cast<const void*>(sl::get_pair_library(fixture(c.file), found))
                      : c.kind == "od" ? static_cast<const void*>(sl::get_od_library(fixture(c.file), found))
                                        : static_cast<const void*>(sl::get_access_library(fixture(c.file), found));
    EXPECT_EQ(lib, nullptr);
    // Checked after every case, not only at the end: a refused file must not leave a partial entry
    // in any table, whatever its kind.
    EXPECT_EQ(sl::library_count_pair() + sl::library_count_od() + sl::library_count_access(), 0);
    const std::string error = take_error();
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
  // The creators link nothing.
  int status = 0;
  // On a refused file the creator returns null with status 1 and leaves the list head null, so no
  // term refers to a library that was never cached.
  EXPECT_EQ(trv::e_soap_pair_module::trv_soap_pair_create(ed.user_terms, 0, 1, fixture("bad.pair.rank2.h5"), status),
            nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ed.user_terms, nullptr);
  take_error();
}

TEST_F(Soap, ChainSpanSetsTheChainFlags)
{
  bool found = false;
  // found is not checked here; only the returned libraries and their filter flags matter.
  const auto* same = sl::get_pair_library(fixture("pair.same_chain.h5"), found);
  const auto* other = sl::get_pair_library(fixture("pair.other_chain.h5"), found);
  ASSERT_TRUE(same != nullptr && other != nullptr);
  // Each fixture sets exactly one of the two chain flags.
  EXPECT_EQ(same->filter.same_chain_only, 1);
  EXPECT_EQ(same->filter.other_chain_only, 0);
  EXPECT_EQ(other->filter.same_chain_only, 0);
  EXPECT_EQ(other->filter.other_chain_only, 1);
  const auto* bonded = sl::get_pair_library(fixture("pair.bond3.h5"), found);
  ASSERT_NE(bonded, nullptr);
  // pair.bond3.h5 turns the bond filter on, so the disulfide flag is set, unlike pair.h5 above,
  // and two bond classes are read.
  EXPECT_EQ(bonded->filter.disulfide, 1);
  EXPECT_EQ(bonded->filter.bond_classes.count(), 2);
}

TEST_F(Soap, ClassesMatchWildcardsFirstClassFirstAndWarnOncePerRebuild)
{
  bool found = false;
  const auto* lib = sl::get_pair_library(fixture("pair.h5"), found);
  ASSERT_NE(lib, nullptr);
  const int ala = type("ALA"), gly = type("GLY"), water = type("TIP3");
  // Six atoms in model order: ALA CA, CB, CG, HA, then GLY CA, then water OH2; the class vector
  // below follows this order.
  trv::test::build_model(*mdl, {{ala, {{"CA", {0, 0, 0}}, {"CB", {1, 0, 0}}, {"CG", {2, 0, 0}}, {"HA", {3, 0, 0}}}},
                                {gly, {{"CA", {4, 0, 0}}}},
                                {water, {{"OH2", {8, 0, 0}}}}});
  trv::test::LogCapture log;
  const std::span<const int> classes = sl::soap_atom_classes_for_model(lib->classes, *mdl, *libs);
  // Class 0 marks an unclassified atom: CG, HA and OH2 get 0, while both CA atoms share class 1.
  EXPECT_EQ(std::vector<int>(classes.begin(), classes.end()), (std::vector<int>{1, 2, 0, 0, 1, 0}));
  // Three atoms are unclassified, yet the test expects a single log record for this build, naming
  // ALA:CG.
  EXPECT_EQ(log.records().size(), 1u);
  EXPECT_TRUE(log.contains("Model atom not classified: ALA:CG"));
  // Residue index 0 with atom CB still gets class 2, and the "*" atom name under ALA gets class 1,
  // which shows the wildcard matching and the first-match rule named in the header.
  EXPECT_EQ(sl::iatmcls(0, "CB", lib->classes, *libs), 2);
  EXPECT_EQ(sl::iatmcls(ala, "*", lib->classes, *libs), 1);

  // Cached: moving atoms does not rebuild; a change counter does.
  mdl->cd.x(3) = 9.0f;
  sl::soap_atom_classes_for_model(lib->classes, *mdl, *libs);
  EXPECT_EQ(log.records().size(), 1u);
  // Incrementing seq.nchange invalidates the cached classes; the rebuild logs the ALA:CG warning a
  // second time.
  ++mdl->seq.nchange;
  sl::soap_atom_classes_for_model(lib->classes, *mdl, *libs);
  EXPECT_EQ(log.records().size(), 2u);
}

class SoapAccess : public Soap {
protected:
  // One alanine CA alone (class 1) and a CB (class 2) far away.
  void SetUp() override
  {
    Soap::SetUp();
    // Two one-atom residues 40 apart, so neither atom is shaded by the other; the exposure test
    // below relies on both being fully exposed.
    trv::test::build_model(*mdl, {{type("ALA"), {{"CA", {0, 0, 0}}}}, {type("ALA"), {{"CB", {40, 0, 0}}}}});
  }
  int eval(int deriv, const std::vector<int>& list, float& e, std::vector<float>& g)
  {
    // Buffers are prefilled with 9.0 so the test can see that eval overwrites every entry. They
    // are laid out as three blocks of n: x from 0, y from n, z from 2n.
    g.assign(3 * list.size(), 9.0f);
    const int n = static_cast<int>(list.size());
    // Calls the head term's eval pointer directly, with the model, the derivative flag, the atom
    // list and the three gradient blocks; no profile accumulator is passed.
    return ed.user_terms->eval(ed.user_terms->data, mdl.get(), deriv, list.data(), n, &e, g.data(), g.data() + n,
                               g.data() + 2 * n, nullptr, &ed, libs.get());
  }
};

TEST_F(SoapAccess, MissingFileIsLinkedAndFailsAtTheFirstEvaluation)
{
  // The access creator takes no status: a missing file still links a term, with cutoff 0, and the
  // failure only shows when eval returns 1.
  trv::soap_access_module::trv_soap_access_create(ed.user_terms, 0, 1, fixture("absent.h5"));
  ASSERT_NE(ed.user_terms, nullptr);
  EXPECT_EQ(ed.user_terms->cutoff, 0.0f);
  float e = 0.0f;
  std::vector<float> g;
  EXPECT_EQ(eval(0, {1}, e, g), 1);
  take_error();
}

TEST_F(SoapAccess, FullyExposedAtomsFallIntoTheirBinAndHaveNoGradient)
{
  trv::soap_access_module::trv_soap_access_create(ed.user_terms, 0, 1, fixture("access.h5"));
  float e = 0.0f;
  std::vector<float> g;
  // take_error prints the recorded message on failure and clears it either way.
  ASSERT_EQ(eval(1, {1, 2}, e, g), 0) << take_error();
  // Both atoms are fully exposed: fraction 1.0, bin 4 of 5 (0.25 wide from
  // 0.0); table values 10 class + bin.
  EXPECT_FLOAT_EQ(e, 14.0f + 24.0f);
  // All six gradient entries drop from the prefilled 9.0 to 0.
  for (float v : g) EXPECT_EQ(v, 0.0f);
  ASSERT_EQ(eval(0, {2}, e, g), 0);  // unlisted atoms contribute nothing
  EXPECT_FLOAT_EQ(e, 24.0f);
  std::vector<float> access(2);
  // Fills per-atom accessibilities, whose first entry is passed to get_fractional_access to
  // recover the exposed fraction of atom 1.
  trv::soap_access_module::trv_soap_get_access(*mdl, *libs, 1, access);
  const float fraction = trv::soap_access_module::get_fractional_access(*mdl, *libs, 1, access[0]);
  EXPECT_NEAR(fraction, 1.0f, 0.02f);
}

}  // namespace
