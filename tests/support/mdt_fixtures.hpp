// An MDT feature library and an MDT table built in memory, released at the
// end of the test, and a template-target alignment whose template has a
// read structure with given dihedral classes.
#pragma once

#include "features/mdt_c.hpp"
#include "support/residue_fixtures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace trv::test {

class MdtTable {
public:
  MdtTable()
  {
    mdt_libfeatures_init_(lib);
    register_mdt_features_(lib);
    trv_mdt_init_c_(mdt);
  }
  ~MdtTable()
  {
    mdt_libfeatures_free_(lib);
    trv_mdt_free_c_(mdt);
  }
  MdtTable(const MdtTable&) = delete;
  MdtTable& operator=(const MdtTable&) = delete;

  // Library feature f gets n bins [i - 1, i) (registered first when it is
  // not built in).
  void bins(int f, int n)
  {
    if (f > lib.nfeatlib || lib.libfeatures[f - 1].name == nullptr)
      trv_mdt_libfeature_register(lib, f, "TEST", 9, 1, 1, 0, 0);
    ASSERT_TRUE(mdt_libfeature_nbins_set_(lib, f, n));
    for (int i = 1; i <= n; ++i) mdt_range_set_(lib, f, i, static_cast<float>(i - 1), static_cast<float>(i));
  }
  // Axes {feature, istart, iend} (0, 0: the whole feature); the last is the
  // dependent one. Checks the table, sizes its elements (all 0) and sets
  // nbinlast and nfeatind as the set-up does.
  void axes(const std::vector<std::array<int, 3>>& list)
  {
    trv_mdt_nfeat_set_(mdt, static_cast<int>(list.size()));
    for (int k = 1; k <= static_cast<int>(list.size()); ++k) {
      mdt_feature_ifeat_set_(mdt, k, list[k - 1][0]);
      mdt_feature_range_set_(mdt, k, list[k - 1][1], list[k - 1][2]);
    }
    int ierr = 0;
    ichkmdt_(lib, mdt, ierr);
    ASSERT_EQ(ierr, 0);
    trv_mdt_nelems_set_(mdt, pindmdt(mdt));
    mdt.nbinlast = mdt_feature_nbins_get_(mdt, mdt.nfeat);
    mdt.nfeatind = mdt.nfeat - 1;
  }
  // Element at axis bins (library bins) b.
  void set(const std::vector<int>& b, double value)
  {
    trv_mdt_bin_set(mdt, indmdt(b, mdt.features, mdt.nfeat), value);
  }

  mdt_library lib;
  trv_mdt mdt;
};

// A template (entry 1) with `n` residues of type `type` and a read
// structure, aligned residue for residue with a target (entry 2) of the
// same residues.
inline void template_and_target(alignment& aln, int n, int type = 1)
{
  std::vector<int> column, types(static_cast<std::size_t>(n), type);
  for (int r = 1; r <= n; ++r) column.push_back(r);
  build_alignment(aln, {{"tmpl", types, column}, {"target", types, column}});
  set_template_structure(aln, 1, std::vector<ResidueSpec>(static_cast<std::size_t>(n), ResidueSpec{type, {}}));
}

}  // namespace trv::test
