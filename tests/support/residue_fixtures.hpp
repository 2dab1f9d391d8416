// Test fixtures for residue types and residue identifiers: libraries and
// model records that free themselves, residue-type libraries read from
// text or from the shipped trvlib/restyp.lib, and models with chains of
// numbered residues built in memory.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <array>
#include <string>
#include <vector>

namespace trv::test {

// A `libraries` record on the live list for the life of the object. Marks
// the library as started, which record creation requires.
class Libraries {
public:
  Libraries();
  ~Libraries();
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;
  libraries& operator*() { return *libs_; }
  libraries* operator->() { return libs_; }
  libraries* get() { return libs_; }

private:
  libraries* libs_ = nullptr;
};

// A `model` record on the live list for the life of the object.
class Model {
public:
  Model();
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  model& operator*() { return *model_; }
  model* operator->() { return model_; }
  model* get() { return model_; }

private:
  model* model_ = nullptr;
};

// An `alignment` record on the live list for the life of the object.
class Alignment {
public:
  Alignment();
  ~Alignment();
  Alignment(const Alignment&) = delete;
  Alignment& operator=(const Alignment&) = delete;
  alignment& operator*() { return *aln_; }
  alignment* operator->() { return aln_; }
  alignment* get() { return aln_; }

private:
  alignment* aln_ = nullptr;
};

// Reads a residue-type library from `text` (written to a temporary file)
// into libs; returns the reader's error flag.
int read_restyp_text(libraries& libs, const std::string& text);
// Reads the shipped residue-type library; returns the error flag.
int read_shipped_restyp(libraries& libs);

// One chain of a model built in memory: `count` residues numbered from
// `first_number`, all of residue type `type`, with `atoms_per_residue`
// atoms each (named "CA", "CB", ... in turn).
struct ChainSpec {
  std::string segid;
  int first_number;
  int count;
  int type = 1;
  int atoms_per_residue = 1;
};
// Replaces the model's atoms, residues and chains by the given chains,
// residue after residue; insertion codes are blank.
void build_model(model& mdl, const std::vector<ChainSpec>& chains);
// Chain A: residues 1-100 numbered 1-100; chain B: residues 101-150
// numbered 1-50.
void build_two_chain_model(model& mdl);

// Models with named atoms at given positions, for the dihedral and atom
// class tests.
using Point = std::array<float, 3>;
struct AtomSpec {
  std::string name;
  Point xyz;
  std::string element = "";
};
struct ResidueSpec {
  int type;
  std::vector<AtomSpec> atoms;
};
struct ChainAtoms {
  std::string segid;
  std::vector<ResidueSpec> residues;
  int first_number = 1;
};
// Replaces the model's atoms, residues and chains, residue after residue;
// residues are numbered from first_number within each chain, insertion
// codes are blank.
void build_atom_model(model& mdl, const std::vector<ChainAtoms>& chains);
// The point d with |cd| = bond, angle b-c-d and dihedral a-b-c-d (degrees).
Point place_atom(const Point& a, const Point& b, const Point& c, float bond, float angle, float torsion);
// Residues of the given types with N, CA, C and CB (none for glycine,
// type 6) built from phi, psi and omega (degrees) in ideal geometry; the
// chain starts at `origin`. side(i, atoms) may add side-chain atoms to
// residue i (0-based), whose atoms hold N, CA, C, CB in that order.
std::vector<ResidueSpec> build_backbone(const std::vector<int>& types, float phi, float psi, float omega,
                                        const Point& origin = {0.0f, 0.0f, 0.0f});
// Replaces the model's atoms and residues by the given residues, one chain
// "A" numbered from 1.
void build_model(model& mdl, const std::vector<ResidueSpec>& residues);

// One alignment entry: its code, the residue types of its sequence and its
// column of residue indices (0 for a gap), one per position.
struct EntrySpec {
  std::string code;
  std::vector<int> types;
  std::vector<int> column;
};
// Replaces the alignment's entries and positions by the given entries,
// whose columns have one common length.
void build_alignment(alignment& aln, const std::vector<EntrySpec>& entries);
// The residue types of a model, as an entry's sequence.
std::vector<int> residue_types(const model& mdl);

}  // namespace trv::test
