// Transfer of template coordinates (see transfer_xyz_module.hpp).
#include "build/transfer_xyz_module.hpp"

#include "alignment/clustering/dendrogram_module.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "features/getdata_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/compare_measures.hpp"
#include "objects/special_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace trv::transfer_xyz_module {

namespace {

constexpr std::string_view routine = "transfer_xyz";
constexpr float undefined_xyz = -999.0f;

// "27A:B": residue number, insertion code (a blank one dropped), ":" and
// the chain identifier without trailing blanks.
std::string residue_label(const model& mdl, int r)
{
  FixedText<16> number;
  num_inscode_to_resid_(mdl.cd.resnum(r), mdl.cd.inscode(r)[0], number);
  const int chain = atom_residue_routines::chain_for_residue(mdl.seq, r);
  const std::string_view segid = chain >= 1 ? mdl.seq.segid(chain).view() : std::string_view();
  return std::string(number.view()) + ":" + std::string(segid);
}

// The atom of template t's residue s that stands for model atom `name`
// (0 when none): the same name (so a model's "OXT" comes from a template
// residue that has one), with "OT1" for "O" at the template's last residue
// and "O" for "OT1" at the model's last residue: templates written with the
// force field's carboxylate names (OT1, OT2) give their OT1 as "O".
int template_atom(const alignment& aln, int t, int s, std::string_view name, bool model_last_residue)
{
  const coordinates& cd = aln.struc(t).cd;
  const int nres = aln.seq(t).nres;
  auto find = [&](std::string_view n) {
    return atom_residue_routines::indxatm(n, s, cd.atmnam.elements(), cd.iatmr1.elements(), nres, cd.natm);
  };
  int atom = find(name);
  if (atom == 0 && name == "O" && s == nres) atom = find("OT1");
  if (atom == 0 && name == "OT1" && model_last_residue) atom = find("O");
  return atom;
}

// Sums of the values of template atoms, for their mean.
struct atom_sums {
  float x = 0.0f, y = 0.0f, z = 0.0f, b = 0.0f, o = 0.0f;
  int count = 0;

  void add(const coordinates& tcd, int ta)
  {
    x += tcd.x(ta);
    y += tcd.y(ta);
    z += tcd.z(ta);
    b += tcd.biso(ta);
    o += tcd.occ(ta);
    ++count;
  }
};

// Whether residue r of the model has an atom of the undefined type: its
// atoms were taken from template residues (patch_module::addblkatms).
bool built_from_templates(const model& mdl, int r)
{
  const int undefined = special_common::iatund;
  if (undefined < 1 || !mdl.iatttyp.allocated()) return false;
  const coordinates& cd = mdl.cd;
  const int last = std::min(atom_residue_routines::iatmr2(cd.iatmr1.elements(), mdl.seq.nres, cd.natm, r),
                            mdl.iatttyp.ubound());
  for (int a = std::max(cd.iatmr1(r), 1); a <= last; ++a)
    if (mdl.iatttyp(a) == undefined) return true;
  return false;
}

// The record files of the clustering mode and the per-template counters.
struct cluster_records {
  OpenFile nmemb_file;
  OpenFile occupancy_file;
  std::vector<int> occupancy;

  explicit cluster_records(int ntemplates)
      : nmemb_file("nmemb.dat", "w"), occupancy_file("occupancy.dat", "w"),
        occupancy(static_cast<std::size_t>(ntemplates), 0)
  {
  }
};

// Refusals of the clustering mode: 337 for a template that differs from
// the model in atom or residue count; the method word. Returns true for
// RMSD.
bool check_clustering(const alignment& aln, const model& mdl, std::string_view cluster_method)
{
  for (int k = 1; k < aln.nseq; ++k) {
    const int natm = aln.struc(k).cd.natm, nres = aln.seq(k).nres;
    if (natm != mdl.cd.natm || nres != mdl.seq.nres)
      io_routines::wrtmsg_fail(337, routine, {.I = {natm, mdl.cd.natm, nres, mdl.seq.nres}});
  }
  optvar method;
  optvar_routines::read_optvar("RMSD MAXIMAL_DISTANCE", cluster_method, method, "CLUSTER_METHOD", false, false);
  return optvar_routines::have_opt(method, "RMSD");
}

}  // namespace

float get_seq_id(const alignment& aln)
{
  const int n = aln.nseq;
  const int length = aln.seq(n).nres;
  float best = 0.0f;
  for (int k = 1; k < n; ++k) {
    const int shorter = std::min(length, aln.seq(k).nres);
    if (shorter <= 0) continue;
    const float identity =
        100.0f * static_cast<float>(compare_routines::nidc(aln, k, n)) / static_cast<float>(shorter);
    best = std::max(best, identity);
  }
  return best;
}

void resclust(std::span<const structure> strucs, std::span<const sequence> seqs, int r, int n, float cut,
              int& nclusters, std::span<int> nmemb, std::span<int> imemb, bool rmsd)
{
  const auto un = static_cast<std::size_t>(n);
  std::vector<float> dista(un * un, 0.0f);
  for (int i = 1; i <= n; ++i) {
    const coordinates& a = strucs[static_cast<std::size_t>(i - 1)].cd;
    const int nres = seqs[static_cast<std::size_t>(i - 1)].nres;
    const int first = a.iatmr1(r) - 1;
    // Atoms outside the template's list (an inconsistent residue table) are not compared.
    const int count = first < 0 ? 0
                                : std::clamp(atom_residue_routines::natmres(a.iatmr1.elements(), r, nres, a.natm), 0,
                                             a.natm - first);
    for (int j = i + 1; j <= n; ++j) {
      const coordinates& b = strucs[static_cast<std::size_t>(j - 1)].cd;
      float d = 0.0f;
      if (count > 0) {
        const auto measure = rmsd ? algebra_routines::rmsq3 : algebra_routines::rmsq6;
        d = measure(a.x.data() + first, a.y.data() + first, a.z.data() + first, b.x.data() + first,
                    b.y.data() + first, b.z.data() + first, count);
      }
      dista[(i - 1) + (j - 1) * un] = d;
      dista[(j - 1) + (i - 1) * un] = d;
    }
  }
  std::vector<int> ipair2(2 * un);
  std::vector<float> xlev(un), xsim(un);
  dendrogram_module::wpga(dista, n, n, ipair2, xlev, xsim);
  dendrogram_module::size_clusters(n, cut, nclusters, nmemb, imemb, xlev, ipair2);
}

void transfer_xyz(float cluster_cut, std::string_view cluster_method, alignment& aln, model& mdl, const io_data& io,
                  libraries& libs)
{
  compare_routines::require_alignment(aln, routine);
  const int n = aln.nseq;
  if (n < 2) io_routines::wrtmsg_fail(336, routine);
  const int ntemplates = n - 1;
  mdl.seqid = get_seq_id(aln);
  getdata_routines::read_template_structures(aln, ntemplates, io, libs);
  if (check_routines::chk_template_struc(aln, ntemplates, routine) != 0) fail();

  const bool clustering = cluster_cut > 0.0f;
  if (clustering)
    io_routines::wrtmsg(505, routine, {.R = {cluster_cut}});
  else
    io_routines::wrtmsg(506, routine);
  const sequence& target = aln.seq(n);
  const int nres = mdl.seq.nres;
  if (target.nres != nres) io_routines::wrtmsg_fail(507, routine, {.I = {target.nres, nres}});
  for (int i = 1; i <= nres; ++i)
    if (target.irestyp(i) != mdl.seq.irestyp(i))
      io_routines::wrtmsg(508, routine, {.I = {i, target.irestyp(i), mdl.seq.irestyp(i)}});

  bool rmsd = false;
  std::optional<cluster_records> records;
  if (clustering) {
    rmsd = check_clustering(aln, mdl, cluster_method);
    records.emplace(ntemplates);
  }

  const auto un = static_cast<std::size_t>(n);
  std::vector<int> imemb(un * un, 0), nmemb(un, 0);
  int nclusters = 1;
  nmemb[0] = ntemplates;
  for (int t = 1; t <= ntemplates; ++t) imemb[static_cast<std::size_t>(t - 1)] = t;

  coordinates& cd = mdl.cd;
  int transferred = 0, undefined = 0;
  for (int r = 1; r <= nres; ++r) {
    if (records) {
      resclust(aln.struc.elements().first(static_cast<std::size_t>(ntemplates)),
               aln.seq.elements().first(static_cast<std::size_t>(ntemplates)), r, ntemplates, cluster_cut, nclusters,
               std::span<int>(nmemb).first(static_cast<std::size_t>(ntemplates)),
               std::span<int>(imemb).first(static_cast<std::size_t>(ntemplates) * ntemplates), rmsd);
      io_routines::writeint_arrayf(records->nmemb_file, "%5d", std::array{r, nclusters, nmemb[0]});
      endlinef_(records->nmemb_file);
      for (int m = 1; m <= nmemb[0]; ++m) {
        const int t = imemb[static_cast<std::size_t>(m - 1)];
        ++records->occupancy[static_cast<std::size_t>(t - 1)];
        io_routines::writeint_arrayf(records->occupancy_file, "%5d", std::array{r, t});
        endlinef_(records->occupancy_file);
      }
    }

    const int p = aln.invaln(r, n);
    const bool last_residue = r == nres;
    // A residue built from template residues without a topology of its own
    // (its atoms of the undefined type) takes each atom from one template
    // residue of its type, the last that has the atom (the one that gave
    // the residue its type, where it has the atom): a mean of several would
    // give it the bonds and angles of none, and the restraints made from
    // its starting geometry would keep them.
    const bool from_one = built_from_templates(mdl, r);
    bool aligned = false;
    int residue_count = 0;
    const int last = atom_residue_routines::iatmr2(cd.iatmr1.elements(), nres, cd.natm, r);
    for (int a = cd.iatmr1(r); a <= last; ++a) {
      const std::string_view name = cd.atmnam(a).view();
      atom_sums all, one;
      int chosen = 0;
      for (int m = 1; m <= nmemb[0]; ++m) {
        const int t = imemb[static_cast<std::size_t>(m - 1)];
        const int s = p >= 1 && p <= aln.naln ? aln.ialn(p, t) : 0;
        if (s < 1 || s > aln.seq(t).nres) continue;
        aligned = true;
        const int ta = template_atom(aln, t, s, name, last_residue);
        if (ta == 0) continue;
        const coordinates& tcd = aln.struc(t).cd;
        all.add(tcd, ta);
        if (from_one && t > chosen && aln.seq(t).irestyp(s) == mdl.seq.irestyp(r)) {
          chosen = t;
          one = atom_sums{};
          one.add(tcd, ta);
        }
      }
      const atom_sums& sums = one.count > 0 ? one : all;
      if (sums.count > 0) {
        const auto c = static_cast<float>(sums.count);
        cd.x(a) = sums.x / c;
        cd.y(a) = sums.y / c;
        cd.z(a) = sums.z / c;
        cd.biso(a) = sums.b / c;
        cd.occ(a) = sums.o / c;
        ++transferred;
        ++residue_count;
      } else {
        cd.x(a) = cd.y(a) = cd.z(a) = undefined_xyz;
        cd.biso(a) = 0.0f;
        ++undefined;
      }
    }
    if (aligned && residue_count == 0) io_routines::wrtmsg(404, routine, {.S = {residue_label(mdl, r)}});
  }

  if (records) {
    records->nmemb_file.close();
    records->occupancy_file.close();
    log_routines::logout("trfxyz___> The largest cluster occupancy:");
    for (int t = 1; t <= ntemplates; ++t) {
      char line[64];
      std::snprintf(line, sizeof line, "           Template -1, occupancy: %4d%6d", t,
                    records->occupancy[static_cast<std::size_t>(t - 1)]);
      log_routines::logout(line);
    }
  }
  io_routines::wrtmsg(511, routine, {.I = {ntemplates, transferred, undefined}});
}

}  // namespace trv::transfer_xyz_module
