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

// One atom of a model built from coordinates.
struct AtomSpec {
  std::string name;
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
// One residue: its type and its atoms in order.
struct ResidueSpec {
  int type = 1;
  std::vector<AtomSpec> atoms;
};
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
