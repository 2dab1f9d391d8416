// Test fixtures for residue topologies.
#include "support/topology_fixtures.hpp"

#include "objects/special_common.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"
#include "topology/read_parameters_module.hpp"
#include "topology/read_topology_module.hpp"

#include <gtest/gtest.h>

namespace trv::test {

TopologyLibraries::TopologyLibraries()
{
  // The name pool is shared by the whole process, so it is made only when none exists yet; a later
  // fixture reuses the pool that an earlier one made.
  if (residues_common::strpool == nullptr) strpool_new_(residues_common::strpool);
  // EXPECT rather than ASSERT lets the constructor run on after a failed read, so the object is
  // always fully built and its destructor still frees the record.
  EXPECT_EQ(read_shipped_restyp(**this), 0);
  EXPECT_EQ(flag_of([&] { rdlib_routines::rdvdw((trvlib_dir() / "radii.lib").string(), **this); }), 0);
  // This call comes after both reads, so it sees the residue and atom types they loaded.
  alloc_routines::amaxlibraries(**this);
}

std::filesystem::path topology_fixture(const std::string& name)
{
  // The test data sit beside trvlib under the same parent directory, the source tree.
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
  // Opening, reading and closing all run inside flag_of, so a file that cannot be opened also
  // shows in the returned flag.
  return flag_of([&] {
    OpenFile fh(path.string(), "r");
    read_topology_module::read_topology_command(fh, libs.topology, libs);
    fh.close();
  });
}

int read_topology_text(libraries& libs, const std::string& text)
{
  // The temporary directory and its file last until the function returns, which is after the read
  // has finished.
  TempDir dir;
  return read_topology_path(libs, dir.write("topology.rtf", text));
}

GroupRestraints::GroupRestraints(const std::vector<std::string>& class_names)
{
  special_common::tarvesse_initialized = true;
  memory_group_restraints::new_group_restraints(gr_);
  // ncls is set before the allocation call so the arrays fit all the classes; grpatm is 1-based,
  // so for mini_classes() "NH1_BB" goes to class 1 and "S_CYS" to class 5.
  gr_->classes.ncls = static_cast<std::int32_t>(class_names.size());
  alloc_routines::amaxgroup_restraints(*gr_);
  for (std::size_t c = 0; c < class_names.size(); ++c)
    gr_->classes.grpatm(static_cast<std::int32_t>(c + 1)) = class_names[c];
}

GroupRestraints::~GroupRestraints() { memory_group_restraints::free_group_restraints(gr_); }

std::vector<std::string> mini_classes() { return {"NH1_BB", "CT1_CA", "C_BB", "O_BB", "S_CYS"}; }

int read_parameters_path(libraries& libs, group_restraints& gr, const std::filesystem::path& path,
                         bool accept_parameters, bool accept_mode)
{
  return flag_of([&] {
    OpenFile fh(path.string(), "r");
    read_parameters_module::read_parameters(fh, libs.parameters, gr, accept_parameters, accept_mode, libs);
    fh.close();
  });
}

int read_parameters_text(libraries& libs, group_restraints& gr, const std::string& text, bool accept_parameters,
                         bool accept_mode)
{
  TempDir dir;
  return read_parameters_path(libs, gr, dir.write("parameters.prm", text), accept_parameters, accept_mode);
}

}  // namespace trv::test
