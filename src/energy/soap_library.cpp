/*
 * Reads SOAP statistical-potential libraries from HDF5 files and keeps them in memory for the
 * energy terms. A library is read once per file name: get_library looks the name up in a table per
 * library kind. On a miss it opens the file and reads the classes, then the pair filter where the
 * kind has one, then the potential table. That order matters because the table's extents are
 * checked against the class count. A failed read drops the half-built entry and returns null.
 * soap_atom_classes_for_model maps each real atom to a class with iatmcls and caches the result on
 * the model until its sequence or coordinates change.
 */
#include "energy/soap_library.hpp"

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/model_data.hpp"
#include "residues/atom_residue_routines.hpp"
#include "restraints/spline_restraints_module.hpp"
#include "runtime/failure.hpp"
#include "runtime/hdf5_files.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace trv::soap_library {

namespace {

// ---- HDF5 handles ------------------------------------------------------------------

// Closes an HDF5 identifier on every path.
class handle {
 public:
  // The close function matches the kind of identifier: H5Gclose, H5Dclose, H5Sclose, H5Tclose or
  // H5Aclose.
  handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~handle()
  {
    // A negative identifier means a failed open or one already handed on or closed, so nothing is
    // closed twice.
    if (id_ >= 0) close_(id_);
  }
  // The moved-from handle gets -1, so only the new owner closes; this is what lets the open_*
  // helpers return handles.
  handle(handle&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  handle& operator=(handle&&) = delete;
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }
  // Closes now; false when the close failed.
  bool close()
  {
    const herr_t status = close_(id_);
    // -1 stops the destructor from closing again.
    id_ = -1;
    return status >= 0;
  }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// Writes the pending HDF5 error, then leaves through fail(), which does not return.
[[noreturn]] void hdf_fail()
{
  trv_hdf_handle_error();
  fail();
}

void check(herr_t status)
{
  if (status < 0) hdf_fail();
}

handle open_group(hid_t loc, const char* path)
{
  handle g(H5Gopen2(loc, path, H5P_DEFAULT), H5Gclose);
  if (!g.ok()) hdf_fail();
  return g;
}

handle open_dataset(hid_t loc, const char* path)
{
  handle d(H5Dopen2(loc, path, H5P_DEFAULT), H5Dclose);
  if (!d.ok()) hdf_fail();
  return d;
}

// The open library file and its name for messages.
struct source {
  hid_t id;
  std::string_view file;
};

// Refuses a table or string set with an extent of 0 or more than
// max_elements elements (950) before anything is allocated; returns the
// element count.
std::int64_t checked_count(const source& src, std::string_view dataset, std::span<const hsize_t> extents,
                           std::string_view routine)
{
  // text becomes the extents as "(e1,e2,...)" for message 950.
  std::string text = "(";
  std::int64_t count = 1;
  bool bad = extents.empty();
  for (std::size_t k = 0; k < extents.size(); ++k) {
    if (k > 0) text += ",";
    text += std::to_string(extents[k]);
    // The division test checks the product before it is formed, so the product cannot overflow.
    // With a limit of 1000, extents (10, 200) fail at 200 because 10 > 1000 / 200 = 5.
    if (extents[k] == 0 || extents[k] > static_cast<hsize_t>(max_elements) ||
        count > max_elements / static_cast<std::int64_t>(extents[k]))
      bad = true;
    else
      count *= static_cast<std::int64_t>(extents[k]);
  }
  text += ")";
  if (bad) {
    std::string total = "more than " + std::to_string(max_elements);
    bool zero = false;
    for (const hsize_t e : extents) zero = zero || e == 0;
    // The message names 0 elements for an empty list or a zero extent, and "more than
    // max_elements" for a product that is too large.
    if (zero || extents.empty()) total = "0";
    io_routines::wrtmsg_fail(950, routine, {.S = {dataset, src.file, text, total}});
  }
  return count;
}

// Every string of a dataset of variable-length C strings.
std::vector<std::string> read_hdf5_strings(const source& src, hid_t loc, const char* name)
{
  handle ds = open_dataset(loc, name);
  handle space(H5Dget_space(ds.get()), H5Sclose);
  if (!space.ok()) hdf_fail();
  const hssize_t points = H5Sget_simple_extent_npoints(space.get());
  if (points < 0) hdf_fail();
  const hsize_t extent = static_cast<hsize_t>(points);
  // An empty dataset skips the check, since checked_count refuses extent 0, and returns an empty
  // list below.
  if (points > 0) checked_count(src, name, std::span(&extent, 1), "read_hdf5_strings");
  handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  if (!type.ok()) hdf_fail();
  // A variable-length string type makes HDF5 allocate each string and store its pointer in buffer.
  check(H5Tset_size(type.get(), H5T_VARIABLE));
  std::vector<char*> buffer(static_cast<std::size_t>(points), nullptr);
  std::vector<std::string> out;
  if (points == 0) return out;
  check(H5Dread(ds.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()));
  out.reserve(buffer.size());
  // A null pointer is read as an empty string.
  for (const char* s : buffer) out.emplace_back(s != nullptr ? s : "");
  // The strings were copied above, so the memory HDF5 allocated for them is given back here.
  H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, buffer.data());
  return out;
}

// The values of attribute `name` of group `group`, which must hold
// `expected` elements.
template <class T>
std::vector<T> read_attribute(hid_t loc, const char* group, const char* name, int expected, hid_t mem_type,
                              const char* routine)
{
  handle g = open_group(loc, group);
  handle attr(H5Aopen(g.get(), name, H5P_DEFAULT), H5Aclose);
  if (!attr.ok()) hdf_fail();
  handle space(H5Aget_space(attr.get()), H5Sclose);
  if (!space.ok()) hdf_fail();
  const hssize_t points = H5Sget_simple_extent_npoints(space.get());
  if (points < 0) hdf_fail();
  // The size in the message is clamped to INT32_MAX so it fits %d.
  if (points != expected) {
    const int size = points > INT32_MAX ? INT32_MAX : static_cast<int>(points);
    if (expected == 1)
      trv_logerror(routine, TRV_FILE_FORMAT_ERROR, "Attribute %s should be of size 1 (it is %d)", name, size);
    else
      trv_logerror(routine, TRV_FILE_FORMAT_ERROR, "Attribute %s should be of size %d (it is %d)", name, expected,
                   size);
    fail();
  }
  std::vector<T> values(static_cast<std::size_t>(expected));
  check(H5Aread(attr.get(), mem_type, values.data()));
  return values;
}

std::vector<int> read_hdf5_int_attr(hid_t loc, const char* group, const char* name, int expected)
{
  return read_attribute<int>(loc, group, name, expected, H5T_NATIVE_INT, "read_hdf5_int_attr");
}

float read_hdf5_float_attr(hid_t loc, const char* group, const char* name)
{
  return read_attribute<float>(loc, group, name, 1, H5T_NATIVE_FLOAT, "read_hdf5_float_attr")[0];
}

// A failed read of the dataset helpers: the HDF5 error, unless the helper
// wrote its own dimension message.
[[noreturn]] void dataset_fail()
{
  if (hdf_error_pending()) trv_hdf_handle_error();
  fail();
}

// ---- Classes, features and filter ------------------------------------------------------

void soap_atom_classes_read(soap_atom_classes& classes, const source& src, const char* path)
{
  handle g = open_group(src.id, path);
  // class_names fixes the class count. ntypes gives the number of types in each class and is read
  // only when there is at least one class.
  const std::vector<std::string> names = read_hdf5_strings(src, g.get(), "class_names");
  const auto count = static_cast<hsize_t>(names.size());
  std::vector<int> ntypes(names.size());
  if (count > 0 && trv_dataset_read_int(g.get(), "ntypes", 1, &count, ntypes.data()) < 0) dataset_fail();
  // Each type is names_minus_one + 1 consecutive names; iatmcls compares the first two with the
  // residue and the atom.
  const int per_type = classes.names_minus_one + 1;
  std::int64_t total = 0;
  for (const int n : ntypes) {
    const hsize_t extent = n < 0 ? 0 : static_cast<hsize_t>(n);
    // A negative count reaches checked_count as extent 0 and fails with 950. The running total is
    // tested against max_elements before type_names is read.
    if (n < 0 || total + static_cast<std::int64_t>(n) * per_type > max_elements)
      checked_count(src, "ntypes", std::span(&extent, 1), "soap_atom_classes_read");
    total += static_cast<std::int64_t>(n) * per_type;
  }
  const std::vector<std::string> type_names = read_hdf5_strings(src, g.get(), "type_names");
  // type_names is one flat list that must hold exactly total names.
  if (static_cast<std::int64_t>(type_names.size()) != total) {
    trv_logerror("soap_atom_classes_read", TRV_FILE_FORMAT_ERROR,
                 "Number of atom types (%d) does not match sum of ntypes (%d)", static_cast<int>(type_names.size()),
                 static_cast<int>(total));
    fail();
  }
  std::vector<soap_atom_class> out(names.size());
  std::size_t next = 0;
  // Example with two names per type and ntypes {2, 1}: names ALA CB * CA GLY N give class 1 the
  // types (ALA, CB) and (*, CA), and class 2 the type (GLY, N).
  for (std::size_t c = 0; c < out.size(); ++c) {
    out[c].name = names[c];
    out[c].types.resize(static_cast<std::size_t>(ntypes[c]));
    for (auto& type : out[c].types)
      for (int k = 0; k < per_type; ++k) type.push_back(type_names[next++]);
  }
  // The group is closed, with its status checked, before classes is replaced, so a failed read
  // leaves the old classes.
  if (!g.close()) hdf_fail();
  classes.classes = std::move(out);
}

std::vector<int> soap_feature_types_get(const source& src, hsize_t n)
{
  std::vector<int> types(static_cast<std::size_t>(n));
  // The first n entries of /features are feature type numbers, each naming a
  // /library/feature<type> group.
  if (trv_dataset_read_int(src.id, "/features", 1, &n, types.data()) < 0) dataset_fail();
  return types;
}

// First bin and bin width of feature type `type`. A width that is not
// finite and positive, or a first bin that is not finite, would bin every
// value alike or none (953).
std::pair<float, float> soap_feature_get_info(const source& src, int type)
{
  // Example: type 3 reads the attributes of /library/feature3.
  const std::string group = "/library/feature" + std::to_string(type);
  const float width = read_hdf5_float_attr(src.id, group.c_str(), "bin_width");
  const float first = read_hdf5_float_attr(src.id, group.c_str(), "first_bin");
  if (!(std::isfinite(width) && width > 0.0f && std::isfinite(first)))
    io_routines::wrtmsg_fail(953, "soap_feature_get_info", {.R = {width, first}, .S = {group, src.file}});
  return {first, width};
}

void soap_pair_filter_read(soap_pair_filter& filter, const source& src)
{
  const int disulfide = read_hdf5_int_attr(src.id, "scan", "disulfide", 1)[0];
  const std::vector<int> span = read_hdf5_int_attr(src.id, "scan", "bond_span_range", 2);
  const std::vector<int> chain = read_hdf5_int_attr(src.id, "scan", "chain_span_range", 4);
  filter.bond_span[0] = span[0];
  filter.bond_span[1] = span[1];
  // Only the last two of the four chain_span_range values are used. chain[3] of 0 keeps same-chain
  // pairs only, and a nonzero chain[2] keeps other-chain pairs only.
  filter.same_chain_only = chain[3] == 0 ? 1 : 0;
  filter.other_chain_only = chain[2] != 0 ? 1 : 0;
  // bond_filter_on() is asked after bond_span is set. The bond classes and the disulfide flag are
  // kept only when it holds, though disulfide is read in every case.
  if (filter.bond_filter_on()) {
    soap_atom_classes_read(filter.bond_classes, src, "/library/bond_classes");
    filter.disulfide = disulfide != 0 ? 1 : 0;
  }
}

// ---- Potentials ---------------------------------------------------------------------

// The rank and extents of /mdt.
std::vector<hsize_t> mdt_extents(hid_t ds)
{
  handle space(H5Dget_space(ds), H5Sclose);
  if (!space.ok()) hdf_fail();
  const int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 0) hdf_fail();
  // Rank 0 gives no extents, and the callers then refuse the rank.
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  if (rank > 0 && H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) < 0) hdf_fail();
  return dims;
}

void wrong_rank(const char* routine, int expected, std::size_t rank)
{
  trv_logerror(routine, TRV_FILE_FORMAT_ERROR, "Potential should be %d-dimensional (it is %d-dimensional)", expected,
               static_cast<int>(rank));
  fail();
}

void soap_read_potential(soap_pair_library& lib, const source& src)
{
  constexpr const char* routine = "soap_read_potential";
  const std::vector<int> features = soap_feature_types_get(src, 3);
  const auto [first, width] = soap_feature_get_info(src, features[2]);
  handle ds = open_dataset(src.id, "/mdt");
  const std::vector<hsize_t> dims = mdt_extents(ds.get());
  if (dims.size() != 3) wrong_rank(routine, 3, dims.size());
  const auto c = static_cast<hsize_t>(lib.classes.count());
  if (dims[0] != c || dims[1] != c) {
    trv_logerror(routine, TRV_FILE_FORMAT_ERROR,
                 "Mismatch between potential dimensions (%llu,%llu) and number of atom classes (%d)", dims[0], dims[1],
                 lib.classes.count());
    fail();
  }
  // Each class pair gets a block of 2n + 6 floats: a 6-value head, then the n table values from
  // the file, then n more values left at 0 for tospl.
  const std::array<hsize_t, 3> blocks{c, c, 2 * dims[2] + 6};
  // dims is checked first, which refuses a zero bin count before 2n + 6 could hide it; the
  // enlarged blocks are checked next.
  checked_count(src, "/mdt", dims, routine);
  const std::int64_t total = checked_count(src, "/mdt", blocks, routine);
  const int n = static_cast<int>(dims[2]);
  const int length = 2 * n + 6;
  std::vector<float> potential(static_cast<std::size_t>(total), 0.0f);
  handle memory(H5Screate_simple(3, blocks.data(), nullptr), H5Sclose);
  if (!memory.ok()) hdf_fail();
  const std::array<hsize_t, 3> offset{0, 0, 6};
  // The hyperslab puts the file's n values for each class pair at offsets 6 to n + 5 of its block,
  // leaving the head free.
  check(H5Sselect_hyperslab(memory.get(), H5S_SELECT_SET, offset.data(), nullptr, dims.data(), nullptr));
  check(H5Dread(ds.get(), H5T_NATIVE_FLOAT, memory.get(), H5S_ALL, H5P_DEFAULT, potential.data()));
  lib.bins = n;
  lib.block_length = length;
  // Cutoff is the end of the last bin. Example: first 0, width 0.5 and 30 bins give cutoff 15,
  // xlow 0.25, last centre 14.75 and blocks of 66.
  lib.cutoff = first + static_cast<float>(n) * width;
  const float xlow = first + width / 2.0f;
  for (std::int64_t b = 0; b < static_cast<std::int64_t>(c * c); ++b) {
    const std::span<float> block(potential.data() + b * length, static_cast<std::size_t>(length));
    // The head holds 0, the centres of the first and last bins, the width, then two zeros.
    block[0] = 0.0f;
    block[1] = xlow;
    block[2] = xlow + static_cast<float>(n - 1) * width;
    block[3] = width;
    block[4] = block[5] = 0.0f;
    trv_soap_setup_spline(n, block);
  }
  lib.potential = std::move(potential);
}

void soap_od_read_potential(soap_od_library& lib, const source& src)
{
  constexpr const char* routine = "soap_od_read_potential";
  handle ds = open_dataset(src.id, "/mdt");
  const std::vector<hsize_t> dims = mdt_extents(ds.get());
  if (dims.size() != 6) wrong_rank(routine, 6, dims.size());
  const auto t = static_cast<hsize_t>(lib.tuples.count());
  // The last two extents are the tuple classes. The first four are the bins of the features whose
  // types are the first four entries of /features.
  if (dims[4] != t || dims[5] != t) {
    trv_logerror(routine, TRV_FILE_FORMAT_ERROR,
                 "Mismatch between potential dimensions (%llu,%llu) and number of tuple classes (%d)", dims[4],
                 dims[5], lib.tuples.count());
    fail();
  }
  // The extents are checked before /features is read, so the bin counts taken from them are
  // nonzero.
  const std::int64_t total = checked_count(src, "/mdt", dims, routine);
  const std::vector<int> features = soap_feature_types_get(src, 6);
  for (std::size_t d = 0; d < 4; ++d) {
    lib.bins[d] = static_cast<int>(dims[d]);
    const auto [first, width] = soap_feature_get_info(src, features[d]);
    lib.first_bin[d] = first;
    lib.bin_width[d] = width;
    lib.inv_bin_width[d] = 1.0f / width;
  }
  std::vector<float> potential(static_cast<std::size_t>(total), 0.0f);
  check(H5Dread(ds.get(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, potential.data()));
  lib.potential = std::move(potential);
  // Cutoff is the end of the last bin of the first feature.
  lib.cutoff = lib.first_bin[0] + static_cast<float>(lib.bins[0]) * lib.bin_width[0];
  // Row-major strides in elements: extents (10, 6, 6, 6, 3, 3) give (1944, 324, 54, 9, 3, 1), and
  // 10 x 1944 = 19440 values.
  lib.stride[5] = 1;
  for (int k = 4; k >= 0; --k)
    lib.stride[k] = lib.stride[k + 1] * static_cast<std::int64_t>(dims[static_cast<std::size_t>(k + 1)]);
}

void soap_read_potential(soap_access_library& lib, const source& src)
{
  constexpr const char* routine = "soap_read_potential";
  // The second /features entry gives the binning of the accessibility axis; the first entry is not
  // used here.
  const std::vector<int> features = soap_feature_types_get(src, 2);
  const auto [first, width] = soap_feature_get_info(src, features[1]);
  lib.surftyp = read_hdf5_int_attr(src.id, "scan", "surftyp", 1)[0];
  handle ds = open_dataset(src.id, "/mdt");
  const std::vector<hsize_t> dims = mdt_extents(ds.get());
  if (dims.size() != 2) wrong_rank(routine, 2, dims.size());
  if (dims[0] != static_cast<hsize_t>(lib.classes.count())) {
    trv_logerror(routine, TRV_FILE_FORMAT_ERROR,
                 "Mismatch between potential dimensions (%llu) and number of atom classes (%d)", dims[0],
                 lib.classes.count());
    fail();
  }
  const std::int64_t total = checked_count(src, "/mdt", dims, routine);
  std::vector<float> potential(static_cast<std::size_t>(total), 0.0f);
  check(H5Dread(ds.get(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, potential.data()));
  // Row-major: class c (1-based) at bin b sits at (c - 1) x bins + b, the index soap_access_eval
  // reads.
  lib.bins = static_cast<int>(dims[1]);
  lib.first_bin = first;
  lib.inv_bin_width = 1.0f / width;
  lib.potential = std::move(potential);
}

// ---- Whole libraries ----------------------------------------------------------------

// Opens the file, runs read(source) and closes it.
template <class Read>
void with_library_file(std::string_view file, Read&& read)
{
  const std::string name(file);
  trv_file record;
  const hid_t id = trv_hdf_open(name.c_str(), 0, H5P_DEFAULT, &record);
  if (id < 0) hdf_fail();
  // On any exception the file is closed, ignoring the status, and the exception goes on. Only a
  // close after a full read is checked.
  try {
    read(source{id, file});
  } catch (...) {
    trv_hdf_close(id, &record);
    throw;
  }
  if (trv_hdf_close(id, &record) < 0) hdf_fail();
}

void read_pair(soap_pair_library& lib, std::string_view file)
{
  with_library_file(file, [&](const source& src) {
    // Classes come first because soap_read_potential checks the table's extents against their
    // count.
    soap_atom_classes_read(lib.classes, src, "/library/atom_classes");
    soap_pair_filter_read(lib.filter, src);
    soap_read_potential(lib, src);
  });
}

void read_od(soap_od_library& lib, std::string_view file)
{
  with_library_file(file, [&](const source& src) {
    // Tuples come first for the same reason: the table's last two extents must equal their count.
    soap_atom_classes_read(lib.tuples, src, "/library/tuples");
    soap_pair_filter_read(lib.filter, src);
    soap_od_read_potential(lib, src);
  });
}

void read_access(soap_access_library& lib, std::string_view file)
{
  with_library_file(file, [&](const source& src) {
    soap_atom_classes_read(lib.classes, src, "/library/atom_classes");
    soap_read_potential(lib, src);
  });
}

// The three tables, from file name to library.
template <class Library>
std::map<std::string, std::unique_ptr<Library>, std::less<>>& table()
{
  // std::less<> lets find take a string_view without building a string.
  static std::map<std::string, std::unique_ptr<Library>, std::less<>> libraries;
  return libraries;
}

template <class Library, class Read>
Library* get_library(std::string_view file, bool& found, Read&& read)
{
  auto& libs = table<Library>();
  found = false;
  if (const auto it = libs.find(file); it != libs.end()) {
    // A hit counts one more user; a freshly read library keeps the refcount it was built with.
    found = true;
    ++it->second->refcount;
    return it->second.get();
  }
  const auto entry = libs.emplace(std::string(file), std::make_unique<Library>()).first;
  // A library whose reading failed leaves the table at once: no term ever
  // sees it partly read, and the next request reads the file again.
  try {
    read(*entry->second, file);
  } catch (const Failure&) {
    libs.erase(entry);
    return nullptr;
  } catch (...) {
    libs.erase(entry);
    throw;
  }
  return entry->second.get();
}

// The model's cached class assignment.
struct soap_class_assignment {
  // classes[i - 1] is the class of real atom i, 0 for none.
  std::vector<int> classes;
  // The model's nchange counters at the time of the assignment.
  int seq_change = 0;
  int cd_change = 0;
};

// Given to the model along with the record, which frees it through this function.
void free_assignment(void* data) { delete static_cast<soap_class_assignment*>(data); }

}  // namespace

// Each destructor drops the model data stored under the object's address, the key
// soap_atom_classes_for_model uses.
soap_atom_classes::~soap_atom_classes() { trv_model_release_data_(this); }
soap_pair_filter::~soap_pair_filter() { trv_model_release_data_(this); }
soap_od_library::~soap_od_library() { trv_model_release_data_(this); }

soap_pair_library* get_pair_library(std::string_view file, bool& found)
{
  return get_library<soap_pair_library>(file, found, read_pair);
}

soap_od_library* get_od_library(std::string_view file, bool& found)
{
  return get_library<soap_od_library>(file, found, read_od);
}

soap_access_library* get_access_library(std::string_view file, bool& found)
{
  return get_library<soap_access_library>(file, found, read_access);
}

int soap_read_library(soap_term_data<soap_pair_library>& d)
{
  bool found = false;
  // found is not passed on; the status is 0 exactly when a library was obtained.
  d.library = get_pair_library(d.file, found);
  return d.library != nullptr ? 0 : 1;
}

int soap_od_read_library(soap_term_data<soap_od_library>& d)
{
  bool found = false;
  d.library = get_od_library(d.file, found);
  return d.library != nullptr ? 0 : 1;
}

int soap_read_library(soap_term_data<soap_access_library>& d)
{
  bool found = false;
  d.library = get_access_library(d.file, found);
  return d.library != nullptr ? 0 : 1;
}

// Destroys every cached library whatever its refcount; the next request reads its file again.
void release_all_libraries()
{
  table<soap_pair_library>().clear();
  table<soap_od_library>().clear();
  table<soap_access_library>().clear();
}

int library_count_pair() { return static_cast<int>(table<soap_pair_library>().size()); }
int library_count_od() { return static_cast<int>(table<soap_od_library>().size()); }
int library_count_access() { return static_cast<int>(table<soap_access_library>().size()); }

int iatmcls(int residue_type, std::string_view atom_name, const soap_atom_classes& classes, const libraries& libs)
{
  // Residue type 0 becomes "*" and, like an atom name of "*", matches every entry.
  const FixedText<4> crm = residue_type == 0 ? FixedText<4>("*") : atom_residue_routines::int2crm(residue_type, libs);
  const std::string_view residue = crm.view();
  const bool any_atom = atom_name == "*";
  // Classes and their types are searched in order, and the first match wins. With (ALA, CB) in
  // class 1 and (*, CA) in class 2, ALA CA gets 2 and ALA CB gets 1.
  for (int c = 0; c < classes.count(); ++c) {
    for (const auto& type : classes.classes[static_cast<std::size_t>(c)].types) {
      const bool residue_ok = residue_type == 0 || type[0] == "*" || type[0] == residue;
      const bool atom_ok = any_atom || type[1] == "*" || type[1] == atom_name;
      if (residue_ok && atom_ok) return c + 1;
    }
  }
  // An unclassified atom is warned about unless it is a hydrogen or in a HETATM residue; either
  // way its class is 0.
  const bool hetatm = residue_type >= 1 && residue_type <= libs.nrestyp &&
                      atom_residue_routines::is_hetatm(residue_type, libs);
  if (!hetatm && !atom_residue_routines::is_hydrogen(atom_name, "")) {
    const std::string r(residue), a(atom_name);
    trv_logwarning("iatmcls", "Model atom not classified: %s:%s", r.c_str(), a.c_str());
  }
  return 0;
}

std::span<const int> soap_atom_classes_for_model(const soap_atom_classes& classes, model& mdl, const libraries& libs)
{
  const int natm = mdl.cd.natm;
  auto* cached = static_cast<soap_class_assignment*>(trv_model_get_data(&mdl, &classes));
  // The cache is reused only when both change counters match and it has one entry per real atom.
  if (cached != nullptr && cached->seq_change == mdl.seq.nchange && cached->cd_change == mdl.cd.nchange &&
      static_cast<int>(cached->classes.size()) == natm)
    return cached->classes;
  // The record is made once per model and class set; later misses refill it in place.
  if (cached == nullptr) {
    cached = new soap_class_assignment;
    trv_model_set_data(&mdl, &classes, cached, free_assignment);
  }
  cached->classes.assign(static_cast<std::size_t>(natm), 0);
  for (int i = 1; i <= natm; ++i)
    cached->classes[static_cast<std::size_t>(i - 1)] =
        iatmcls(mdl.seq.irestyp(mdl.cd.iresatm(i)), mdl.cd.atmnam(i).view(), classes, libs);
  cached->seq_change = mdl.seq.nchange;
  cached->cd_change = mdl.cd.nchange;
  // The span refers to the cached vector, which a later call may refill.
  return cached->classes;
}

void trv_soap_setup_spline(int bins, std::span<float> block)
{
  // Only the bin count and the block length vary between calls.
  std::array<int, 7> integers{10, bins, 1, 31, 2, static_cast<int>(block.size()), 0};
  spline_restraints_module::tospl(block, integers);
}

}  // namespace trv::soap_library
