// The write_data command: per-residue (and, for accessibility, per-atom)
// properties of one model, each written as a report file named from a
// common root, with one of them left in the atoms' B column.
//
// The steps run in a fixed order, each only when its OUTPUT word was given:
// PSA (accessibility; ATOMIC_SOL changes what goes into the B column), NGH
// (residue neighbours), DIH (dihedral angles), SSM (secondary structure),
// CRV (main-chain curvature), HBONDS (hydrogen bonds). Each file is written
// only when the root, without trailing blanks, is not empty. The B column
// ends with the values of the last of PSA, NGH, DIH, SSM and CRV that ran;
// PSA always leaves the atom areas in the accessibility array.
//
// A failing step writes its message and throws trv::Failure: the steps
// before it keep their files and B values, the later ones do not run, and
// the work arrays are released on every path.
//
//   optvar output;
//   optvar_routines::read_optvar(write_data_module::output_words, "PSA DIH", output, "OUTPUT", true, false);
//   write_data_module::write_data(output, atoms, {.root = "model", .data_column = 2}, libs);
#pragma once

#include "features/psa_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/optvar_routines.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::write_data_module {

// The words of OUTPUT.
inline constexpr std::string_view output_words = "PSA ATOMIC_SOL NGH DIH SSM CRV HBONDS";

// The model as the command reads and changes it. Per-atom spans hold at
// least `natm` elements, per-residue spans at least `nres`.
struct model_data {
  int natm = 0;
  int nres = 0;
  std::span<float> biso;                     // per atom, out: the chosen per-residue value
  std::span<float> atmacc;                   // per atom, out: the atom areas (PSA)
  std::span<const float> x, y, z;
  std::span<const FixedText<4>> atmnam;
  std::span<const std::int32_t> iresatm;     // residue of each atom (1-based)
  std::span<const std::int32_t> iatmr1;      // first atom of each residue (1-based)
  std::span<const std::int32_t> irestyp;
  std::span<const std::int32_t> resnum;
  std::span<const FixedText<1>> inscode;
  std::span<const FixedText<20>> chain;      // chain identifier of each residue
  const sequence* seq = nullptr;             // the chains' residue ranges (CRV)
};

struct settings {
  std::string_view root;                     // files are root + extension; blank: no files
  int access_type = psa_routines::surface;   // 1 contact, 2 surface
  float probe = 0.0f;                        // 0 means 1.4
  float step = 0.0f;                         // 0 means 0.05
  float radii_factor = 1.0f;                 // scales the library radii
  float neighbour_distance = 0.0f;           // contact distance of NGH
  int data_column = 1;                       // which per-residue value goes to the B column
  bool sidechain_neighbours = false;         // NGH from side-chain atoms only
  std::string_view donor_acceptor_lib;       // the donor and acceptor library of HBONDS
};

// Runs the steps of the words chosen in `output` (read over output_words).
// PSA needs a topology submodel in 1..nvdwset (refused with 873 before the
// radius table is built); without a residue topology it warns with 637 and
// types the atoms by their names. HBONDS needs a root (405).
void write_data(const optvar& output, const model_data& m, const settings& s, const libraries& libs);

}  // namespace trv::write_data_module
