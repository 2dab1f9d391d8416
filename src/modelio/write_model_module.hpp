// Writing models: the model-write command and the writers of PDB, mmCIF,
// CHARMM, UHBD and GRASP coordinate files.
//
// `write_model` checks the model and the atom list, parses FILE_FORMAT
// and runs the writer of each chosen word on the caller's open file, in
// the order PDB, MMCIF, GRASP, CHARMM, UHBD. The PDB writer (`wrpdb`)
// writes the atoms of a list in the list's order with serial numbers
// counted over atoms and TER records; given the model that owns the
// coordinates it adds the model's header values (objective function,
// template identity, extra header text), its disulfide records and places
// TER by chain connectivity. `wrpdb_whole` writes a bare structure;
// `wrpdb3` copies a PDB file with transformed coordinates. The CHARMM,
// UHBD and GRASP writers render every atom of a model in index order.
//
// Fixed columns: numbers are right-justified and fill their field with
// "*" when they do not fit; texts give their leftmost characters; every
// line loses its trailing blanks. Serials up to 99999 are decimal, larger
// ones the 5-character hybrid-36 text ("A0000" is 100000, "a0000"
// 43770016, five asterisks beyond 87440031).
//
// Errors throw trv::Failure after their message. A write error of the
// file layer is taken after the first line of the PDB, CHARMM and GRASP
// writers, after every UHBD line and at the end of `write_model`; lines
// written before it stay. The writers never open or close the caller's
// file (`wrpdb3` opens and closes its own two).
#pragma once

#include "numerics/algebra_routines.hpp"
#include "objects/memory_coordinates.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_sequence.hpp"
#include "runtime/fixed_text.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct trv_file;

namespace trv::write_model_module {

// ---- The command --------------------------------------------------------------

// Writes `mdl` to `fh` in the formats of `file_format` ("PDB MMCIF GRASP
// CHARMM UHBD", any case, "ALL" for every one). The PDB writer takes the
// atoms of `selection` (1-based, in writing order) or, with `all_atoms`,
// every atom in index order, and so does the mmCIF writer; `no_ter` is the
// PDB writer's, `extra_header` the PDB and mmCIF writers'. Fails, writing
// nothing, on a model without atoms (582), a selection entry outside
// 1..natm (596) or longer than natm (591), or a refused option.
void write_model(trv_file* fh, const model& mdl, std::span<const int> selection, std::string_view file_format,
                 bool no_ter, bool all_atoms, std::string_view extra_header, const libraries& libs);

// ---- PDB ------------------------------------------------------------------------

// Writes the atoms `atoms` of `cd` (1-based indices, in order) as one PDB
// file: EXPDTA, with `mdl` its REMARK 6 values and the extra header texts
// (the model's, then `extra_header`), the BLK residue list, with `mdl` SSBOND, then the atoms with TER records
// (none with `no_ter`), with `mdl` CONECT, END; then messages 533/534 (long
// chain identifiers) and 568. The indices must lie in 1..cd.natm.
void wrpdb(trv_file* fh, const coordinates& cd, const sequence& seq, std::span<const int> atoms, bool no_ter,
           std::string_view extra_header, const libraries& libs, const model* mdl = nullptr);

// wrpdb of every atom in index order, with TER, without a model.
void wrpdb_whole(trv_file* fh, const coordinates& cd, const sequence& seq, const libraries& libs);

// One SSBOND line per disulfide pair of the model (iss, nss) with the
// distance of the two SG atoms; a pair naming a residue outside the model
// or one without an SG atom is skipped with warning 592.
void write_pdb_ssbond(trv_file* fh, const model& mdl);

// One CONECT line per disulfide pair whose two SG atoms were both written:
// serial_for_ind[i] is atom i's serial (0 when not written; index 0 unused).
void write_pdb_conect(trv_file* fh, const model& mdl, std::span<const int> serial_for_ind);

// "REMARK   6 TARVESSE BLK RESIDUE <residue id>" for every residue whose
// type's one-letter code is "." or, in mmCIF form, a `_tarvesse_blk`
// loop of their identifiers followed by "#" (nothing without such a
// residue).
void write_pdb_blk_residues(trv_file* fh, bool mmcif, const coordinates& cd, const sequence& seq,
                            const libraries& libs);

// The SG atoms of disulfide pair k of the model; zeros when a residue lies
// outside the model or has no SG atom (with warning 592 under
// `warn_routine` unless it is empty).
std::array<int, 2> disulfide_atoms(const model& mdl, int k, std::string_view warn_routine);

// Chain of each residue (element r, 1..nres; element 0 unused): the
// highest chain whose first residue is at most r, 0 when none.
std::vector<int> chains_of_residues(const sequence& seq);

// ---- mmCIF ---------------------------------------------------------------------

// Writes the atoms `atoms` of `mdl` (1-based indices, in order) as one
// mmCIF data block "model": the library's items (version, producer,
// objective function when defined, template identity when not negative),
// `extra_header` as one line, citation and software, the BLK residues,
// the residue types used, entities (chains with equal sequences share
// one), chains, polymer sequences, resolution and R factor, disulfides
// (pairs whose SG atoms exist), the atoms and their element symbols; then
// message 568. A write error of the file layer, taken after the polymer
// and refinement items, fails before the disulfides and atoms.
void wrmmcif(trv_file* fh, const model& mdl, std::span<const int> atoms, std::string_view extra_header,
             const libraries& libs);

// The entity of each chain (element c - 1 for chain c, from 1) and the
// first chain of each entity (element e - 1): a chain whose sequence
// matches an earlier chain's takes its entity.
struct cif_entities {
  std::vector<int> of_chain;
  std::vector<int> first_chain;
  int count() const { return static_cast<int>(first_chain.size()); }
};
cif_entities get_cif_entity_mapping(const sequence& seq);

// The sections of wrmmcif.
void write_mmcif_citations(trv_file* fh);
void write_mmcif_software(trv_file* fh);
void write_mmcif_chem_comp(trv_file* fh, const sequence& seq, const libraries& libs);
void write_mmcif_entity(trv_file* fh, const cif_entities& entities);
void write_mmcif_struct_asym(trv_file* fh, const sequence& seq, const cif_entities& entities);
void write_mmcif_sequence(trv_file* fh, const sequence& seq, const cif_entities& entities, const libraries& libs);
void write_mmcif_ssbond(trv_file* fh, const model& mdl, const std::vector<int>& chain_of);

// Chain-end tables, one entry per chain (element c - 1 for chain c): the
// residue after whose last written atom the chain's TER goes, -1 for none.
// The HETATM rule: the last residue of the chain whose type is not HETATM.
std::vector<int> get_chain_ends(const sequence& seq, const libraries& libs);
// The HETATM-rule entry of chain c.
int get_atm_chain_end(const sequence& seq, int c, const libraries& libs);
// With bonds in the model's topology, the last residue of the chain bonded
// to the one before it (-1 when none is); the HETATM rule without bonds
// and for chains of one residue.
std::vector<int> get_chain_ends_model(const model& mdl, const libraries& libs);

// The TER test after an atom of chain c: false when the chain's entry is
// -1 (or c is no chain of the table); true when there is no next atom
// (next_atom -1); else true when the entry is below the next atom's residue.
bool end_of_connected_chain(const coordinates& cd, int c, int next_atom, std::span<const int> chain_ends);

// "EXPDTA    THEORETICAL MODEL, TARVESSE <short version> <date and time>".
std::string pdbhead();

// Copies the PDB file `input` to `output` with the coordinates of every
// ATOM and HETATM line replaced by R x + t (R column by column). Every
// line is read (cut to 80 characters) and checked before the output is
// opened; the output is written to a temporary file in its directory and
// renamed over `output` only when complete, so the two names may be the
// same file and a failure never leaves a partial output. A coordinate
// field that is not a number fails with 702 (line number, input name).
void wrpdb3(std::string_view input, std::string_view output, algebra_routines::mat3 r,
            algebra_routines::vec3 t);

// ---- CHARMM, UHBD, GRASP ----------------------------------------------------------

// CHARMM coordinate file of every atom; message 566.
void wrchrm(trv_file* fh, const model& mdl, const libraries& libs);

// UHBD coordinate file with charges of the first natm atoms; message 567.
// The spans hold the model's per-atom (x, y, z, charges, names, iresatm)
// and per-residue (types) values.
struct uhbd_atoms {
  std::span<const float> x, y, z, charges;
  std::span<const FixedText<4>> names;
  std::span<const int> iresatm;
  std::span<const int> restyp;
  int natm = 0;
  int nres = 0;
};
void wruhbd(trv_file* fh, const uhbd_atoms& atoms, const libraries& libs);
// The model's arrays as wruhbd takes them.
uhbd_atoms uhbd_atoms_of(const model& mdl);

// GRASP file (PDB-like with radius and charge) of every atom; message 566.
// Fails with 203 before writing when an atom's type (iatttyp) lies outside
// the radii library's atom types.
void wrgrasp(trv_file* fh, const model& mdl, const libraries& libs);

// The sum of the first n charges; 0 when n is below 1.
float totchrg(std::span<const float> charges, int n);

// ---- Atom serials ---------------------------------------------------------------

// The 5-character serial field for a serial of 100000 or more (five
// asterisks for a smaller one, which the writer puts in decimal itself).
std::string hybrid36_encode(int serial);

// Five base-36 digits of `value` (most significant first) taken from the
// 36-character `alphabet`; `value` must not be negative.
std::string base36_encode(int value, std::string_view alphabet);

}  // namespace trv::write_model_module
