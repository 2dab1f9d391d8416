// Test fixtures for residue topologies.
#include "support/topology_fixtures.hpp"

#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"
#include "topology/read_topology_module.hpp"

#include <gtest/gtest.h>

namespace trv::test {

TopologyLibraries::TopologyLibraries()
{
  if (residues_common::strpool == nullptr) strpool_new_(residues_common::strpool);
  EXPECT_EQ(read_shipped_restyp(**this), 0);
  EXPECT_EQ(flag_of([&] { rdlib_routines::rdvdw((trvlib_dir() / "radii.lib").string(), **this); }), 0);
  alloc_routines::amaxlibraries(**this);
}

std::filesystem::path topology_fixture(const std::string& name)
{
  return trvlib_dir().parent_path() / "tests" / "data" / "topology" / name;
}

std::string pool_name(const strpool* pool, int id)
{
  FixedText<80> text;
  strpool_get_strn_(pool, id, text);
  return text.str();
}

int read_topology_path(libraries& libs, const std::filesystem::path& path)
{
  return flag_of([&] {
    OpenFile fh(path.string(), "r");
    read_topology_module::read_topology_command(fh, libs.topology, libs);
    fh.close();
  });
}

int read_topology_text(libraries& libs, const std::string& text)
{
  TempDir dir;
  return read_topology_path(libs, dir.write("topology.rtf", text));
}

}  // namespace trv::test
