// Test fixtures for residue topologies: a `libraries` record holding the
// shipped residue types and atom types (radii library), the process-wide
// name pool, and readers of topology and submodel files given as text or
// as shipped files.
//
// The mini topology fixture (ALA GLY SER CYS PRO; NTER GLYP PROP CTER DISU,
// with IC records) and its submodel file are tests/data/topology/mini.rtf
// and mini_models.lib, written by tools/make_charmm22_topology.py from the
// same source as trvlib/charmm22_protein.rtf. The mini parameter fixture
// mini.prm (their atom types) is written by
// tools/make_charmm22_parameters.py; mini_mode.prm holds MODE rows between
// the classes of mini_classes().
#pragma once

#include "objects/memory_group_restraints.hpp"
#include "support/residue_fixtures.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace trv::test {

// A libraries record (see Libraries) that has read trvlib/restyp.lib and
// trvlib/radii.lib; the process-wide name pool exists.
class TopologyLibraries : public Libraries {
public:
  TopologyLibraries();
  trv::topology& top() { return get()->topology; }
};

// tests/data/topology/<name>.
std::filesystem::path topology_fixture(const std::string& name);

// The text of an id in a name pool ("" for an id outside it).
std::string pool_name(const strpool* pool, int id);

// Reads a topology file as the exported read does (read_topology_command);
// returns the error flag.
int read_topology_path(libraries& libs, const std::filesystem::path& path);
// The same for a file holding `text`.
int read_topology_text(libraries& libs, const std::string& text);

// A `group_restraints` record on the live list for the life of the object,
// whose atom classes 1..n are named `class_names` (no atom entries), as the
// atom-class file would leave them.
class GroupRestraints {
public:
  explicit GroupRestraints(const std::vector<std::string>& class_names = {});
  ~GroupRestraints();
  GroupRestraints(const GroupRestraints&) = delete;
  GroupRestraints& operator=(const GroupRestraints&) = delete;
  group_restraints& operator*() { return *gr_; }
  group_restraints* operator->() { return gr_; }
  group_restraints* get() { return gr_; }

private:
  group_restraints* gr_ = nullptr;
};

// The class names of the MODE rows of mini_mode.prm.
std::vector<std::string> mini_classes();

// Reads a parameter file into libs.parameters and `gr`; returns the error
// flag.
int read_parameters_path(libraries& libs, group_restraints& gr, const std::filesystem::path& path,
                         bool accept_parameters = true, bool accept_mode = true);
// The same for a file holding `text`.
int read_parameters_text(libraries& libs, group_restraints& gr, const std::string& text,
                         bool accept_parameters = true, bool accept_mode = true);

}  // namespace trv::test
