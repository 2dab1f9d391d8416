// Submodel topologies: reducing the residue topology of a `libraries`
// record, in place, to one of its submodels.
//
// A submodel is a reduced representation in which some atoms do not exist
// (for example the heavy-atom model, without hydrogens). The submodel
// definition file (library key MODELS_LIB) gives each atom of each residue
// and patch entry one atom type per submodel, "####" for an atom that the
// submodel lacks; read_topology_module::rdmodtop reads it into `atmmod`:
//
//   RESI ALA                 entry: RESI or PRES in columns 1-4, name in 6-9
//   ATOM N    NH1  NH1       types of the entry's atoms in ATOM order,
//   ATOM HN   H    ####      one column per submodel (at most 11)
//
// Reducing to submodel s = topology::submodel: each absent atom hands its
// charge, split equally, to the present atoms bonded to it (directly or
// through other absent atoms); the absent atoms are removed; the charges
// are brought back to the entry's total charge in proportion to their
// magnitudes; every bond, angle, dihedral, improper, IC record and patch
// deletion record naming a removed atom is dropped. A patch record may also
// name atoms that residue type 1's reduced entry keeps (the backbone of the
// residue the patch applies to). The removed atoms are gone until the
// topology is read again; `atmmod` rows are not moved, so the submodel file
// is read again before another reduction.
#pragma once

#include "objects/memory_libraries.hpp"

#include <string>
#include <vector>

namespace trv::make_topology_model_module {

// What the exported make function does: a topology must be held (589), the
// submodel file lib_common::modlib is read, its column count must equal the
// radii library's number of radius sets (585) and `submodel` must be one
// of its columns (247); then make_topology_model. Nothing is removed when
// a check fails.
void make_topology_model_command(topology& top, const libraries& libs);

// Reduces residue types 1..maxrestop (type 1 first) and patches
// 1..npatchtyp to submodel `submodel` (message 521 first). The caller has
// checked that `submodel` is a column of `atmmod`.
void make_topology_model(topology& top);

// Reduces one entry. `reference` receives the kept names of residue type
// 1 (when `first`) and is consulted for the records of a patch.
void make_topology_restyp(residue_type& entry, int submodel, std::vector<std::string>& reference, bool first,
                          patch_type* patch);

// The atoms present in the submodel that are bonded to atom `atom` of the
// entry, directly or through absent atoms, each once, in the order found.
std::vector<int> get_bnded(int atom, const residue_type& entry, int submodel);

// Keeps the records (`per` names each, `count` of them) whose names all
// exist: the bare name (prefixes removed) of every name is in `names`, or in
// `reference` when it is given. Kept records move down in order; returns
// the former position of each kept record.
std::vector<std::int32_t> rmbnd(const std::vector<std::string>& names, Array<FixedText<7>, 2>& records, int per,
                                std::int32_t& count, const std::vector<std::string>* reference);

}  // namespace trv::make_topology_model_module
