// An MDT feature library and an MDT table built in memory, released at the
// end of the test; a template-target alignment in memory; and the hairpin
// alignment read from PIR with its atom files, for the set-up of restraint
// making.
#pragma once

#include "alignment/sequence/read_alignment_module.hpp"
#include "features/mdt_c.hpp"
#include "objects/memory_io_data.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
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

// Two templates (the hairpin of tests/data/psa under the codes t1 and t2)
// and a target of the same 20 residues; the atom files lie in a temporary
// directory that `io` searches.
class HairpinAlignment {
public:
  HairpinAlignment()
  {
    const std::string hairpin = read_file(std::filesystem::path(TRV_TEST_DATA_DIR) / "psa" / "hairpin.pdb");
    dir.write("hairpin.pdb", hairpin);
    dir.write("hairpin2.pdb", hairpin);
    dirs_[0] = const_cast<char*>(dir.path().c_str());
    io.atom_dirs = dirs_;
  }
  HairpinAlignment(const HairpinAlignment&) = delete;
  HairpinAlignment& operator=(const HairpinAlignment&) = delete;

  // Reads the alignment; `first_type` is the protein type of entry 1.
  void read(alignment& aln, libraries& libs, const std::string& first_type = "structureX")
  {
    const std::string seq = "EKTVTVKVSNGKTVEVTVKS";
    const std::string text = ">P1;t1\n" + first_type + ":hairpin:1:A:20:A::::\n" + seq +
                             "*\n>P1;t2\nstructureX:hairpin2:1:A:20:A::::\n" + seq +
                             "*\n>P1;target\nsequence:target::::::::\n" + seq + "*\n";
    OpenFile fh(dir.write("aln.pir", text).string(), "r");
    const std::vector<std::string_view> codes = {"all"};
    ASSERT_EQ(flag_of([&] { read_alignment_module::read_alignment(fh, codes, {}, aln, io, false, "PIR", libs); }),
              0)
        << current_error().message;
    fh.close();
  }

  TempDir dir;
  io_data io{};

private:
  char* dirs_[2] = {nullptr, nullptr};
};

// The shipped residue types, dihedral classes and main-chain class grid.
inline void read_dihedral_libraries(libraries& libs)
{
  ASSERT_EQ(read_shipped_restyp(libs), 0);
  const std::filesystem::path lib = trvlib_dir();
  ASSERT_EQ(flag_of([&] {
              rdlib_routines::rdrdih((lib / "resdih.lib").string(), libs);
              libs.nmnch = rdlib_routines::rdvantrel((lib / "mnchdef.lib").string(), libs);
            }),
            0)
      << current_error().message;
}

}  // namespace trv::test
