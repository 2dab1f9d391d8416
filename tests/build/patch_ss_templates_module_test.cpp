// Disulfide patches taken from templates, directly and through
// trv_model_patch_ss_templates: templates built in memory (CA and SG per
// residue along x), models generated from the mini topology fixture.
#include "build/patch_ss_templates_module.hpp"

#include "objects/memory_io_data.hpp"
#include "objects/special_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"
#include "topology/patch_module.hpp"

#include <tarvesse/log.h>
#include <tarvesse/model.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pst = trv::patch_ss_templates_module;
using trv::test::LogCapture;
using trv::test::ResidueSpec;

// Residue type numbers of the mini topology; cys is passed as the cysteine type to each direct
// call.
constexpr int ala = 1, cys = 2, ser = 16;

class PatchSsTemplates : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    // Every test needs the mini topology; iatund is set to the type index that iacrmtyp returns
    // for "UNDF".
    ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
    trv::special_common::iatund = trv::atom_residue_routines::iacrmtyp("UNDF", *libs);
    trv::memory_io_data::init_io_data(io);
    trv_log_set(1, 1);  // notes
  }
  void TearDown() override
  {
    // Notes are switched off again, and the io data set up in SetUp is released.
    trv_log_set(1, 0);
    trv::memory_io_data::dealloc_io_data(io);
  }

  // The model: one chain of `types`.
  void make_model(const std::vector<int>& types, trv::model* target = nullptr)
  {
    // Builds into target when one is given, otherwise into the fixture model; current then points
    // at it, and align, run and bridges all use current.
    trv::model& m = target ? *target : *mdl;
    ASSERT_EQ(trv::flag_of([&] { trv::patch_module::genseg(false, {}, 0, m, libs.top(), types, *aln, *libs); }), 0);
    current = &m;
  }
  // A template of cysteines whose SG atoms lie at the given x (y = z = 0).
  static std::vector<ResidueSpec> cysteines(const std::vector<float>& sg_x)
  {
    std::vector<ResidueSpec> residues;
    // CA sits at (x, 3, 0) and SG at (x, 0, 0), so the SG-SG distance of two template residues is
    // just the difference of their x values.
    for (float x : sg_x) residues.push_back({cys, {{"CA", {x, 3.0f, 0.0f}, "C"}, {"SG", {x, 0.0f, 0.0f}, "S"}}});
    return residues;
  }
  // Templates (their SG x per residue, with their columns) and the model's
  // column, entry n.
  void align(const std::vector<std::pair<std::vector<float>, std::vector<int>>>& templates,
             const std::vector<int>& model_column)
  {
    // Template k becomes entry "t" followed by k + 1 and holds only cysteines; the model's entry
    // comes last, so with n templates it is entry n + 1.
    std::vector<trv::test::EntrySpec> entries;
    for (std::size_t k = 0; k < templates.size(); ++k)
      entries.push_back({"t" + std::to_string(k + 1), std::vector<int>(templates[k].first.size(), cys),
                         templates[k].second});
    entries.push_back({"model", trv::test::residue_types(*current), model_column});
    trv::test::build_alignment(*aln, entries);
    // Structures are attached after the alignment is built, using 1-based entry numbers that match
    // the order of entries.
    for (std::size_t k = 0; k < templates.size(); ++k) {
      trv::test::set_template_structure(*aln, static_cast<int>(k) + 1, cysteines(templates[k].first));
      trv::test::hold_template_structure(*aln, static_cast<int>(k) + 1);
    }
  }
  int run() { return trv::flag_of([&] { pst::patch_ss_templates(*aln, *current, io, libs.top(), cys, *libs); }); }
  std::vector<std::array<int, 2>> bridges()
  {
    std::vector<std::array<int, 2>> out;
    // Bridge k joins residues iss(1, k) and iss(2, k), for k from 1 to nss.
    for (int k = 1; k <= current->nss; ++k) out.push_back({current->iss(1, k), current->iss(2, k)});
    return out;
  }

  trv::test::TopologyLibraries libs;
  trv::test::Alignment aln;
  trv::test::Model mdl;
  trv::model* current = nullptr;  // the model of the last make_model
  trv::io_data io;
};

TEST_F(PatchSsTemplates, BridgeIsStrictlyShorterThanTheCutoff)
{
  // SGs of residues 1 and 3 are the given distance apart, and residue 2 at x = 10 is far from
  // both; 2.49 gives a bridge and 2.50 none, so only distances below 2.5 count.
  for (const auto& [distance, expected] : {std::pair{2.49f, 1}, std::pair{2.50f, 0}}) {
    // A fresh model for each distance keeps the first iteration's bridge from carrying over.
    trv::test::Model fresh;
    make_model({cys, ala, cys}, fresh.get());
    align({{{0.0f, 10.0f, distance}, {1, 2, 3}}}, {1, 2, 3});
    LogCapture log;
    ASSERT_EQ(run(), 0) << distance;
    EXPECT_EQ(fresh->nss, expected) << distance;
    EXPECT_EQ(log.count_message(522), expected) << distance;
    if (expected == 1) {
      EXPECT_EQ(bridges(), (std::vector<std::array<int, 2>>{{1, 3}}));
      // Arguments are the residue count 3 and residue 1: residue 1's HG1 is removed by the patch.
      EXPECT_EQ(trv::atom_residue_routines::find_atom_name(fresh->cd, 3, 1, "HG1"), 0);
    }
  }
}

TEST_F(PatchSsTemplates, GapsAndOtherResidueTypesGiveNothing)
{
  struct Case {
    std::vector<int> types, model_column;
  };
  // First case: model residue 3 has column 0, so it is unaligned; second case: residue 3 is a
  // serine. Neither gives a bridge, although the template SGs are 2.0 apart.
  for (const Case& c : {Case{{cys, ala, cys}, {1, 2, 0}}, Case{{cys, ala, ser}, {1, 2, 3}}}) {
    trv::test::Model fresh;
    make_model(c.types, fresh.get());
    align({{{0.0f, 10.0f, 2.0f}, {1, 2, 3}}}, c.model_column);
    LogCapture log;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(fresh->nss, 0);
    EXPECT_EQ(log.count_message(522) + log.count_message(408), 0);
  }
}

TEST_F(PatchSsTemplates, FirstBridgeOfACysteineWins)
{
  make_model({cys, cys, cys});
  // Template 1: 1-2 and again in template 2; template 2 also 1-3 (1 taken).
  align({{{0.0f, 2.0f, 20.0f}, {1, 2, 3}}, {{0.0f, 2.0f, 1.0f}, {1, 2, 3}}}, {1, 2, 3});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(bridges(), (std::vector<std::array<int, 2>>{{1, 2}}));
}

TEST_F(PatchSsTemplates, Refusals)
{
  make_model({cys, cys});
  // With only the model's entry there is no template, and the call fails with message 336.
  align({}, {1, 2});
  LogCapture log;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(log.count_message(336), 1);

  trv::test::Model empty;
  align({{{0.0f, 2.0f}, {1, 2}}}, {1, 2});
  // A model with no atoms is refused with message 582; the error is cleared before the fixture
  // tears down.
  EXPECT_EQ(trv::flag_of([&] { pst::patch_ss_templates(*aln, *empty, io, libs.top(), cys, *libs); }), 1);
  EXPECT_EQ(log.count_message(582), 1);
  trv_error_clear();
}

TEST_F(PatchSsTemplates, ThroughTheInterface)
{
  make_model({cys, cys});
  align({{{0.0f, 2.0f}, {1, 2}}}, {1, 2});
  int ierr = -1;
  {
    trv::test::Libraries bare;
    LogCapture log;
    // Libraries with no topology are refused with message 583.
    trv_model_patch_ss_templates(mdl.get(), aln.get(), &io, bare.get(), &ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(log.count_message(583), 1);
  }
  trv_error_clear();
  // The exported call takes no residue type, so the global cysteine type is set before it.
  trv::residues_common::icystyp = cys;
  trv_model_patch_ss_templates(mdl.get(), aln.get(), &io, libs.get(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(mdl->nss, 1);
  // After the patch the total atom count is the real atoms plus npsd pseudo atoms.
  EXPECT_EQ(mdl->cd.natmtot, mdl->cd.natm + mdl->psd.npsd);
}

// The patch deletes HG1 of both cysteines, so atoms move: the dihedral atom
// table follows the new numbering and gains the bridge's entries.
TEST_F(PatchSsTemplates, DihedralAtomTableFollowsThePatch)
{
  // The residue dihedral library must be read before inddihs can build the dihedral atom table.
  trv::rdlib_routines::rdrdih((trv::test::trvlib_dir() / "resdih.lib").string(), *libs);
  make_model({cys, cys});
  trv::dihedral_routines::inddihs(*mdl, *libs);
  constexpr int chi1 = 5, chi2 = 6, chi3 = 7;
  // Lists the four atom names of dihedral type `type` in residue r, writing "-" for an index
  // outside 1..natm such as -999.
  const auto names = [&](int type, int r) {
    std::vector<std::string> out;
    for (int j = 1; j <= 4; ++j) {
      const int a = mdl->idihres(j, type, r);
      out.push_back(a >= 1 && a <= mdl->cd.natm ? std::string(mdl->cd.atmnam(a).view()) : "-");
    }
    return out;
  };
  const std::vector<std::string> chi1_before = names(chi1, 2);
  ASSERT_EQ(chi1_before, (std::vector<std::string>{"N", "CA", "CB", "SG"}));
  const int sg2_before = mdl->idihres(4, chi1, 2);
  // Before the patch residue 1 has no chi3; its first atom index is -999.
  EXPECT_EQ(mdl->idihres(1, chi3, 1), -999);

  align({{{0.0f, 2.0f}, {1, 2}}}, {1, 2});
  trv::residues_common::icystyp = cys;
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(mdl->nss, 1);
  EXPECT_EQ(names(chi1, 2), chi1_before);
  EXPECT_EQ(mdl->idihres(4, chi1, 2), sg2_before - 1);  // HG1 of residue 1 is gone
  // After the patch chi2 of residue 1 runs through SG of residue 2.
  EXPECT_EQ(names(chi2, 1), (std::vector<std::string>{"CA", "CB", "SG", "SG"}));
  EXPECT_EQ(names(chi3, 1), (std::vector<std::string>{"CB", "SG", "SG", "CB"}));
  // The third atom of that chi3 and the fourth atom of residue 2's chi1 are the same SG atom.
  EXPECT_EQ(mdl->idihres(3, chi3, 1), mdl->idihres(4, chi1, 2));
}

}  // namespace
