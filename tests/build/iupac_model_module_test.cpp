// IUPAC names of symmetric side-chain atoms: the exchange and its
// messages for PHE, TYR, ASP, GLU and ARG under heavy-atom and all-atom
// topologies, the boundary at 90 degrees, undefined and missing atoms, and
// the exported wrapper on an empty model.
#include "build/iupac_model_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>
#include <tarvesse/model.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace im = trv::iupac_model_module;
using trv::test::AtomSpec;
using trv::test::LogCapture;
using trv::test::place_atom;
using trv::test::Point;
using trv::test::ResidueSpec;

// Each test reads resdih.lib and logs notes. It builds residues on an alpha-helical backbone (phi
// -60, psi -45, omega 180) and places side-chain atoms by internal coordinates from three atoms
// already present.
class IupacModel : public ::testing::Test {
protected:
  void SetUp() override {
    trv::test::load_messages();
    trv_error_clear();
    trv_log_set(1, 1); // notes
    ASSERT_EQ(trv::flag_of([&] {
                trv::rdlib_routines::rdrdih(
                    (trv::test::trvlib_dir() / "resdih.lib").string(), *libs);
              }),
              0);
  }
  int type(const std::string &name) {
    return trv::atom_residue_routines::istr2int(name, *libs);
  }

  // A residue of the named type with its main chain and the side chain
  // given as (name, three reference atoms by name, bond, angle, dihedral).
  struct Placed {
    std::string name, a, b, c;
    float bond, angle, torsion;
  };
  // Side-chain atoms are placed in the order given, so each Placed may refer only to backbone
  // atoms or atoms earlier in the list.
  ResidueSpec residue(const std::string &name,
                      const std::vector<Placed> &side) {
    ResidueSpec res =
        trv::test::build_backbone({type(name)}, -60.0f, -45.0f, 180.0f)[0];
    const auto at = [&](const std::string &n) {
      for (const AtomSpec &a : res.atoms)
        if (a.name == n)
          return a.xyz;
      // An unknown reference atom records a failure but lets the test go on, with the atom placed
      // from the origin.
      ADD_FAILURE() << n;
      return Point{};
    };
    for (const Placed &p : side)
      res.atoms.push_back({p.name, place_atom(at(p.a), at(p.b), at(p.c), p.bond,
                                              p.angle, p.torsion)});
    return res;
  }
  // CD1 lies at chi2 and CD2 at chi2 + 180, so the two ring halves are mirror pairs; CZ is placed
  // from CE1 only.
  ResidueSpec ring(const std::string &name, float chi2, bool hydrogens) {
    std::vector<Placed> side{
        {"CG", "N", "CA", "CB", 1.50f, 114.0f, -60.0f},
        {"CD1", "CA", "CB", "CG", 1.39f, 120.0f, chi2},
        {"CD2", "CA", "CB", "CG", 1.39f, 120.0f, chi2 + 180.0f},
        {"CE1", "CB", "CG", "CD1", 1.39f, 120.0f, 180.0f},
        {"CE2", "CB", "CG", "CD2", 1.39f, 120.0f, 180.0f},
        {"CZ", "CG", "CD1", "CE1", 1.39f, 120.0f, 0.0f}};
    if (hydrogens) {
      side.push_back({"HD1", "CB", "CG", "CD1", 1.08f, 120.0f, 0.0f});
      side.push_back({"HD2", "CB", "CG", "CD2", 1.08f, 120.0f, 0.0f});
      side.push_back({"HE1", "CG", "CD1", "CE1", 1.08f, 120.0f, 180.0f});
      side.push_back({"HE2", "CG", "CD2", "CE2", 1.08f, 120.0f, 180.0f});
    }
    return residue(name, side);
  }
  ResidueSpec asp(float chi2) {
    return residue("ASP",
                   {{"CG", "N", "CA", "CB", 1.50f, 114.0f, -60.0f},
                    {"OD1", "CA", "CB", "CG", 1.25f, 120.0f, chi2},
                    {"OD2", "CA", "CB", "CG", 1.25f, 120.0f, chi2 + 180.0f}});
  }
  ResidueSpec glu(float chi3) {
    return residue("GLU",
                   {{"CG", "N", "CA", "CB", 1.52f, 114.0f, -60.0f},
                    {"CD", "CA", "CB", "CG", 1.52f, 113.0f, 180.0f},
                    {"OE1", "CB", "CG", "CD", 1.25f, 120.0f, chi3},
                    {"OE2", "CB", "CG", "CD", 1.25f, 120.0f, chi3 + 180.0f}});
  }
  // NH1 lies at the given dihedral and NH2 opposite it; each nitrogen's two hydrogens sit at 0 and
  // 180, so the pairs can be traced after an exchange.
  ResidueSpec arg(float nh1) {
    return residue("ARG",
                   {{"CG", "N", "CA", "CB", 1.52f, 114.0f, -60.0f},
                    {"CD", "CA", "CB", "CG", 1.52f, 113.0f, 180.0f},
                    {"NE", "CB", "CG", "CD", 1.46f, 112.0f, 180.0f},
                    {"CZ", "CG", "CD", "NE", 1.33f, 124.0f, 180.0f},
                    {"NH1", "CD", "NE", "CZ", 1.33f, 120.0f, nh1},
                    {"NH2", "CD", "NE", "CZ", 1.33f, 120.0f, nh1 + 180.0f},
                    {"HH11", "NE", "CZ", "NH1", 1.0f, 120.0f, 0.0f},
                    {"HH12", "NE", "CZ", "NH1", 1.0f, 120.0f, 180.0f},
                    {"HH21", "NE", "CZ", "NH2", 1.0f, 120.0f, 0.0f},
                    {"HH22", "NE", "CZ", "NH2", 1.0f, 120.0f, 180.0f}});
  }
  // The default submodel 3 is treated by these tests as the heavy-atom topology, and 2 as the
  // all-atom one. inddihs must run after the model is built, because chi() reads the dihedral atom
  // indices it fills in.
  void build(const std::vector<ResidueSpec> &residues, int submodel = 3) {
    trv::test::build_model(*mdl, residues);
    libs->topology.submodel = submodel;
    ASSERT_EQ(
        trv::flag_of([&] { trv::dihedral_routines::inddihs(*mdl, *libs); }), 0);
  }
  int atom(int r, const std::string &name) {
    return trv::atom_residue_routines::find_atom_name(mdl->cd, mdl->seq.nres, r,
                                                      name);
  }
  Point xyz(int r, const std::string &name) {
    const int i = atom(r, name);
    return {mdl->cd.x(i), mdl->cd.y(i), mdl->cd.z(i)};
  }
  // The deciding dihedral of residue r of type d, degrees.
  float chi(int r, int d) {
    const std::array<int, 4> a{mdl->idihres(1, d, r), mdl->idihres(2, d, r),
                               mdl->idihres(3, d, r), mdl->idihres(4, d, r)};
    return im::get_iupac_dihedral(mdl->cd.x.elements(), mdl->cd.y.elements(),
                                  mdl->cd.z.elements(), mdl->cd.natm, a);
  }
  void run() {
    ASSERT_EQ(trv::flag_of([&] { im::iupac_model(*mdl, *libs); }), 0);
  }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
};

TEST_F(IupacModel,
       PheRingOutsideNinetyExchangesHeavyAtomsAndNotesTheHydrogens) {
  build({ring("PHE", 120.0f, false), ring("TYR", 90.0f, false),
         ring("PHE", -150.0f, false)});
  // The coordinates are recorded before the exchange; afterwards the atom names stay in place and
  // the coordinates swap between the pairs.
  const Point cd1 = xyz(1, "CD1"), cd2 = xyz(1, "CD2"), ce1 = xyz(1, "CE1"),
              ce2 = xyz(1, "CE2");
  const Point tyr_cd1 = xyz(2, "CD1");
  ASSERT_NEAR(chi(1, 6), 120.0f, 0.01f);
  LogCapture log;
  run();
  EXPECT_EQ(xyz(1, "CD1"), cd2);
  EXPECT_EQ(xyz(1, "CD2"), cd1);
  EXPECT_EQ(xyz(1, "CE1"), ce2);
  EXPECT_EQ(xyz(1, "CE2"), ce1);
  EXPECT_EQ(mdl->cd.atmnam(atom(1, "CD1")).view(), "CD1");
  EXPECT_NEAR(chi(1, 6), -60.0f, 0.01f);
  // Residue 3 was built at -150; after the exchange it reads -150 + 180 = 30, just as residue 1
  // goes from 120 to -60.
  EXPECT_NEAR(chi(3, 6), 30.0f, 0.01f);
  // Exactly 90 degrees is left alone.
  EXPECT_EQ(xyz(2, "CD1"), tyr_cd1);
  // Message 483 appears once for each exchanged PHE, and 397 once for each ring left without
  // exchanged hydrogens.
  EXPECT_EQ(log.count_message(483), 2);
  EXPECT_EQ(log.count_message(397),
            2); // heavy-atom topology: ring hydrogens not exchanged
  EXPECT_EQ(log.count_message(484), 0);
  EXPECT_TRUE(log.contains("ring hydrogens"));
}

TEST_F(IupacModel, AllAtomTopologyExchangesRingHydrogensAndLeavesAcids) {
  // Under the all-atom topology the TYR at 150 swaps its ring hydrogens too, the ASP at 150 keeps
  // its oxygens, and the ARG swaps NH1 and NH2.
  build({ring("TYR", 150.0f, true), asp(150.0f), arg(120.0f)}, 2);
  const Point hd1 = xyz(1, "HD1"), he2 = xyz(1, "HE2"), od1 = xyz(2, "OD1");
  const Point nh1 = xyz(3, "NH1"), hh11 = xyz(3, "HH11"), hh22 = xyz(3, "HH22");
  LogCapture log;
  run();
  EXPECT_EQ(xyz(1, "HD2"), hd1);
  EXPECT_EQ(xyz(1, "HE1"), he2);
  EXPECT_EQ(xyz(2, "OD1"), od1); // the acid keeps its oxygens
  EXPECT_EQ(xyz(3, "NH2"), nh1);
  // The hydrogens follow their nitrogens: HH11 with HH21, HH12 with HH22.
  EXPECT_EQ(xyz(3, "HH21"), hh11);
  EXPECT_EQ(xyz(3, "HH12"), hh22);
  // After the exchange, HH11 and HH12 still sit 1.0 from the new NH1, so the hydrogens moved with
  // their nitrogen.
  for (const char *h : {"HH11", "HH12"}) {
    const Point a = xyz(3, h), n = xyz(3, "NH1");
    EXPECT_NEAR(std::hypot(a[0] - n[0], a[1] - n[1], a[2] - n[2]), 1.0f, 1e-3f)
        << h;
  }
  // 483 for the ring; 485, 397 and 484 in that order for the acid; 487.
  std::vector<int> order;
  // Message codes are read from records with a seven-character prefix, an underscore at index 7
  // and three digits at indices 8 to 10.
  for (const std::string &record : log.records())
    if (record.size() >= 14 && record[7] == '_')
      order.push_back(std::stoi(record.substr(8, 3)));
  EXPECT_EQ(order, (std::vector<int>{483, 485, 397, 484, 487}));
  EXPECT_EQ(log.count_message(397), 1);
}

TEST_F(IupacModel, HeavyAtomTopologyExchangesAcidOxygens) {
  // GLU built at -120 reads 60 after the exchange (-120 + 180); ASP at 150 is exchanged under this
  // heavy-atom topology.
  build({asp(150.0f), glu(-120.0f), ring("PHE", 100.0f, false)});
  const Point od2 = xyz(1, "OD2"), oe1 = xyz(2, "OE1");
  LogCapture log;
  run();
  EXPECT_EQ(xyz(1, "OD1"), od2);
  EXPECT_EQ(xyz(2, "OE2"), oe1);
  EXPECT_NEAR(chi(2, 7), 60.0f, 0.01f);
  EXPECT_EQ(log.count_message(485), 1);
  EXPECT_EQ(log.count_message(486), 1);
  EXPECT_EQ(log.count_message(484), 0);
}

TEST_F(IupacModel, UndefinedDihedralMissingPairAtomAndOtherTypes) {
  // A TYR without a ring, an all-atom PHE without hydrogens, and an ALA.
  build({residue("TYR", {}), ring("PHE", 120.0f, false), residue("ALA", {})},
        2);
  mdl->seq.irestyp(3) = 21; // types above 20 are untouched whatever they hold
  const Point cd1 = xyz(2, "CD1");
  LogCapture log;
  run();
  // The TYR without ring atoms has an undefined dihedral and gets message 638 naming it.
  EXPECT_EQ(log.count_message(638), 1);
  EXPECT_TRUE(log.contains("TYR"));
  EXPECT_EQ(xyz(2, "CD2"), cd1);        // heavy pairs still exchanged
  EXPECT_EQ(log.count_message(397), 2); // HD1/HD2 and HE1/HE2 missing
  EXPECT_TRUE(log.contains("HD1 and HD2"));
  // An error code of -1 means no error was recorded, even with the undefined dihedral and the
  // missing hydrogens.
  EXPECT_EQ(trv::test::current_error().code, -1);
}

TEST_F(IupacModel, ExportedFunctionRefusesAModelWithoutAtoms) {
  int ierr = -1;
  // A model with no atoms is refused with ierr 1, and the recorded error carries message 582E.
  trv_model_to_iupac(mdl.get(), libs.get(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(trv::test::current_error().message.find("582E>"), std::string::npos)
      << trv::test::current_error().message;
}

} // namespace
