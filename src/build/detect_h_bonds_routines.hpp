// Hydrogen bonds of a model by geometry between donor and acceptor heavy
// atoms, written as a text table (the ".hbnds" file of write_data).
//
// Donors and acceptors come from the donor/acceptor library
// (rdlib_routines::rd_dnr_accpt, by PDB residue name and atom name). A
// donor D and an acceptor A with its bonded antecedent AA form a bond when
// 2.5 <= |DA| <= 3.5 Angstrom, the angle AA-A-D is at least 120 degrees and
// their residue indices differ by 2 or more. Pairs are taken donors outer,
// acceptors inner, in list order, so an atom that both donates and accepts
// can appear twice. An acceptor whose antecedent the residue lacks takes no
// part (no coordinate is read for a missing atom).
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::detect_h_bonds_routines {

// The atoms and residues the table reads: per-atom spans hold at least
// `natm` elements, per-residue spans at least `nres`; indices are 1-based.
struct atoms_view {
  int natm = 0;
  int nres = 0;
  std::span<const float> x, y, z;
  std::span<const FixedText<4>> atmnam;
  std::span<const std::int32_t> iresatm;   // residue of each atom
  std::span<const std::int32_t> iatmr1;    // first atom of each residue
  std::span<const std::int32_t> irestyp;   // residue type of each residue
  std::span<const std::int32_t> resnum;
  std::span<const FixedText<1>> inscode;
  std::span<const FixedText<20>> chain;    // chain identifier of each residue
};

// Writes the table of the model's hydrogen bonds to `output` (replaced):
// the two header lines
//   "#   DONOR                ACCEPTOR"
//   "#   RES    ATOM          RES    ATOM    HBOND_TYPE  DISTANCE ANGLE(D-A-AA)"
// then one line per bond: donor residue number and insertion code (PDB
// field, hybrid-36 above 9999) in 1-5, first character of its chain
// identifier in 7, CHARMM residue name 9-12, atom name 14-17; the same for
// the acceptor in 22-26, 28, 30-33 and 35-38; donor type, "-" and acceptor
// type in 43-47; distance F6.2 in 53-58 and angle D-A-AA F6.2 in 63-68;
// trailing blanks dropped. The library `library` is read first: when it or
// the output cannot be opened the reader's or the file layer's message is
// written, nothing is written to `output`, and the call fails.
void detect_h_bonds(std::string_view library, const atoms_view& atoms, std::string_view output,
                    const libraries& libs);
// The same for the real atoms of a model.
void detect_h_bonds(const model& mdl, std::string_view library, std::string_view output, const libraries& libs);

}  // namespace trv::detect_h_bonds_routines
