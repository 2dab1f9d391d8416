// Test fixtures for residue topologies: a `libraries` record holding the
// shipped residue types and atom types (radii library), the process-wide
// name pool, and readers of topology and submodel files given as text or
// as shipped files.
//
// The mini topology fixture (ALA GLY SER CYS PRO; NTER GLYP PROP CTER DISU,
// with IC records) and its submodel file are tests/data/topology/mini.rtf
// and mini_models.lib, written by tools/make_charmm22_topology.py from the
// same source as trvlib/charmm22_protein.rtf.
#pragma once

#include "support/residue_fixtures.hpp"

#include <filesystem>
#include <string>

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

}  // namespace trv::test
