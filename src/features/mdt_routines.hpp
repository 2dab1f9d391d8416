// MDT files and the bins of values: the reader of bin-definition files
// (the bins of the library's registered features, then the fixed bins of
// the residue-type and main-chain features) and the reader of MDT table
// files (axes, bin ranges and elements), and the bin search over a list of
// values.
//
// Bin-definition file: lines before, between and after blocks are skipped;
// a line beginning "END" ends it. A block is "FEATURE n" (columns 8-200),
// a name line (not stored), "nbins itsymb", then by itsymb: 0 integer bins
// "1", "2", ... "U"; 1 one symbol line per bin (columns 21-200); 2 one line
// per bin with its range and symbol (the last bin repeats the range before
// it); 3 one line "x0 dx", equal-width ranges and "U". Lines are read into
// 200 columns.
//
// MDT table file (80 columns a line): "OUTPUT OF PROGRAM:" (values follow
// unless "FAKE" is on that line), the axis header "  #  FEATURE NBINS NAME"
// with one line per axis (feature in columns 7-12, bins in 13-18) closed by
// a line whose first six columns are blank, the range header
// "  # ISTART   IEND" with "axis istart iend" per axis, and "MDT TABLE
// START:" with the element count in columns 17-25, then one value a line.
// The end of the file inside a list ends the reading without an error;
// elements the file leaves unread are 0.
//
// The readers throw trv::Failure after their message (261, 270, 413, 714,
// the class-6 error of an unregistered feature, or class 2 when a count
// read from the file cannot be allocated); the file is closed on every
// path. A bin-definition file is read whole before the library changes, so
// a failed read leaves the library as it was; a block's count above
// max_feature_bins is refused (270) before anything is sized, and listed
// bins take memory only as their lines are read. A failed table read keeps
// what was read before in the table.
//
// The set-up of restraint making (mdt_setup.cpp) reads a bin file and a
// table for one restraint kind, checks them, loads the template data the
// table's features need, precalculates the templates' dihedral and
// main-chain classes and the identities of the entries. It throws
// trv::Failure after the message of the failing step; what was filled
// before stays filled.
#pragma once

#include "features/mdt_c.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <span>
#include <string_view>

namespace trv::mdt_routines {

// The most bins a feature of a bin-definition file may have: far above
// any real library (the shipped bin files have tens per feature).
inline constexpr int max_feature_bins = 1000000;

// Reads a bin-definition file into the library (which rdbin first grows to
// 67 entries when it is smaller), then gives features 1, 2, 66 and 67 the
// 22 residue-type bins (CHARMM names of types 1-21 and "u") and features
// 43 and 44 the main-chain class bins of libs (m letters with ranges
// [i - 1, i), then "U").
void rdbin(std::string_view file, mdt_library& lib, const libraries& libs);
// The same reader under its second name.
void initmdtdat(std::string_view file, mdt_library& lib, const libraries& libs);

// Reads an MDT table file; every axis's feature must be in the library and
// have the library's bin count. Ranges and strides are ichkmdt_'s.
void rdmdt(std::string_view file, trv_mdt& mdt, const mdt_library& lib);

// bins[i] = iclsbin_(values[i], lib, ifeat, n) for i < count.
void alliclsbin(int count, std::span<const float> values, std::span<int> bins, const mdt_library& lib, int ifeat,
                int n);

// ---- Set-up for restraint making ---------------------------------------------

// Largest bin count of a dependent feature that densities are made from.
inline constexpr int max_density_bins = 50;

// The template-data settings handed on to getdata_routines::getdata.
struct template_data_settings {
  float contact_distance = 0.0f;
  bool side_chains_only = false;
  int surface_type = 1;
  int column = 1;
  const io_data& io;
};

// Reads the bin file into `lib` and the table into `mdt`, checks the table
// (ichkmdt_) and sets nbinlast to its last axis's bin count (above 50:
// message 223 "MRNGCORR"), then the data flags, the protein count and
// nfeatind = nfeat - 1.
void initusemdt(std::string_view mdt_file, trv_mdt& mdt, mdt_library& lib, std::string_view bin_file,
                const libraries& libs);

// The target entry (seq, s) takes the model's atom and residue counts,
// first atoms, residue numbers, insertion codes and atom names, its arrays
// grown first when they are too small.
void take_model(sequence& seq, structure& s, const model& mdl);

// The whole set-up for restraint kind `kind` (1-9): the target (the last
// entry) takes the model (take_model); then initusemdt, the check of the table against
// the kind (check_routines::chk_rsr_mdt), the template data of entries
// 1..nseq - 1, the test that every template was read (282), precalc over
// the templates and the identities of all entry pairs (fractglsim).
void mdtrsr(int kind, alignment& aln, const model& mdl, std::string_view mdt_file, trv_mdt& mdt, mdt_library& lib,
            std::string_view bin_file, const template_data_settings& settings, libraries& libs);

// The class columns the table's axes need, for entries 1..ntemplates that
// have a structure: main-chain classes (datum 12, imnchw) and dihedral
// classes (data 23-25, 18-21 and 27, idihc columns 2-9); residue types
// (datum 9) need nothing. Each (entry, datum) is computed once per call
// however many axes use it; returns the number so computed. An axis whose
// feature lies outside the library is message 247, one whose datum cannot
// be computed message 414.
int precalc(int ntemplates, int nfeat, const trv_mdt& mdt, alignment& aln, const libraries& libs,
            const mdt_library& lib);

}  // namespace trv::mdt_routines
