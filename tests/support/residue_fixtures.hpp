// Test fixtures for residue types and residue identifiers: libraries and
// model records that free themselves, residue-type libraries read from
// text or from the shipped trvlib/restyp.lib, and models with chains of
// numbered residues built in memory.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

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
