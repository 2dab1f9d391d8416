// The statistical-potential (SOAP) libraries: the HDF5 file format of the
// pair, orientation-dependent and accessibility potentials, the library
// records read from it, the process-wide sharing of libraries between
// terms, the atom classes that tie model atoms to rows of the tables and
// the per-model cache of class assignments. The pair-filter settings are
// read here and applied in e_soap_pair_module.
//
// File layout (absolute paths): class groups /library/atom_classes (pair,
// accessibility; types of residue and atom), /library/tuples
// (orientation-dependent; residue, atom, partner atom) and
// /library/bond_classes (pair filter; residue, atom, bonded atom), each
// with the datasets class_names (variable-length strings), ntypes (int,
// one per class) and type_names (strings, class by class, type by type);
// /features (int: the feature type of each dimension of /mdt);
// /library/feature<N> with float attributes bin_width and first_bin; the
// group scan with int attributes surftyp, disulfide, bond_span_range (2)
// and chain_span_range (4); /mdt, the float table (pair: classes x
// classes x distance bins; orientation-dependent: distance, angle, angle,
// dihedral bins x tuple classes x tuple classes; accessibility: classes x
// bins).
//
// Every library is opened through trv_hdf_open (name expansion, compressed
// files). Sizes from the file are checked in 64 bits before anything is
// allocated: a table or string set of more than max_elements elements, or
// an extent of 0, is message 950. A feature's bin width must be finite and
// positive and its first bin finite (953). Read failures write their
// message (HDF5 errors through trv_hdf_handle_error) and throw
// trv::Failure.
//
// Sharing: a library is looked up by its file name (compared exactly) in
// the table of its kind and reused, with its reference count raised,
// without reading the file again. A library whose reading failed is
// removed from its table at once, so no term ever sees a partly read
// library and a later request reads the file again. Libraries stay in
// memory until release_all_libraries (at trv_end).
#pragma once

#include "energy/user_terms.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct libraries;
struct model;

namespace soap_library {

// The largest table or string set a library may hold (2^28 elements).
inline constexpr std::int64_t max_elements = std::int64_t{1} << 28;

struct soap_atom_class {
  std::vector<std::vector<std::string>> types;  // each: residue, then one or two atom names ("*": any)
  std::string name;
};

// A set of classes; removing it releases every model's cached data under
// its address. Neither copied nor moved (its address is a cache key).
struct soap_atom_classes {
  explicit soap_atom_classes(int extra_names) : names_minus_one(extra_names) {}
  ~soap_atom_classes();
  soap_atom_classes(const soap_atom_classes&) = delete;
  soap_atom_classes& operator=(const soap_atom_classes&) = delete;

  int names_minus_one;  // 1 for atom classes, 2 for tuple and bond classes
  std::vector<soap_atom_class> classes;
  int count() const { return static_cast<int>(classes.size()); }
};

// Pair-filter settings (applied by e_soap_pair_module). The bond filter is
// on unless both span limits are -1; the chain filter when either chain
// flag is set. Its address keys the per-model filter data.
struct soap_pair_filter {
  soap_pair_filter() = default;
  ~soap_pair_filter();
  soap_pair_filter(const soap_pair_filter&) = delete;
  soap_pair_filter& operator=(const soap_pair_filter&) = delete;

  soap_atom_classes bond_classes{2};
  int disulfide = 0;
  int bond_span[2] = {-1, -1};
  int same_chain_only = 0;
  int other_chain_only = 0;
  bool bond_filter_on() const { return bond_span[0] != -1 || bond_span[1] != -1; }
  bool chain_filter_on() const { return same_chain_only != 0 || other_chain_only != 0; }
};

struct soap_pair_library {
  int refcount = 1;
  soap_atom_classes classes{1};
  float cutoff = 0.0f;
  int block_length = 0;           // 2 bins + 6
  int bins = 0;
  std::vector<float> potential;   // classes x classes spline blocks; (p, q) at (p - 1) C + q - 1
  soap_pair_filter filter;
};

struct soap_od_library {
  ~soap_od_library();             // releases the doublets cached under its address
  int refcount = 1;
  float first_bin[4] = {};
  int bins[4] = {};
  float bin_width[4] = {};
  float inv_bin_width[4] = {};
  std::int64_t stride[6] = {};    // row-major strides of /mdt
  float cutoff = 0.0f;
  soap_atom_classes tuples{2};
  soap_pair_filter filter;
  std::vector<float> potential;
};

struct soap_access_library {
  int refcount = 1;
  soap_atom_classes classes{1};
  int bins = 0;
  int surftyp = 0;
  float first_bin = 0.0f;
  float inv_bin_width = 0.0f;
  std::vector<float> potential;   // classes x bins, one row per class
};

// The data of a SOAP energy term: the file name and the shared library
// (null until read).
template <class Library>
struct soap_term_data {
  std::string file;
  Library* library = nullptr;
};

// Look-up and reading. The library of `file` of that kind: an existing
// one (count + 1, found true) or a new one read at once (count 1); null
// after a failed read (its messages written, the table left without it).
soap_pair_library* get_pair_library(std::string_view file, bool& found);
soap_od_library* get_od_library(std::string_view file, bool& found);
soap_access_library* get_access_library(std::string_view file, bool& found);

// Status 0 and the library in d, or status 1 with d.library null.
int soap_read_library(soap_term_data<soap_pair_library>& d);
int soap_od_read_library(soap_term_data<soap_od_library>& d);
int soap_read_library(soap_term_data<soap_access_library>& d);

// Count - 1; nothing else happens, also at 0.
template <class Library>
void release_library(Library* lib)
{
  if (lib != nullptr) --lib->refcount;
}

// The free function of a SOAP term: releases the library and the data.
template <class Library>
void soap_term_free(void* data)
{
  auto* d = static_cast<soap_term_data<Library>*>(data);
  release_library(d->library);
  delete d;
}

// Makes the data of a SOAP term on `file`, reads (or shares) its library
// with `read` (status 0 or 1) and links the term with the library's
// cutoff; null and status 1, nothing linked, when the library cannot be
// read.
template <class Library, class Read>
energy_term* link_soap_term(energy_term*& head, int position, int group, std::string_view file, int& status,
                            energy_term_eval_func eval, Read&& read)
{
  auto* data = new soap_term_data<Library>{std::string(file), nullptr};
  status = read(*data);
  if (status != 0) {
    delete data;
    return nullptr;
  }
  return energy_term_new(head, position, eval, soap_term_free<Library>, data, group, data->library->cutoff);
}

// Empties the three tables (end of the run).
void release_all_libraries();

// Number of libraries of each kind in the tables (tests).
int library_count_pair();
int library_count_od();
int library_count_access();

// The class (from 1; 0 when none) of atom `atom_name` of a residue of
// type `residue_type` (0: any residue): the first type of the first class
// whose residue field is "*" or the residue's name, and whose atom field
// is "*" or the atom's name ("*" as atom name matches any type). With no
// match, a standard residue's heavy atom is warned about.
int iatmcls(int residue_type, std::string_view atom_name, const soap_atom_classes& classes, const libraries& libs);

// The class of every real atom of the model (atom i at i - 1), cached in
// the model's data store under the classes' address and refilled when the
// model's coordinates or sequence change counter (or its atom count)
// differs from the one stored.
std::span<const int> soap_atom_classes_for_model(const soap_atom_classes& classes, model& mdl, const libraries& libs);

// The spline block of one class pair: header (open, first bin centre,
// last bin centre, width, slopes) placed by the caller, then values; fills
// the second derivatives and the end slopes.
void trv_soap_setup_spline(int bins, std::span<float> block);

}  // namespace soap_library
}  // namespace trv
