// Atom order by the residue topology: exchanges that carry every per-atom
// value, the extra atom and the missing O of the last residue, the
// failures that stop at a residue, and the exported wrapper's checks.
#include "build/reorder_atoms_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>
#include <tarvesse/model.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::test::LogCapture;
using trv::test::ResidueSpec;

constexpr int ala = 1, gly = 6; // types of the shipped residue-type library
// Atom names in topology order, which reordering must produce.
const std::vector<std::string> ala_order{"N",   "HN",  "CA",  "HA", "CB",
                                         "HB1", "HB2", "HB3", "C",  "O"};
const std::vector<std::string> gly_order{"N",   "HN", "CA", "HA1",
                                         "HA2", "C",  "O"};

class ReorderAtoms : public ::testing::Test {
protected:
  // Both the mini topology and the dihedral library are loaded, because reordering also rebuilds
  // the dihedral atom table.
  void SetUp() override {
    trv::test::load_messages();
    trv_error_clear();
    trv_log_set(1, 1); // notes
    ASSERT_EQ(trv::test::read_topology_path(
                  *libs, trv::test::topology_fixture("mini.rtf")),
              0);
    trv::rdlib_routines::rdrdih(
        (trv::test::trvlib_dir() / "resdih.lib").string(), *libs);
  }
  // Residues of the given types and atom names; atom k of residue r sits
  // at (r, k, 0) and has B factor 10 r + k, so each atom can be followed.
  void
  build(const std::vector<std::pair<int, std::vector<std::string>>> &residues) {
    std::vector<ResidueSpec> specs;
    int r = 0;
    for (const auto &[type, names] : residues) {
      ++r;
      ResidueSpec res{type, {}};
      for (std::size_t k = 0; k < names.size(); ++k)
        res.atoms.push_back({names[k], {float(r), float(k + 1), 0.0f}});
      specs.push_back(res);
    }
    trv::test::build_model(*mdl, specs);
    // B = 10 x + y = 10 r + k + 1, which values_follow_atoms compares after reordering.
    for (int i = 1; i <= mdl->cd.natm; ++i)
      mdl->cd.biso(i) = 10.0f * mdl->cd.x(i) + mdl->cd.y(i);
    if (mdl->seq.nres >= 2) mdl->idihres(1, 2, 2) = 4242; // shows whether the table was rebuilt
  }
  // The names of residue r in model order.
  std::vector<std::string> names(int r) {
    std::vector<std::string> out;
    // A residue ends one atom before the next residue's first atom; the last residue ends at natm.
    const int last =
        r == mdl->seq.nres ? mdl->cd.natm : mdl->cd.iatmr1(r + 1) - 1;
    for (int i = mdl->cd.iatmr1(r); i <= last; ++i)
      out.emplace_back(mdl->cd.atmnam(i).view());
    return out;
  }
  // True when every atom still has the position and B factor it was built with.
  bool values_follow_atoms(const std::vector<std::vector<std::string>> &built) {
    for (int r = 1; r <= mdl->seq.nres; ++r)
      for (std::size_t k = 0; k < built[r - 1].size(); ++k) {
        // Each atom is looked up by name, so a value that stayed in place while its name moved
        // makes the check fail, as does a name that is not found.
        const int i = trv::atom_residue_routines::find_atom_name(
            mdl->cd, mdl->seq.nres, r, built[r - 1][k]);
        if (i < 1 || mdl->cd.x(i) != float(r) || mdl->cd.y(i) != float(k + 1) ||
            mdl->cd.biso(i) != 10.0f * r + float(k + 1))
          return false;
      }
    return true;
  }
  int run() {
    int ierr = -1;
    // Reordering reports failure through ierr, not through the flag, so the flag must stay 0 even
    // in the failure tests.
    EXPECT_EQ(trv::flag_of([&] {
                trv::reorder_atoms_module::reorder_atoms(*mdl, *libs, ierr);
              }),
              0);
    return ierr;
  }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
};

TEST_F(ReorderAtoms, OrderedModelOnlyGetsItsDihedralTable) {
  build({{gly, gly_order}, {ala, ala_order}});
  LogCapture log;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(names(1), gly_order);
  EXPECT_EQ(names(2), ala_order);
  EXPECT_TRUE(values_follow_atoms({gly_order, ala_order}));
  EXPECT_EQ(mdl->idihres(1, 2, 2),
            6); // phi of residue 2 starts at C of residue 1
  // An ordered model produces no log record at all.
  EXPECT_TRUE(log.records().empty());
}

TEST_F(ReorderAtoms,
       AtomsOutOfOrderExchangeWithTheirValuesAndTheExtraAtomGoesLast) {
  const std::vector<std::string> shuffled{"CB",  "N",   "HN",  "O", "CA",
                                          "HB3", "HB1", "HB2", "C", "HA"};
  const std::vector<std::string> extra{"OXT", "N",   "HN", "CA",
                                       "HA1", "HA2", "C",  "O"};
  build({{ala, shuffled}, {gly, extra}});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(names(1), ala_order);
  std::vector<std::string> want = gly_order;
  want.push_back("OXT");
  EXPECT_EQ(names(2), want);
  EXPECT_TRUE(values_follow_atoms({shuffled, extra}));
  // ALA's C is ninth in ala_order, so phi of residue 2 now starts at atom 9.
  EXPECT_EQ(mdl->idihres(1, 2, 2), 9);
}

TEST_F(ReorderAtoms, LastResidueWithoutOIsStillOrdered) {
  const std::vector<std::string> no_o{"N",   "CA",  "HN", "C",
                                      "HA1", "HA2", "OXT"};
  build({{gly, gly_order}, {gly, no_o}});
  LogCapture log;
  EXPECT_EQ(run(), 0);
  // Message 488 is noted once, and the missing O is tolerated in the last residue only.
  EXPECT_EQ(log.count_message(488), 1);
  EXPECT_EQ(names(2), (std::vector<std::string>{"N", "HN", "CA", "HA1", "HA2",
                                                "C", "OXT"}));
  EXPECT_TRUE(values_follow_atoms({gly_order, no_o}));
}

TEST_F(ReorderAtoms, FailuresStopAtTheResidueWithEarlierResiduesOrdered) {
  const std::vector<std::string> reversed(gly_order.rbegin(), gly_order.rend());
  std::vector<std::string> misnamed = gly_order;
  misnamed[3] = "HA";
  const std::vector<std::string> short_gly(gly_order.begin(),
                                           gly_order.end() - 1);
  struct Case {
    int bad_type;
    std::vector<std::string> bad;
    int message;
  } cases[] = {
      {gly, misnamed, 489}, {gly, short_gly, 490}, {0, gly_order, 255}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    trv_error_clear();
    trv_log_set(1, 1); // notes
    build({{gly, reversed}, {c.bad_type, c.bad}, {gly, gly_order}});
    LogCapture log;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_EQ(names(1), gly_order);
    // The sentinel 4242 survives, so the dihedral table is not rebuilt after a failure.
    EXPECT_EQ(mdl->idihres(1, 2, 2), 4242);
  }
}

TEST_F(ReorderAtoms, ExportedFunctionNeedsAtomsAndATopology) {
  int ierr = -1;
  // A model without atoms is refused with 582E>.
  trv_model_reorder_atoms(mdl.get(), libs.get(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(trv::test::current_error().message.find("582E>"), std::string::npos)
      << trv::test::current_error().message;

  build({{gly, gly_order}});
  trv::test::Libraries bare;
  ASSERT_EQ(trv::test::read_shipped_restyp(*bare), 0);
  // Libraries holding only residue types lack a topology and are refused with 583E>.
  trv_model_reorder_atoms(mdl.get(), bare.get(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(trv::test::current_error().message.find("583E>"), std::string::npos)
      << trv::test::current_error().message;

  trv_model_reorder_atoms(mdl.get(), libs.get(), &ierr);
  EXPECT_EQ(ierr, 0);
}

} // namespace
