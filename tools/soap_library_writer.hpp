// Writing statistical-potential (SOAP) library files with the HDF5 C API,
// in the layout that src/energy/soap_library.hpp reads: class groups,
// scan attributes, feature groups and the /mdt table. Shared by
// tools/make_soap_fixtures (the test fixtures) and bench/solvation_bench
// (its own synthetic libraries). Any HDF5 failure ends the program with a
// note: these are developer tools, not library code.
#pragma once

#include <hdf5.h>
#include <hdf5_hl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace trv::soap_writer {

using strings = std::vector<std::string>;

inline void check(herr_t status, const char* what)
{
  if (status < 0) {
    std::fprintf(stderr, "writing a SOAP library: %s failed\n", what);
    std::exit(1);
  }
}

// A dataset of variable-length strings.
inline void write_strings(hid_t loc, const char* name, const strings& values)
{
  const hsize_t n = values.size();
  const hid_t type = H5Tcopy(H5T_C_S1);
  check(H5Tset_size(type, H5T_VARIABLE), "H5Tset_size");
  const hid_t space = H5Screate_simple(1, &n, nullptr);
  const hid_t ds = H5Dcreate2(loc, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  std::vector<const char*> pointers;
  for (const auto& s : values) pointers.push_back(s.c_str());
  if (n > 0) check(H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()), "H5Dwrite strings");
  H5Dclose(ds);
  H5Sclose(space);
  H5Tclose(type);
}

// A class group: class names, types per class, and the type names class
// by class (residue, then one or two atom names per type).
struct class_group {
  strings names;
  std::vector<int> ntypes;
  strings type_names;
};

inline void write_classes(hid_t file, const char* path, const class_group& g)
{
  const hid_t grp = H5Gcreate2(file, path, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  write_strings(grp, "class_names", g.names);
  const hsize_t n = g.ntypes.size();
  check(H5LTmake_dataset_int(grp, "ntypes", 1, &n, g.ntypes.data()), "ntypes");
  write_strings(grp, "type_names", g.type_names);
  H5Gclose(grp);
}

inline void int_attribute(hid_t file, const char* group, const char* name, const std::vector<int>& values)
{
  check(H5LTset_attribute_int(file, group, name, values.data(), values.size()), name);
}

// The bins of feature type `type`: the first bin's start and the width.
inline void feature(hid_t file, int type, float first, float width)
{
  const std::string path = "/library/feature" + std::to_string(type);
  H5Gclose(H5Gcreate2(file, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  check(H5LTset_attribute_float(file, path.c_str(), "bin_width", &width, 1), "bin_width");
  check(H5LTset_attribute_float(file, path.c_str(), "first_bin", &first, 1), "first_bin");
}

// The feature type of each dimension of /mdt.
inline void features(hid_t file, const std::vector<int>& types)
{
  const hsize_t n = types.size();
  check(H5LTmake_dataset_int(file, "/features", 1, &n, types.data()), "features");
}

inline void table(hid_t file, const std::vector<hsize_t>& dims, const std::vector<float>& values)
{
  check(H5LTmake_dataset_float(file, "/mdt", static_cast<int>(dims.size()), dims.data(), values.data()), "mdt");
}

// A float /mdt of the given extents without storage (chunked, nothing
// written): huge extents in a tiny file.
inline void empty_table(hid_t file, const std::vector<hsize_t>& dims)
{
  const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
  const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
  std::vector<hsize_t> chunk(dims.size(), 1);
  check(H5Pset_chunk(plist, static_cast<int>(chunk.size()), chunk.data()), "chunk");
  const hid_t ds = H5Dcreate2(file, "/mdt", H5T_NATIVE_FLOAT, space, H5P_DEFAULT, plist, H5P_DEFAULT);
  check(ds, "empty table");
  H5Dclose(ds);
  H5Pclose(plist);
  H5Sclose(space);
}

// A new file dir/name (replacing one there) with the groups /library and
// /scan; the caller closes it with H5Fclose.
inline hid_t create(const std::string& dir, const std::string& name)
{
  const std::string path = dir + "/" + name;
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  check(file, path.c_str());
  H5Gclose(H5Gcreate2(file, "/library", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  H5Gclose(H5Gcreate2(file, "/scan", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  return file;
}

}  // namespace trv::soap_writer
