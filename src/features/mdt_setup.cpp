// The MDT set-up of restraint making and the precalculated template classes
// (see mdt_routines.hpp).
#include "features/getdata_routines.hpp"
#include "features/mdt_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/compare_measures.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace trv::mdt_routines {
namespace {

// Number of data-read flags that irddata_ fills in mdt.readin and that mdtrsr hands on to getdata.
constexpr int data_items = 14;
// Highest datum class_column recognises (27, chi5). precalc keeps one done flag per (template,
// datum) at t * 27 + datum offsets.
constexpr int max_datum = 27;

// The dihedral code (idihc column) of a class datum; 0 for the main-chain
// class, -1 for residue types, -2 for a datum precalc cannot compute.
int class_column(int datum)
{
  // Worked cases: datum 23 gives idihc column 2, datum 18 gives 5, datum 21 gives 8 and datum 27
  // gives 9. Datum 12 selects imnchw through 0.
  switch (datum) {
    case 9: return -1;
    case 12: return 0;
    case 23: case 24: case 25: return datum - 21;   // phi, psi, omega: columns 2-4
    case 18: case 19: case 20: case 21: return datum - 13;  // chi1-chi4: columns 5-8
    case 27: return 9;                               // chi5
    default: return -2;
  }
}

// Column `d` of a two-dimensional per-residue array as n entries.
template <class T>
std::span<T> column_of(Array<T, 2>& a, int d, int n)
{
  // The span covers the n elements stored from the first row of column d onward.
  return {&a(a.lbound(1), d), static_cast<std::size_t>(n)};
}

// Column 0 derives main-chain classes from dih columns 2 and 3 into imnchw. Any other column
// classifies that dih column into the same idihc column. An entry with no residues is left
// untouched.
void compute_classes(structure& s, const sequence& seq, int column, const libraries& libs)
{
  const int n = seq.nres;
  if (n < 1) return;
  const std::span<const int> types{seq.irestyp.data(), static_cast<std::size_t>(n)};
  if (column == 0) {
    dihedral_routines::mccnfwbin(column_of(s.dih, 2, n), column_of(s.dih, 3, n), types, libs, libs.nmnch,
                                 {s.imnchw.data(), static_cast<std::size_t>(n)});
  } else {
    dihedral_routines::dihclsn(column_of(s.dih, column, n), types, column, libs, libs.mxdihopt,
                               column_of(s.idihc, column, n));
  }
}

}  // namespace

void initusemdt(std::string_view mdt_file, trv_mdt& mdt, mdt_library& lib, std::string_view bin_file,
                const libraries& libs)
{
  // The bin file must be read first: rdmdt checks each axis's bin count against the library it
  // fills.
  rdbin(bin_file, lib, libs);
  rdmdt(mdt_file, mdt, lib);
  int ierr = 0;
  ichkmdt_(lib, mdt, ierr);
  if (ierr != 0) fail();
  // The last axis is the dependent feature. Its bin count is checked against max_density_bins, so
  // 51 bins stops here with message 223.
  mdt.nbinlast = mdt_feature_nbins_get_(mdt, mdt.nfeat);
  if (mdt.nbinlast > max_density_bins)
    io_routines::wrtmsg_fail(223, "initusemdt", {.I = {mdt.nbinlast, max_density_bins}, .S = {"MRNGCORR"}});
  irddata_(mdt.readin, mdt.nfeat, mdt, mdt.nprot, lib, data_items);
  // Every axis but the last counts as independent.
  mdt.nfeatind = mdt.nfeat - 1;
}

void take_model(sequence& seq, structure& s, const model& mdl)
{
  // The counts are stored before amaxstructure so that it can size the arrays for them. The copies
  // that follow are 1-based.
  const int natm = mdl.cd.natm, nres = mdl.seq.nres;
  s.cd.natm = natm;
  seq.nres = nres;
  alloc_routines::amaxstructure(s, seq);
  for (int r = 1; r <= nres; ++r) {
    s.cd.iatmr1(r) = mdl.cd.iatmr1(r);
    s.cd.resnum(r) = mdl.cd.resnum(r);
    s.cd.inscode(r) = mdl.cd.inscode(r);
  }
  for (int i = 1; i <= natm; ++i) s.cd.atmnam(i) = mdl.cd.atmnam(i);
}

void mdtrsr(int kind, alignment& aln, const model& mdl, std::string_view mdt_file, trv_mdt& mdt, mdt_library& lib,
            std::string_view bin_file, const template_data_settings& settings, libraries& libs)
{
  // The model always becomes the last alignment entry; entries 1..nseq - 1 are the templates.
  const int target = aln.nseq;
  take_model(aln.seq(target), aln.struc(target), mdl);
  initusemdt(mdt_file, mdt, lib, bin_file, libs);
  const int ntemplates = aln.nseq - 1;
  if (check_routines::chk_rsr_mdt(kind, mdt.nprot, aln, mdt.nbinlast, libs.mxdihopt, libs.nmnch, "mdtrsr",
                                  max_density_bins) != 0)
    fail();
  std::array<logical, data_items> flags{};
  // readin holds integers; any nonzero value turns the matching getdata flag on.
  for (int i = 0; i < data_items; ++i) flags[static_cast<std::size_t>(i)] = mdt.readin[i] != 0;
  getdata_routines::getdata(flags, ntemplates, aln, settings.contact_distance, settings.side_chains_only,
                            settings.surface_type, settings.column, settings.io, libs);
  if (check_routines::chk_template_struc(aln, ntemplates, "mdtrsr") != 0) fail();
  precalc(ntemplates, mdt.nfeat, mdt, aln, libs, lib);
  compare_routines::fidbin(aln, aln.nseq);
}

int precalc(int ntemplates, int nfeat, const trv_mdt& mdt, alignment& aln, const libraries& libs,
            const mdt_library& lib)
{
  // A count above the alignment's size is cut to nseq; zero or fewer computes nothing.
  ntemplates = std::min(ntemplates, aln.nseq);
  if (ntemplates < 1) return 0;
  std::vector<bool> done(static_cast<std::size_t>(ntemplates) * max_datum, false);
  int computed = 0;
  for (int t = 1; t <= ntemplates; ++t) {
    for (int k = 1; k <= nfeat; ++k) {
      const int f = mdt_feature_ifeat_get_(mdt, k);
      if (f < 1 || f > lib.nfeatlib) io_routines::wrtmsg_fail(247, "precalc");
      const int datum = mdt_libfeature_idatfeat_get_(lib, f);
      const int column = class_column(datum);
      // Residue-type axes need no precalculated column.
      if (column == -1) continue;
      if (column == -2) io_routines::wrtmsg_fail(414, "precalc");
      structure& s = aln.struc(t);
      // For example, template 2 with datum 23 uses flag 1 * 27 + 22 = 49. An entry without a
      // structure is skipped without its flag being set.
      const auto flag = static_cast<std::size_t>(t - 1) * max_datum + static_cast<std::size_t>(datum - 1);
      if (!s.struc_read || done[flag]) continue;
      compute_classes(s, aln.seq(t), column, libs);
      done[flag] = true;
      ++computed;
    }
  }
  return computed;
}

}  // namespace trv::mdt_routines
