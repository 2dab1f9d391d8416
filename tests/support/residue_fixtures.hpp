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

// Entry `entry` of the alignment (grown to hold it) gets the code, the
// atom file name and the residues of `codes` (one-letter codes, typed with
// libs), in chains split at '/'.
void set_alignment_entry(alignment& aln, int entry, const std::string& code, const std::string& codes,
                         const libraries& libs);
// A sequence of one-letter codes, chains split at '/'.
void set_sequence(sequence& seq, const std::string& codes, const libraries& libs);

// Appends a pseudo atom defined by the given atoms to the model (natmtot
// follows); returns its number k (atom natm + k).
int add_pseudo_atom(model& mdl, const std::vector<int>& defining);
// Appends a rigid body of the given atoms at the end of the model's list.
rigid_body& add_rigid_body(model& mdl, const std::vector<int>& atoms);
// Appends one restraint (integer block, atoms, parameters) to the set,
// growing it; returns its index.
int add_restraint(restraints& rsr, const std::vector<int>& block, const std::vector<int>& atoms,
                  const std::vector<float>& params);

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
// whose columns have one common length; invaln follows the columns.
void build_alignment(alignment& aln, const std::vector<EntrySpec>& entries);
// Entry `entry` of the alignment gets a read template structure of the
// given residues (its sequence takes their types).
void set_template_structure(alignment& aln, int entry, const std::vector<ResidueSpec>& residues);
// The residue types of a model, as an entry's sequence.
std::vector<int> residue_types(const model& mdl);

// One ATOM or HETATM line of a PDB file (78 columns): `name` is the
// 4-column atom-name field as written ("CA" becomes " CA "), `chain` the
// 2-column field of columns 21-22 and `resnum` the 4-column residue field;
// the element defaults to the first letter of the name, right-adjusted.
struct PdbAtom {
  std::string record = "ATOM";
  std::string name = " CA ";
  std::string resname = "ALA";
  std::string chain = " A";
  std::string resnum = "1";
  float x = 0.0f, y = 0.0f, z = 0.0f;
  char altloc = ' ';
  char inscode = ' ';
  float occ = 1.0f, biso = 20.0f;
  std::string element = "";
};
std::string pdb_atom_line(const PdbAtom& a);

}  // namespace trv::test
