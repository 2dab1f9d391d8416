// Template data of alignment entries: secondary structure from CA geometry
// and its report.
//
// Windows of the secondary-structure library slide along the chain; a
// window whose CA-CA distances deviate little from the entry's ideal ones
// gives its residues the entry's code. Bad windows inside a segment make a
// kink, strand residues without a partner across a sheet lose their code,
// short segments are removed and lone kinks resolved. All arithmetic is
// single precision.
#include "features/getdata_routines.hpp"

#include "modelio/record_line.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trv::getdata_routines {

namespace {

// The P3 of a strand member with no partner; any cut5 below this value removes that member's code.
constexpr float no_partner = 9.9e31f;

// Refuses (741) a library window below 3 residues: its DRMS divisor
// (L - 1)(L - 2) / 2 would be 0.
void check_ss_library(const libraries& libs, std::string_view routine)
{
  // The first library entry whose window is below 3 residues fails with message 741; for L = 2 the
  // divisor would be 1 * 0 / 2 = 0.
  for (std::int32_t e = 1; e <= libs.nsslib; ++e)
    if (libs.nresss(e) < 3) io_routines::wrtmsg_fail(741, routine, {.I = {e, libs.nresss(e)}});
}

// What one structure gives every library entry: its CA atoms and the band
// of CA-CA distances d(i, i + k), k = 1..lmax - 1.
struct ss_frame {
  // lmax is the longest library window, and it sets the width of the distance band.
  std::int32_t n = 0, lmax = 0;
  std::vector<std::int32_t> ca;  // ca[r - 1]: CA atom of residue r, 0 for none
  std::vector<float> band;       // d(i, i + k) at (i - 1) * (lmax - 1) + k - 1
  const ca_atoms* atoms = nullptr;

  // Valid only for i < j <= i + lmax - 1: with lmax = 5, d(2, 4) is at 1 * 4 + 1 = 5, and a pair
  // missing a CA holds 0.
  float d(std::int32_t i, std::int32_t j) const
  {
    return band[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(lmax - 1) +
                static_cast<std::size_t>(j - i - 1)];
  }
  // Both residues must have a CA (see has_ca), since atom numbers count from 1.
  float ca_distance(std::int32_t r, std::int32_t s) const
  {
    const auto a = static_cast<std::size_t>(ca[static_cast<std::size_t>(r - 1)] - 1);
    const auto b = static_cast<std::size_t>(ca[static_cast<std::size_t>(s - 1)] - 1);
    return algebra_routines::dist1(atoms->x[a], atoms->y[a], atoms->z[a], atoms->x[b], atoms->y[b], atoms->z[b]);
  }
  bool has_ca(std::int32_t r) const { return ca[static_cast<std::size_t>(r - 1)] > 0; }
};

// Steps of one library entry e over one structure.
class ss_entry {
public:
  // c_ is the entry's code and l_ its window length, and cut_[k] holds sscut(k + 1, e): 1-2
  // assignment, 3-4 kink, 5 partner, 6 shortest segment.
  ss_entry(const ss_frame& f, const libraries& libs, std::int32_t e, std::span<std::int32_t> codes, ss_measures& m)
      : f_(f), libs_(libs), e_(e), codes_(codes), m_(m), c_(libs.itypss(e)), l_(libs.nresss(e))
  {
    for (int k = 1; k <= 6; ++k) cut_[k - 1] = libs.sscut(k, e);
  }

  // Window measures P1 (DRMS over (L - 1)(L - 2) / 2) and P2 of every start.
  void getssi()
  {
    const std::int32_t n = f_.n;
    // The product is computed in integers before the cast: L = 5 gives 4 * 3 / 2 = 6, although the
    // window sums 10 pairs.
    const float divisor = static_cast<float>((l_ - 1) * (l_ - 2) / 2);
    for (std::int32_t w = 1; w <= n; ++w) {
      float sum = 0.0f, largest = 0.0f;
      // Windows that would run past residue n get P1 = 0 and P2 = 0.
      if (w <= n - l_ + 1) {
        for (std::int32_t a = 1; a < l_; ++a)
          for (std::int32_t b = a + 1; b <= l_; ++b) {
            // Deviation from the library's ideal distance between window positions a and b; a
            // missing CA contributes its band value of 0.
            const float delta = f_.d(w + a - 1, w + b - 1) - libs_.dstss(a, b, e_);
            sum += delta * delta;
            largest = std::max(largest, std::fabs(delta));
          }
        m_.at(1, w, e_) = std::sqrt(sum / divisor);
      } else {
        m_.at(1, w, e_) = 0.0f;
      }
      m_.at(2, w, e_) = largest;
    }
  }

  // Residues of good windows that have a CA and no code yet take c.
  void asnssi()
  {
    // Both measures must be strictly below cut1 and cut2, and residues already coded by an earlier
    // library entry keep their code, so entry order decides overlaps.
    for (std::int32_t w = 1; w <= f_.n - l_ + 1; ++w) {
      if (!(m_.at(1, w, e_) < cut_[0] && m_.at(2, w, e_) < cut_[1])) continue;
      for (std::int32_t q = w; q < w + l_; ++q)
        if (f_.has_ca(q) && code(q) == 0) code(q) = c_;
    }
  }

  // A stretch of bad windows inside a segment, followed by a good one,
  // puts a kink at the middle of the stretch.
  void kinks()
  {
    // A window is bad when its P1 exceeds cut3 or its P2 exceeds cut4, tested only where residues
    // r - 1 and r both carry c. Example with L = 5: bad at r = 10 and 11 and good at 12 gives
    // start 10, end 16 and mid 13, which becomes a kink when residue 14 has c.
    bool bad = false;
    std::int32_t start = 0, end = 0;
    for (std::int32_t r = 2; r <= f_.n; ++r) {
      if (code(r - 1) == c_ && code(r) == c_) {
        if (m_.at(1, r, e_) > cut_[2] || m_.at(2, r, e_) > cut_[3]) {
          if (!bad) {
            start = r;
            bad = true;
          }
          end = r + l_;
        } else if (bad) {
          bad = false;
          // The test mid < n keeps code(mid + 1) inside the chain.
          const std::int32_t mid = (start + end) / 2;
          if (mid < f_.n && code(mid + 1) == c_) code(mid) = ss_kink;
        }
      } else if (code(r) > 0) {
        bad = false;
      }
    }
  }

  // Strand members without another member 3 or more residues away within
  // cut5 lose their code (P3 the nearest such partner).
  void elimbeta()
  {
    // Members are chosen by sstyp, so termini and kinks next to a strand residue count too; P3
    // starts at 0 for every residue.
    const std::int32_t n = f_.n;
    std::vector<std::int32_t> members;
    for (std::int32_t r = 1; r <= n; ++r) {
      m_.at(3, r, e_) = 0.0f;
      if (sstyp(codes_, r, n, c_)) members.push_back(r);
    }
    for (const std::int32_t r : members) {
      float nearest = no_partner;
      // Partners are other members at least 3 residues away with a CA; a member without a CA keeps
      // no_partner.
      if (f_.has_ca(r))
        for (const std::int32_t s : members)
          if (std::abs(r - s) >= 3 && f_.has_ca(s)) nearest = std::min(nearest, f_.ca_distance(r, s));
      m_.at(3, r, e_) = nearest;
    }
    // sstyp is evaluated again as codes are zeroed from left to right, so a terminus whose left
    // neighbour was just zeroed no longer counts and keeps its code.
    for (std::int32_t r = 1; r <= n; ++r)
      if (sstyp(codes_, r, n, c_) && m_.at(3, r, e_) > cut_[4]) code(r) = 0;
  }

  void run(int strand_code)
  {
    // Kinks need the codes from asnssi, only strands get the partner test, and kinks are resolved
    // only after short segments are removed, because removal treats kinks as segment borders.
    getssi();
    asnssi();
    kinks();
    if (c_ == strand_code) elimbeta();
    remove_short_segments(codes_, f_.n, c_, cut_[5]);
    resolve_kinks(codes_, f_.n);
  }

private:
  std::int32_t& code(std::int32_t r) { return codes_[static_cast<std::size_t>(r - 1)]; }

  const ss_frame& f_;
  const libraries& libs_;
  std::int32_t e_;
  std::span<std::int32_t> codes_;
  ss_measures& m_;
  std::int32_t c_, l_;
  float cut_[6] = {};
};

}  // namespace

void remove_short_segments(std::span<std::int32_t> codes, std::int32_t n, std::int32_t c, float shortest)
{
  const auto code = [&](std::int32_t r) -> std::int32_t& { return codes[static_cast<std::size_t>(r - 1)]; };
  // k is the length so far of the current segment; a segment that ends on a kink starts the next
  // one at k = 1, counting that kink.
  std::int32_t k = 0;
  for (std::int32_t r = 1; r <= n; ++r) {
    if (!sstyp(codes, r, n, c)) {
      k = 0;
      continue;
    }
    std::int32_t count = k + 1;
    // A non-negative member followed by c or a kink continues the segment; otherwise the segment
    // ends at r with length count = k + 1.
    if (code(r) >= 0 && r < n && (code(r + 1) == c || code(r + 1) == ss_kink)) {
      k = count;
      continue;
    }
    // When a segment both starts and ends on a kink, count drops by one. Example with shortest 3
    // and codes c, c, -2, c, -2: the first segment has count 3 and stays; the second (3..5) has
    // count 2, so residue 4 loses its code and both kinks stay.
    if (code(r) == ss_kink && code(r - k) == ss_kink) count = k;
    if (count >= 1 && static_cast<float>(count) < shortest)
      for (std::int32_t q = r - count + 1; q <= r; ++q)
        if (code(q) != ss_kink) code(q) = 0;
    k = code(r) == ss_kink ? 1 : 0;
  }
}

void resolve_kinks(std::span<std::int32_t> codes, std::int32_t n)
{
  const auto code = [&](std::int32_t r) -> std::int32_t& { return codes[static_cast<std::size_t>(r - 1)]; };
  // Only interior residues are resolved, from left to right, so a kink just changed becomes the
  // left neighbour of the next one. Codes 0, -2, 2 become 0, 2, 2 and codes 2, -2, 0 become 2, 0,
  // 0; a kink with both neighbours coded stays a kink.
  for (std::int32_t r = 2; r <= n - 1; ++r) {
    if (code(r) != ss_kink) continue;
    const std::int32_t left = code(r - 1), right = code(r + 1);
    if (left == 0) code(r) = right;
    else if (right == 0) code(r) = 0;
  }
}

void ss_measures::size(std::int32_t residues, std::int32_t entries)
{
  // At least one residue and one entry are allowed for, so the table is never empty; every value
  // starts at 0.
  dim = std::max(residues, 1);
  values.assign(static_cast<std::size_t>(3) * static_cast<std::size_t>(dim) *
                    static_cast<std::size_t>(std::max(entries, 1)),
                0.0f);
}

bool endseg(std::span<const std::int32_t> codes, std::int32_t i, std::int32_t n, std::int32_t a)
{
  const auto at = [&](std::int32_t r) { return codes[static_cast<std::size_t>(r - 1)]; };
  // i = n ends a segment whatever its code, which also keeps at(i + 1) inside the codes.
  if (at(i) < 0 || i == n) return true;
  if (at(i) != a) return false;
  return !(at(i + 1) == a || at(i + 1) == ss_kink);
}

bool sstyp(std::span<const std::int32_t> codes, std::int32_t i, std::int32_t n, std::int32_t code)
{
  // n is clamped to the codes given, so i + 1 is never read past the span.
  n = std::min<std::int32_t>(n, static_cast<std::int32_t>(codes.size()));
  if (i < 1 || i > n) return false;
  const auto at = [&](std::int32_t r) { return codes[static_cast<std::size_t>(r - 1)]; };
  const std::int32_t own = at(i);
  if (own == code) return true;
  if (i >= 2 && at(i - 1) == code && (own == ss_kink || own == ss_terminus)) return true;
  return i < n && own == ss_kink && at(i + 1) == code;
}

void defss(const ca_atoms& atoms, const libraries& libs, int strand_code, std::span<std::int32_t> codes,
           ss_measures& measures, std::span<std::int32_t> window)
{
  // Codes, windows and measures are reset before the library check, so a refusal leaves every code
  // 0.
  const std::int32_t n = std::max(atoms.nres, 0);
  TRV_ASSERT(codes.size() >= static_cast<std::size_t>(n) && window.size() >= static_cast<std::size_t>(n),
             "getdata_routines");
  std::fill_n(codes.begin(), n, 0);
  std::fill_n(window.begin(), n, 0);
  measures.size(n, libs.nsslib);
  check_ss_library(libs, "defss");

  ss_frame f;
  f.n = n;
  f.atoms = &atoms;
  f.ca.assign(static_cast<std::size_t>(n), 0);
  atom_residue_routines::fndatmi(n, atoms.natm, atoms.atmnam, atoms.iatmr1, "CA", f.ca);
  for (std::int32_t e = 1; e <= libs.nsslib; ++e) f.lmax = std::max(f.lmax, libs.nresss(e));
  // With no library entries, or a window longer than the chain, codes, windows and measures all
  // stay 0.
  if (libs.nsslib < 1 || f.lmax > n) return;

  // The band holds lmax - 1 distances per residue; pairs past n or missing a CA stay 0.
  f.band.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(f.lmax - 1, 1)), 0.0f);
  for (std::int32_t i = 1; i < n; ++i)
    for (std::int32_t k = 1; k <= std::min(f.lmax - 1, n - i); ++k)
      if (f.has_ca(i) && f.has_ca(i + k))
        f.band[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(f.lmax - 1) +
               static_cast<std::size_t>(k - 1)] = f.ca_distance(i, i + k);
  // A residue's window is its own position when it has a CA; wrss blanks the rows that stay 0.
  for (std::int32_t r = 1; r <= n; ++r)
    if (f.has_ca(r)) window[static_cast<std::size_t>(r - 1)] = r;

  // Every entry writes into the same codes, in library order.
  for (std::int32_t e = 1; e <= libs.nsslib; ++e) ss_entry(f, libs, e, codes, measures).run(strand_code);
}

void mkass(std::int32_t m, alignment& aln, const libraries& libs, int strand_code)
{
  // Checked once before any record is set, so a refusal changes no record.
  check_ss_library(libs, "mkass");
  for_each_stale_template(kind_secondary_structure, m, aln, [&](std::int32_t i) {
    structure& struc = aln.struc(i);
    const std::int32_t nres = aln.seq(i).nres;
    // The measures and windows are scratch; only the codes, written into isstruc, are kept.
    ss_measures scratch;
    std::vector<std::int32_t> window(static_cast<std::size_t>(std::max(nres, 0)));
    defss(atoms_of(struc.cd, nres), libs, strand_code, struc.isstruc.elements(), scratch, window);
  });
}

void ssm_data(const ca_atoms& atoms, const residue_labels& residues, const libraries& libs, std::string_view root,
              std::span<float> biso)
{
  const auto n = static_cast<std::size_t>(std::max(atoms.nres, 0));
  std::vector<std::int32_t> codes(n), window(n);
  ss_measures measures;
  defss(atoms, libs, ss_strand, codes, measures, window);
  // The report is written only for a root that is not blank; the codes are then given as float
  // values to the atoms.
  if (!rtrim_blanks(root).empty())
    wrss(std::string(rtrim_blanks(root)) + ".ssm", codes, atoms.nres, residues, measures, window,
         last_ss_entry(libs, ss_strand), last_ss_entry(libs, ss_helix));
  const std::vector<float> values(codes.begin(), codes.end());
  residue_values_to_atoms(atoms, values, biso);
}

int last_ss_entry(const libraries& libs, int code)
{
  int last = 0;
  // A later entry of the code replaces an earlier one, so the last one wins.
  for (std::int32_t e = 1; e <= libs.nsslib; ++e)
    if (libs.itypss(e) == code) last = e;
  return last;
}

void wrss(std::string_view file, std::span<const std::int32_t> codes, std::int32_t n, const residue_labels& residues,
          const ss_measures& measures, std::span<const std::int32_t> window, int strand_entry, int helix_entry)
{
  n = std::max(n, 0);
  const auto un = static_cast<std::size_t>(n);
  TRV_ASSERT(codes.size() >= un && window.size() >= un && residues.resnum.size() >= un &&
                 residues.inscode.size() >= un && residues.resnam.size() >= un && residues.chain.size() >= un,
             "getdata_routines");
  static constexpr std::string_view legend[] = {
      "#       ... integer index",
      "RES#    ... residue number A5",
      "RES     ... residue name A4 and chain ID A1",
      "P1b     ... beta strand DRMS",
      "P2b     ... maximal beta strand distance difference",
      "P3b     ... minimal non-neighboring beta residue distance",
      "P1a     ... alpha helix DRMS",
      "P2a     ... maximal alpha helix distance difference",
      "SS      ... secondary structure code:",
      "            1 = strand; 2 = helix; -1 = terminus; -2 = kink; 0 = unknown"};
  OpenFile fh(file, "w");
  for (const std::string_view l : legend) io_routines::writelinef(fh, l);
  io_routines::writelinef(fh, "");

  // Columns of the header and the rows.
  static constexpr int measure_first[5] = {18, 24, 30, 38, 44};
  record_line line;
  line.right(1, 4, "#");
  line.right(6, 10, "RES#");
  line.right(12, 15, "RES");
  const std::string_view titles[5] = {"P1b", "P2b", "P3b", "P1a", "P2a"};
  for (int k = 0; k < 5; ++k) line.right(measure_first[k], measure_first[k] + 5, titles[k]);
  line.right(50, 54, "SS");
  io_routines::writelinef(fh, line.view());
  io_routines::writelinef(fh, std::string(54, '-'));

  // Measures of an entry the table does not hold (0: none asked for) show as 0.
  const auto measure = [&](int which, std::int32_t w, int entry) {
    // Entry 0, or a window or index outside the table, yields 0 instead of reading the table.
    if (entry < 1 || w < 1 || w > measures.dim) return 0.0f;
    const std::size_t k = static_cast<std::size_t>(which - 1) +
                          3 * (static_cast<std::size_t>(w - 1) +
                               static_cast<std::size_t>(measures.dim) * static_cast<std::size_t>(entry - 1));
    return k < measures.values.size() ? measures.values[k] : 0.0f;
  };
  for (std::size_t k = 0; k < un; ++k) {
    // A window of 0 marks a residue without a CA: its row shows zero measures and code 0, and the
    // chain column stays blank.
    const std::int32_t w = window[k];
    line.clear();
    line.integer(1, 4, static_cast<long long>(k) + 1);
    line.text(6, 10, atom_residue_routines::num_inscode_to_resid5(residues.resnum[k], residues.inscode[k][0]).padded());
    line.text(12, 15, residues.resnam[k].padded());
    const float values[5] = {measure(1, w, strand_entry), measure(2, w, strand_entry), measure(3, w, strand_entry),
                             measure(1, w, helix_entry), measure(2, w, helix_entry)};
    if (w >= 1) {
      line.text(16, 16, std::string_view(&residues.chain[k], 1));
      for (int c = 0; c < 5; ++c) line.real(measure_first[c], measure_first[c] + 5, values[c], 2);
      line.integer(50, 54, codes[k]);
    } else {
      for (int c = 0; c < 5; ++c) line.real(measure_first[c], measure_first[c] + 5, 0.0, 2);
      line.integer(50, 54, 0);
    }
    io_routines::writelinef(fh, line.view());
  }
  fh.close();
}

}  // namespace trv::getdata_routines
