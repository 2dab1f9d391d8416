// Writes the synthetic statistical-potential (SOAP) libraries of the tests
// into the directory given as the only argument. Test fixtures only: the
// values are analytic (a Lennard-Jones-like well, a linear ramp, a table
// of class x 10 + bin), not statistics of any structure set.
//
//   pair.h5     2 atom classes ("*" CA; ALA CA and "*" CB), 10 distance
//               bins of 0.5 from 2.0, a well of depth 1 (class pair p, q:
//               depth p q) at 4.0; no filter (bond span -1 -1, chain span
//               0 0 0 1); bond classes of ALA and CYS, disulfide flag on.
//   pair.bond3.h5 / pair.bond05.h5 / pair.same_chain.h5 /
//   pair.other_chain.h5   the same with bond span (3, -1), (0, 5) or chain
//               span (0 0 0 0), (0 0 1 5).
//   od.h5       2 tuple classes ((ALA, C, +N); ("*", CA, CB)), bins 3 x 3
//               x 3 x 4 (distance 0..6 by 2, angles 0..180 by 60,
//               dihedral -180..180 by 90), table value 1 + flat index /
//               100.
//   access.h5   2 atom classes, 5 bins of 0.25 from 0.0, surface type 1,
//               table value 10 class + bin (classes from 1, bins from 0).
//   bad.*.h5    one malformed variant per refused case.
//
// Build: with the tests (tests/CMakeLists.txt); run by a CTest set-up step.
// The HDF5 writing itself is tools/soap_library_writer.hpp.
#include "soap_library_writer.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using trv::soap_writer::check;
using trv::soap_writer::class_group;
using trv::soap_writer::create;
using trv::soap_writer::empty_table;
using trv::soap_writer::feature;
using trv::soap_writer::features;
using trv::soap_writer::int_attribute;
using trv::soap_writer::table;
using trv::soap_writer::write_classes;

const class_group atom_classes{{"backbone CA", "CB and ALA CA"}, {1, 2}, {"*", "CA", "ALA", "CA", "*", "CB"}};
const class_group bond_classes{
    {"ALA", "CYS"},
    {5, 6},
    {"ALA", "N", "CA", "ALA", "CA", "C", "ALA", "C", "O", "ALA", "CA", "CB", "ALA", "C", "+N",
     "CYS", "N", "CA", "CYS", "CA", "C", "CYS", "C", "O", "CYS", "CA", "CB", "CYS", "CB", "SG", "CYS", "C", "+N"}};
const class_group tuple_classes{{"C to next N", "CA to CB"}, {1, 1}, {"ALA", "C", "+N", "*", "CA", "CB"}};

// What a pair library may vary.
struct pair_options {
  class_group classes = atom_classes;
  std::vector<int> bond_span = {-1, -1};
  std::vector<int> chain_span = {0, 0, 0, 1};
  std::vector<int> feature_types = {1, 2, 3};
  std::vector<hsize_t> dims = {2, 2, 10};
  bool empty = false;      // /mdt without storage
  bool classes_as_int = false;
  float width = 0.5f;      // distance bin width
};

void write_pair(const std::string& dir, const std::string& name, const pair_options& o)
{
  const hid_t file = create(dir, name);
  if (o.classes_as_int) {
    const hid_t grp = H5Gcreate2(file, "/library/atom_classes", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t n = 2;
    const int values[2] = {1, 2};
    check(H5LTmake_dataset_int(grp, "class_names", 1, &n, values), "int class names");
    H5Gclose(grp);
  } else {
    write_classes(file, "/library/atom_classes", o.classes);
  }
  write_classes(file, "/library/bond_classes", bond_classes);
  int_attribute(file, "/scan", "disulfide", {1});
  int_attribute(file, "/scan", "bond_span_range", o.bond_span);
  int_attribute(file, "/scan", "chain_span_range", o.chain_span);
  features(file, o.feature_types);
  feature(file, 3, 2.0f, o.width);
  if (o.empty) {
    empty_table(file, o.dims);
  } else {
    hsize_t count = 1;
    for (const hsize_t d : o.dims) count *= d;
    std::vector<float> values(count, 0.0f);
    if (o.dims.size() == 3) {
      for (hsize_t p = 0; p < o.dims[0]; ++p)
        for (hsize_t q = 0; q < o.dims[1]; ++q)
          for (hsize_t k = 0; k < o.dims[2]; ++k) {
            const double r = 2.25 + 0.5 * static_cast<double>(k), s = std::pow(4.0 / r, 6.0);
            values[(p * o.dims[1] + q) * o.dims[2] + k] = static_cast<float>((p + 1) * (q + 1) * (s * s - 2.0 * s));
          }
    }
    table(file, o.dims, values);
  }
  H5Fclose(file);
}

struct od_options {
  class_group tuples = tuple_classes;
  std::vector<hsize_t> dims = {3, 3, 3, 4, 2, 2};
  bool empty = false;
  float distance_width = 2.0f;
};

void write_od(const std::string& dir, const std::string& name, const od_options& o)
{
  const hid_t file = create(dir, name);
  write_classes(file, "/library/tuples", o.tuples);
  write_classes(file, "/library/bond_classes", bond_classes);
  int_attribute(file, "/scan", "disulfide", {0});
  int_attribute(file, "/scan", "bond_span_range", {-1, -1});
  int_attribute(file, "/scan", "chain_span_range", {0, 0, 0, 1});
  features(file, {1, 2, 3, 4, 5, 6});
  feature(file, 1, 0.0f, o.distance_width);
  feature(file, 2, 0.0f, 60.0f);
  feature(file, 3, 0.0f, 60.0f);
  feature(file, 4, -180.0f, 90.0f);
  if (o.empty) {
    empty_table(file, o.dims);
  } else {
    hsize_t count = 1;
    for (const hsize_t d : o.dims) count *= d;
    std::vector<float> values(count);
    for (hsize_t k = 0; k < count; ++k) values[k] = 1.0f + static_cast<float>(k) / 100.0f;
    table(file, o.dims, values);
  }
  H5Fclose(file);
}

void write_access(const std::string& dir, const std::string& name, const std::vector<hsize_t>& dims,
                  float first = 0.0f)
{
  const hid_t file = create(dir, name);
  write_classes(file, "/library/atom_classes", atom_classes);
  int_attribute(file, "/scan", "surftyp", {1});
  features(file, {1, 2});
  feature(file, 2, first, 0.25f);
  hsize_t count = 1;
  for (const hsize_t d : dims) count *= d;
  std::vector<float> values(count);
  for (hsize_t k = 0; k < count; ++k) {
    const hsize_t bins = dims.size() == 2 ? dims[1] : 1;
    values[k] = static_cast<float>(10 * (k / bins + 1) + k % bins);
  }
  table(file, dims, values);
  H5Fclose(file);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_soap_fixtures DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);

  write_pair(dir, "pair.h5", {});
  write_pair(dir, "pair.bond3.h5", {.bond_span = {3, -1}});
  write_pair(dir, "pair.bond05.h5", {.bond_span = {0, 5}});
  write_pair(dir, "pair.same_chain.h5", {.chain_span = {0, 0, 0, 0}});
  write_pair(dir, "pair.other_chain.h5", {.chain_span = {0, 0, 1, 5}});
  write_od(dir, "od.h5", {});
  write_access(dir, "access.h5", {2, 5});

  class_group short_names = atom_classes;
  short_names.type_names.pop_back();
  write_pair(dir, "bad.pair.short_type_names.h5", {.classes = short_names});
  write_pair(dir, "bad.pair.features4.h5", {.feature_types = {1, 2, 3, 3}});
  write_pair(dir, "bad.pair.bond_span3.h5", {.bond_span = {3, -1, 0}});
  write_pair(dir, "bad.pair.rank2.h5", {.dims = {2, 2}});
  write_pair(dir, "bad.pair.mismatch.h5", {.dims = {3, 2, 10}});
  write_pair(dir, "bad.pair.zero_bins.h5", {.dims = {2, 2, 0}, .empty = true});
  write_pair(dir, "bad.pair.huge_bins.h5", {.dims = {2, 2, hsize_t{1} << 31}, .empty = true});
  write_pair(dir, "bad.pair.int_class_names.h5", {.classes_as_int = true});
  write_pair(dir, "bad.pair.zero_width.h5", {.width = 0.0f});
  write_od(dir, "bad.od.rank5.h5", {.dims = {3, 3, 3, 4, 2}});
  write_od(dir, "bad.od.mismatch.h5", {.dims = {3, 3, 3, 4, 2, 3}});
  write_od(dir, "bad.od.huge.h5", {.dims = {65536, 65536, 2, 2, 2, 2}, .empty = true});
  write_od(dir, "bad.od.nan_width.h5", {.distance_width = std::nanf("")});
  write_access(dir, "bad.access.rank3.h5", {2, 5, 1});
  write_access(dir, "bad.access.mismatch.h5", {3, 5});
  write_access(dir, "bad.access.infinite_first.h5", {2, 5}, HUGE_VALF);
  return 0;
}
