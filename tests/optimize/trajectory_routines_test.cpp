// DCD trajectories read by another program. The bytes themselves are
// checked through the C interface (tests/capi/trajectories.c); here
// MDTraj's DCD reader (skipped when it is not installed) must see the
// frames and coordinates we wrote, fixed atoms keeping their first-frame
// positions.
#include "optimize/trajectory_routines.hpp"

#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

namespace tr = trv::trajectory_routines;

// A Python that imports MDTraj (the one on the PATH, else the system
// one); empty when none does.
std::string python_with_mdtraj()
{
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (trv::test::run_program({python, "-c", "import mdtraj"})) return python;
  return {};
}

TEST(TrajectoryPeers, MdtrajReadsOurFramesAllFreeAndFixed)
{
  trv::test::load_messages();
  trv::test::Model mdl;
  std::vector<trv::test::ResidueSpec> residues;
  for (int r = 0; r < 5; ++r)
    residues.push_back({1, {{"CA", {1.5f * static_cast<float>(r), -0.25f * static_cast<float>(r), 3.0f}}}});
  trv::test::build_model(*mdl, residues);
  trv::coordinates& cd = mdl->cd;

  const std::string script =
      "import sys\n"
      "from mdtraj.formats import DCDTrajectoryFile\n"
      "with DCDTrajectoryFile(sys.argv[1]) as f:\n"
      "    xyz = f.read()[0]\n"
      "print(xyz.shape[0], xyz.shape[1])\n"
      "for frame in xyz:\n"
      "    for atom in frame: print('%.4f %.4f %.4f' % tuple(atom))\n";
  trv::test::TempDir dir;
  const std::string python = python_with_mdtraj();
  const std::vector<int> all = {1, 2, 3, 4, 5}, some = {4, 2};
  for (const auto* free_atoms : {&all, &some}) {
    // Three frames; every atom moves by frame, so a fixed atom that took a
    // later position would show.
    std::ostringstream expected;
    expected << "3 5\n";
    const std::string file = (dir / "peer.dcd").string();
    std::int32_t unit = 0;
    ASSERT_EQ(tr::write_header(*mdl, file, 10, *free_atoms, unit), 0);
    std::vector<float> first_x(cd.x.elements().begin(), cd.x.elements().begin() + 5);
    for (int frame = 0; frame < 3; ++frame) {
      if (frame > 0) {
        for (int i = 1; i <= 5; ++i) cd.x(i) += 10.0f;
        tr::write_set(*mdl, *free_atoms, unit);
      }
      for (int i = 1; i <= 5; ++i) {
        const bool moved = frame == 0 || free_atoms->size() == 5 || i == 2 || i == 4;
        char line[64];
        g_snprintf(line, sizeof line, "%.4f %.4f %.4f\n", moved ? cd.x(i) : first_x[static_cast<std::size_t>(i - 1)],
                   cd.y(i), cd.z(i));
        expected << line;
      }
    }
    tr::close(unit);
    std::string printed;
    if (python.empty()) GTEST_SKIP() << "MDTraj is not installed (Debian python3-mdtraj): DCD peer check skipped";
    ASSERT_TRUE(trv::test::run_program({python, "-c", script, file}, &printed)) << printed;
    EXPECT_EQ(printed, expected.str()) << free_atoms->size() << " free atoms";
    for (int i = 1; i <= 5; ++i) cd.x(i) = first_x[static_cast<std::size_t>(i - 1)];
  }
}

}  // namespace
