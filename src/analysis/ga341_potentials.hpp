// The GA341 statistical potentials and the reduced residue model they are
// evaluated on.
//
// Two plain-text tables: the pair potential (40 x 40 x 7 x 30 values, pair
// atom types, sequence-separation class, distance class) and the surface
// potential (20 x 20 values, residue type, class of the number of CB
// neighbours). The reduced model is the list of CA and CB atoms of the
// standard residues of one chain of a model, with a virtual CB for every
// glycine. The model and the libraries (passed untyped, as the assessment
// command receives them) are read through their records' accessors.
//
// Failures are reported through trv_logerror with the routine's name and
// an error class, and the functions return false; nothing ends the process
// and everything allocated is owned by the values returned.
//
//   std::vector<double> pair;
//   if (!ga341::read_pair_potential(path, pair)) return 1;
//   ga341::atom_list atoms;
//   if (!ga341::read_model_atoms(model, libs, '_', atoms)) return 1;
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace trv::ga341 {

// Residue tables: three-letter names (GLU before GLN) and one-letter codes.
inline constexpr std::array<std::string_view, 20> aa_3_letter = {
    "ALA", "ARG", "ASN", "ASP", "CYS", "GLU", "GLN", "GLY", "HIS", "ILE",
    "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
inline constexpr std::string_view aa_1_letter = "ARNDCEQGHILKMFPSTWYV";
// Residue k of this order has pair types 2k (CA) and 2k + 1 (CB).
inline constexpr std::string_view pair_type_order = "GAVLIMPFWSTQKYNCEDRH";

inline constexpr int pair_types = 40, separation_classes = 7, distance_classes = 30;
inline constexpr int surface_types = 20, neighbour_classes = 20;
inline constexpr std::size_t pair_table_size = 40 * 40 * 7 * 30;
inline constexpr std::size_t surface_table_size = 20 * 20;

// The one-letter code of a residue name; 'X' for a name not in the table.
char find_aa_type(std::string_view name);
// The three-letter name of a code; "XXX" for a code not in the table.
std::string_view aa_three_letter_code(char code);
// Surface type: position of the name in aa_3_letter; 9999 when absent.
int aa_type(std::string_view name);
// Pair type (0-based) of a CA or CB atom of a residue with this code;
// 9998 for another atom name or code.
int pair_atom_type(char code, std::string_view atom_name);
// Residue volume in cubic angstroms; 0 for another code.
int aa_volume(char code);

// ---- Potential files --------------------------------------------------------------

// Reads the pair potential: one value per line after four integer fields,
// lines in row-major order of the table. A file that cannot be opened is
// an IOError; fewer lines than values, a line longer than 500 characters,
// a missing integer field or a value that does not parse is a
// FileFormatError naming the file and the line.
bool read_pair_potential(const std::string& path, std::vector<double>& table);
// Reads the surface potential: two integer fields, then the value.
bool read_surface_potential(const std::string& path, std::vector<double>& table);

// ---- The reduced residue model ----------------------------------------------------

struct atom {
  int number = 0;          // 1..n in list order
  int model_atom = 0;      // model atom index (1-based)
  std::string name;        // atom name
  std::string residue_name;
  char code = 'X';         // one-letter code
  std::string chain;       // chain identifier
  int residue = 0;         // 1..r in list order
  int model_residue = 0;   // model residue index (1-based)
  float x = 0, y = 0, z = 0, occupancy = 0, b = 0;
  int type = 0;
  int neighbours = 0;      // CB atoms within 10 A (surface term)
};
using atom_list = std::vector<atom>;

// The atoms of the standard residues of one chain of a model: hetero
// residues are skipped; with chain '_' the first chain that holds a
// non-hetero residue is taken, else the chain whose identifier starts with
// `chain`. Residues outside the 20 names lose their atoms. Fails (class 13,
// "Read_PDB_File_1") when no standard residue remains.
bool read_model_atoms(void* model, void* libraries, char chain, atom_list& atoms);

// Atom numbers 1, 2, ... and residue numbers 1, 2, ... by runs of equal
// residue number.
void renumber(atom_list& atoms);
// Number of residues: runs of equal residue number.
int count_residues(const atom_list& atoms);

// Inserts a virtual CB after the O (else OXT) of every glycine, placed by
// rotating C about the N - CA axis by 2 pi / 3 around CA, then renumbers.
// Fails (class 13, "Insert_CB_GLY") for a glycine without N, CA, C, or both
// O and OXT.
bool build_virtual_cb(atom_list& atoms);
// The virtual CB position from N, CA and C (single precision).
std::array<float, 3> virtual_cb_position(const std::array<float, 3>& n, const std::array<float, 3>& ca,
                                         const std::array<float, 3>& c);

// Keeps CA and CB atoms (pair) or CB atoms (surface), then renumbers.
// Fails (class 13) when nothing remains.
bool keep_pair_atoms(atom_list& atoms);
bool keep_surface_atoms(atom_list& atoms);

void set_pair_types(atom_list& atoms);
void set_surface_types(atom_list& atoms);

// Sets the residue codes from `codes` (one per residue, in order), then
// every residue name from its code.
void thread_sequence(atom_list& atoms, const std::vector<char>& codes);

}  // namespace trv::ga341
