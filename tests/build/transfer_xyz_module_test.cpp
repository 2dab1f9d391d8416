// Transfer of template coordinates: sequence identity, means over the
// covering templates, undefined atoms, terminal oxygen names, the refusals,
// and the clustering mode with its record files; through trv_transfer_xyz.
// Templates and models are built in memory and share one frame.
#include "build/transfer_xyz_module.hpp"

#include "objects/memory_io_data.hpp"
#include "objects/special_common.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>
#include <tarvesse/model.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace tx = trv::transfer_xyz_module;
using trv::test::AtomSpec;
using trv::test::EntrySpec;
using trv::test::LogCapture;
using trv::test::ResidueSpec;

constexpr int ala_type = 1, gly_type = 6, ser_type = 16, val_type = 18;

// A residue of type `type` with the named atoms at x = offset + index.
ResidueSpec residue(int type, const std::vector<std::string>& names, float offset = 0.0f)
{
  ResidueSpec r{type, {}};
  for (std::size_t k = 0; k < names.size(); ++k)
    r.atoms.push_back({names[k], {offset + static_cast<float>(k), 1.0f, 2.0f}, "C"});
  return r;
}

std::vector<int> types_of(const std::vector<ResidueSpec>& residues)
{
  std::vector<int> t;
  for (const auto& r : residues) t.push_back(r.type);
  return t;
}

class TransferXyz : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::memory_io_data::init_io_data(io);
    trv_log_set(1, 1);  // notes
  }
  void TearDown() override
  {
    trv_log_set(1, 0);
    trv::memory_io_data::dealloc_io_data(io);
  }

  // The model (chain `segid`, numbered from 1) and the templates, each with
  // its column; the model's column last.
  void setup(const std::vector<ResidueSpec>& model_residues, const std::vector<std::vector<ResidueSpec>>& templates,
             const std::vector<std::vector<int>>& columns, const std::string& segid = "A")
  {
    trv::test::build_atom_model(*mdl, {{segid, model_residues}});
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.occ(a) = 0.5f;
      mdl->cd.biso(a) = 7.0f;
    }
    std::vector<EntrySpec> entries;
    for (std::size_t k = 0; k < templates.size(); ++k)
      entries.push_back({"t" + std::to_string(k + 1), types_of(templates[k]), columns[k]});
    entries.push_back({"model", types_of(model_residues), columns.back()});
    trv::test::build_alignment(*aln, entries);
    for (std::size_t k = 0; k < templates.size(); ++k) {
      const int e = static_cast<int>(k) + 1;
      trv::test::set_template_structure(*aln, e, templates[k]);
      trv::test::hold_template_structure(*aln, e);
      trv::coordinates& cd = aln->struc(e).cd;
      for (int a = 1; a <= cd.natm; ++a) {
        cd.occ(a) = 1.0f;
        cd.biso(a) = 10.0f * static_cast<float>(e);
      }
    }
  }
  int run(float cut = 0.0f, const std::string& method = "RMSD")
  {
    return trv::flag_of([&] { tx::transfer_xyz(cut, method, *aln, *mdl, io, *libs); });
  }
  std::array<float, 5> atom(int a)
  {
    const trv::coordinates& cd = mdl->cd;
    return {cd.x(a), cd.y(a), cd.z(a), cd.biso(a), cd.occ(a)};
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::Model mdl;
  trv::io_data io;
};

TEST_F(TransferXyz, SequenceIdentityOverTheShorterSequence)
{
  const std::string model(100, 'A');
  const std::string near = std::string(40, 'A') + std::string(10, 'C') + std::string(50, '-');
  const std::string far = std::string(10, 'A') + std::string(90, 'C');
  trv::test::build_alignment(*aln, {far, near, std::string(100, '-'), model});
  EXPECT_FLOAT_EQ(tx::get_seq_id(*aln), 80.0f);
  trv::test::build_alignment(*aln, {std::string(100, '-'), model});
  EXPECT_EQ(tx::get_seq_id(*aln), 0.0f);
}

TEST_F(TransferXyz, MeansOfTheCoveringTemplates)
{
  setup({residue(ala_type, {"N", "CA", "CB"}), residue(gly_type, {"N", "CA"}), residue(ser_type, {"N", "CA"})},
        {{residue(ala_type, {"N", "CA"}, 0.0f), residue(gly_type, {"N", "CA"}, 10.0f), residue(ser_type, {"X"}, 0.0f)},
         {residue(ala_type, {"CA", "N"}, 4.0f), residue(gly_type, {"N", "CA"}, 20.0f)}},
        {{1, 2, 3}, {1, 0, 2}, {1, 2, 3}});
  LogCapture log;
  ASSERT_EQ(run(), 0);
  // N of residue 1: x 0 in template 1, x 5 in template 2 (its second atom).
  EXPECT_EQ(atom(1), (std::array<float, 5>{2.5f, 1.0f, 2.0f, 15.0f, 1.0f}));
  EXPECT_EQ(atom(3), (std::array<float, 5>{-999.0f, -999.0f, -999.0f, 0.0f, 0.5f}));  // CB: no template has it
  EXPECT_EQ(atom(4), (std::array<float, 5>{10.0f, 1.0f, 2.0f, 10.0f, 1.0f}));         // only template 1 covers
  EXPECT_EQ(log.count_message(404), 0);  // residue 3: template 2 gives the SER of residue 2 (same names)
  EXPECT_FLOAT_EQ(mdl->seqid, 100.0f);
  ASSERT_FALSE(log.records().empty());
  EXPECT_NE(log.records().back().find("Templates:       2; atoms transferred:       6; atoms left undefined:       1"),
            std::string::npos)
      << log.records().back();
}

TEST_F(TransferXyz, ResidueWithoutTopologyFromTheTemplateThatGaveItsType)
{
  // Residue 1 is a Val whose atoms came from template residues (the
  // undefined atom type), residue 2 an ordinary Gly. Templates 2 and 3 have
  // a Val at residue 1, template 1 a Ser; template 3, the last, lacks CG1.
  struct Case {
    const char* what;
    bool undefined;
    std::array<float, 4> x;  // N, CA, CB, CG1 of residue 1
    std::array<float, 2> b;  // B of N and CG1
  };
  for (const Case& c : {
           // From template 3, CG1 from template 2 (x 13), not the means.
           Case{"atoms of the undefined type", true, {20.0f, 21.0f, 22.0f, 13.0f}, {30.0f, 20.0f}},
           // The means: N 0, 10, 20; CA 1, 11, 21; CB 2, 12, 22; CG1 13 alone.
           Case{"atoms of defined types", false, {10.0f, 11.0f, 12.0f, 13.0f}, {20.0f, 20.0f}},
       }) {
    SCOPED_TRACE(c.what);
    setup({residue(val_type, {"N", "CA", "CB", "CG1"}), residue(gly_type, {"N", "CA"})},
          {{residue(ser_type, {"N", "CA", "CB", "OG"}, 0.0f), residue(gly_type, {"N", "CA"}, 30.0f)},
           {residue(val_type, {"N", "CA", "CB", "CG1"}, 10.0f), residue(gly_type, {"N", "CA"}, 40.0f)},
           {residue(val_type, {"N", "CA", "CB"}, 20.0f), residue(gly_type, {"N", "CA"}, 50.0f)}},
          {{1, 2}, {1, 2}, {1, 2}, {1, 2}});
    const int saved = trv::special_common::iatund;
    trv::special_common::iatund = 77;
    for (int a = 1; a <= 6; ++a) mdl->iatttyp(a) = c.undefined && a <= 4 ? 77 : 5;
    const int flag = run();
    trv::special_common::iatund = saved;
    ASSERT_EQ(flag, 0);
    EXPECT_EQ((std::array<float, 4>{mdl->cd.x(1), mdl->cd.x(2), mdl->cd.x(3), mdl->cd.x(4)}), c.x);
    EXPECT_EQ((std::array<float, 2>{mdl->cd.biso(1), mdl->cd.biso(4)}), c.b);
    EXPECT_EQ(atom(5), (std::array<float, 5>{40.0f, 1.0f, 2.0f, 20.0f, 1.0f}));  // Gly: the mean either way
  }
}

TEST_F(TransferXyz, UndefinedAtomsAndMessage404)
{
  // Residue 1 opposite gaps only; residue 2 opposite a residue without any
  // of its atom names.
  setup({residue(ala_type, {"N", "CA"}), residue(gly_type, {"N", "CA"})}, {{residue(ser_type, {"OG"})}}, {{0, 1}, {1, 2}}, "B");
  mdl->cd.resnum(2) = 27;
  mdl->cd.inscode(2) = "A";
  LogCapture log;
  ASSERT_EQ(run(), 0);
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(atom(a), (std::array<float, 5>{-999.0f, -999.0f, -999.0f, 0.0f, 0.5f}));
  EXPECT_EQ(log.count_message(404), 1);
  EXPECT_TRUE(log.contains("Residue 27A:B is aligned")) << log.text();

  mdl->seq.segid(1) = "";
  log.clear();
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(log.contains("Residue 27A: is aligned")) << log.text();
}

TEST_F(TransferXyz, TerminalOxygenNames)
{
  // Model: O of residue 1 opposite the template's last residue (OT1, OT2);
  // OT1 of the model's last residue opposite an inner template residue.
  setup({residue(ala_type, {"C", "O"}), residue(gly_type, {"C", "OT1"})},
        {{residue(gly_type, {"C", "O"}, 10.0f), residue(ala_type, {"C", "OT1", "OT2"}, 20.0f)}}, {{2, 1}, {1, 2}});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(mdl->cd.x(2), 21.0f);
  EXPECT_EQ(mdl->cd.x(4), 11.0f);

  // The model's carboxylate (O, OXT) opposite a template's last residue:
  // O and OXT give both; OT1 and OT2 give O from OT1 and leave OXT undefined.
  struct Case {
    std::vector<std::string> template_oxygens;
    float o, oxt;
  };
  for (const Case& c : {Case{{"O", "OXT"}, 21.0f, 22.0f}, Case{{"OT1", "OT2"}, 21.0f, -999.0f}}) {
    std::vector<std::string> last{"C"};
    last.insert(last.end(), c.template_oxygens.begin(), c.template_oxygens.end());
    setup({residue(ala_type, {"C", "O"}), residue(gly_type, {"C", "O", "OXT"})},
          {{residue(ala_type, {"C", "O"}, 10.0f), residue(gly_type, last, 20.0f)}}, {{1, 2}, {1, 2}});
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(mdl->cd.x(4), c.o) << c.template_oxygens[0];
    EXPECT_EQ(mdl->cd.x(5), c.oxt) << c.template_oxygens[0];
  }
}

TEST_F(TransferXyz, RefusalsChangeNoCoordinate)
{
  setup({residue(ala_type, {"N"}), residue(gly_type, {"N"})}, {{residue(ala_type, {"N"}), residue(gly_type, {"N"})}}, {{1, 2}, {1, 2}});
  const std::vector<float> before{mdl->cd.x(1), mdl->cd.x(2)};
  LogCapture log;

  trv::test::Alignment single;
  trv::test::build_alignment(*single, std::vector<EntrySpec>{{"model", {ala_type, gly_type}, {1, 2}}});
  EXPECT_EQ(trv::flag_of([&] { tx::transfer_xyz(0.0f, "", *single, *mdl, io, *libs); }), 1);
  EXPECT_EQ(log.count_message(336), 1);
  EXPECT_EQ(mdl->seqid, -999.0f);

  aln->seq(2).nres = 1;  // the model's entry is shorter than the model
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(log.count_message(507), 1);
  aln->seq(2).nres = 2;

  aln->struc(1).cd.natm = 1;  // clustering needs the model's atoms
  EXPECT_EQ(run(1.0f), 1);
  EXPECT_EQ(log.count_message(337), 1);
  aln->struc(1).cd.natm = 2;

  EXPECT_EQ(run(1.0f, "CLOSEST"), 1);
  EXPECT_EQ(log.count_message(662), 1);
  EXPECT_EQ((std::vector<float>{mdl->cd.x(1), mdl->cd.x(2)}), before);
  trv_error_clear();

  mdl->seq.irestyp(2) = ser_type;  // reported, and the transfer goes on
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log.count_message(508), 1);
}

// ---- Clustering --------------------------------------------------------------------

class TransferClusters : public TransferXyz {
protected:
  // n copies of one two-residue template, copy k with atom 1 moved by
  // shift[k] along x; the model is the same molecule.
  void ensemble(const std::vector<float>& shift)
  {
    const std::vector<ResidueSpec> base{residue(ala_type, {"N", "CA"}), residue(gly_type, {"N", "CA", "C", "O"}, 5.0f)};
    std::vector<std::vector<ResidueSpec>> templates(shift.size(), base);
    std::vector<std::vector<int>> columns(shift.size() + 1, {1, 2});
    for (std::size_t k = 0; k < shift.size(); ++k) templates[k][0].atoms[0].xyz[0] += shift[k];
    setup(base, templates, columns);
  }
  // The clusters of residue r, largest first.
  std::vector<std::vector<int>> clusters(int r, float cut, bool rmsd = true)
  {
    const int n = aln->nseq - 1;
    std::vector<int> nmemb(static_cast<std::size_t>(n)), imemb(static_cast<std::size_t>(n * n));
    int nclusters = 0;
    tx::resclust(aln->struc.elements().first(n), aln->seq.elements().first(n), r, n, cut, nclusters, nmemb, imemb,
                 rmsd);
    std::vector<std::vector<int>> out(static_cast<std::size_t>(nclusters));
    for (int c = 0; c < nclusters; ++c)
      for (int m = 0; m < nmemb[c]; ++m) out[c].push_back(imemb[m + c * n]);
    return out;
  }

  trv::test::TempDir dir;
};

TEST_F(TransferClusters, RecordFilesOfOneTemplate)
{
  ensemble({0.0f});
  trv::test::InDirectory here(dir.path());
  ASSERT_EQ(run(0.0f), 0);
  EXPECT_FALSE(std::filesystem::exists("nmemb.dat"));
  EXPECT_FALSE(std::filesystem::exists("occupancy.dat"));

  LogCapture log;
  ASSERT_EQ(run(0.5f), 0);
  EXPECT_EQ(trv::test::read_file("nmemb.dat"), "    1    1    1\n    2    1    1\n");
  EXPECT_EQ(trv::test::read_file("occupancy.dat"), "    1    1\n    2    1\n");
  const std::string text = log.text();
  EXPECT_NE(text.find("trfxyz___> The largest cluster occupancy:\n           Template -1, occupancy:    1     2\n"),
            std::string::npos)
      << text;
}

TEST_F(TransferClusters, LargestClusterAtEachResidue)
{
  ensemble({0.0f, 3.0f, 0.1f});
  EXPECT_EQ(clusters(1, 1.0f), (std::vector<std::vector<int>>{{1, 3}, {2}}));
  EXPECT_EQ(clusters(1, 0.01f), (std::vector<std::vector<int>>{{1}, {2}, {3}}));
  EXPECT_EQ(clusters(1, 100.0f), (std::vector<std::vector<int>>{{1, 2, 3}}));
  // Residue 2 is the same in every template: one cluster at any cut above 0.
  EXPECT_EQ(clusters(2, 0.01f), (std::vector<std::vector<int>>{{1, 2, 3}}));

  trv::test::InDirectory here(dir.path());
  ASSERT_EQ(run(1.0f, "MAXIMAL_DISTANCE"), 0);
  EXPECT_EQ(trv::test::read_file("occupancy.dat"), "    1    1\n    1    3\n    2    1\n    2    2\n    2    3\n");
  EXPECT_FLOAT_EQ(mdl->cd.x(1), 0.05f);  // the mean of templates 1 and 3 only
}

TEST_F(TransferClusters, DistanceEqualToTheCutStaysApart)
{
  ensemble({0.0f, 2.0f});
  // Residue 1 has 2 atoms, one displaced by 2: RMSD 2 / sqrt(2).
  EXPECT_EQ(clusters(1, 2.0f, false).size(), 2u);
  EXPECT_EQ(clusters(1, 2.001f, false).size(), 1u);
  const float rmsd = 2.0f / std::sqrt(2.0f);
  EXPECT_EQ(clusters(1, rmsd, true).size(), 2u);
  EXPECT_EQ(clusters(1, rmsd + 0.001f, true).size(), 1u);
}

TEST_F(TransferClusters, UnwritableRecordFile)
{
  ensemble({0.0f, 0.0f});
  std::filesystem::create_directory(dir / "occupancy.dat");
  trv::test::InDirectory here(dir.path());
  const float x = mdl->cd.x(1);
  EXPECT_EQ(run(1.0f), 1);
  EXPECT_EQ(mdl->cd.x(1), x);
  trv_error_clear();
}

TEST_F(TransferXyz, ThroughTheInterface)
{
  setup({residue(ala_type, {"N"})}, {{residue(ala_type, {"N"}, 3.0f)}}, {{1}, {1}});
  int ierr = -1;
  trv_transfer_xyz(mdl.get(), aln.get(), &io, libs.get(), 0.0f, "", &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(mdl->cd.x(1), 3.0f);
  trv_transfer_xyz(mdl.get(), aln.get(), &io, libs.get(), 1.0f, "NEAREST", &ierr);
  EXPECT_EQ(ierr, 1);
  trv_error_clear();
}

}  // namespace
