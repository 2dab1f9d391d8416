// The per-residue profile file and the short-contact reports (see
// energy_module.hpp).
#include "energy/energy_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "restraints/exclusion_hash.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <string>

namespace trv::energy_module {
namespace {

namespace ff = format_fields;

// Writes the per-residue profile file and the two short-contact reports. do_profile sums each
// residue's group columns into a total column and can normalise them by restraint counts. It then
// smooths every column with smth and average, writes the file, and copies each residue's total
// into the B factors of its atoms. nonbonded_contacts and kplt_nonbonded_contacts share
// pair_filter for the exclusion test and distances, and contact_cells, a grid of sorted cells, for
// finding close pairs. When the grid cannot be built, they scan every later atom instead. The
// trimming helpers keep trailing blanks out of the log and file lines.
std::string_view without_trailing_blanks(std::string_view s)
{
  const std::size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// Removes leading blanks, then trailing ones; an all-blank string becomes empty.
std::string_view without_blanks(std::string_view s)
{
  const std::size_t start = s.find_first_not_of(' ');
  return without_trailing_blanks(s.substr(start == std::string_view::npos ? s.size() : start));
}

// A line to the log and to the file, trailing blanks removed.
void log_and_file(trv_file* fh, std::string_view line)
{
  line = without_trailing_blanks(line);
  log_routines::logout(line);
  io_routines::writelinef(fh, line);
}

void file_line(trv_file* fh, std::string_view line) { io_routines::writelinef(fh, without_trailing_blanks(line)); }

// Formats one integer with a printf format into a 32-byte buffer; snprintf truncates longer
// results.
std::string printf_int(const char* format, int value)
{
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The atom and residue arrays of the exclusion test.
struct pair_filter {
  const model& mdl;
  std::span<const int> atom_type, residue;
  int natm;

  // Both tables are viewed over natm entries, with a negative natm treated as 0.
  explicit pair_filter(const model& m)
      : mdl(m), atom_type(m.iatttyp.data(), static_cast<std::size_t>(std::max(m.cd.natm, 0))),
        residue(m.cd.iresatm.data(), static_cast<std::size_t>(std::max(m.cd.natm, 0))), natm(std::max(m.cd.natm, 0))
  {
  }
  // A pair is counted only when gethash_blk, using the model's hash mdl.hashc, returns true for
  // it.
  bool free(int i, int j) const { return restraint_routines::gethash_blk(i, j, atom_type, residue, natm, mdl.hashc); }
  float distance(int i, int j) const
  {
    const coordinates& cd = mdl.cd;
    return algebra_routines::dist1(cd.x(i), cd.y(i), cd.z(i), cd.x(j), cd.y(j), cd.z(j));
  }
};

// Cubic cells of edge `reach` over the real atoms, for the pairs closer
// than the reach: two atoms less than `reach` apart lie in neighbouring
// cells. Atoms are sorted by cell; a cell's atoms are found by binary
// search. Not usable for coordinates that are not finite or a box too wide
// for 21-bit cell indices (the callers then scan every pair).
constexpr float contact_reach = 5.0f;

class contact_cells {
public:
  // usable_ stays false when there are fewer than 2 atoms, when any coordinate is not finite, or
  // when any cell index falls outside 0..max_cell. In those cases the callers fall back to
  // scanning every pair. Otherwise each atom gets a packed cell key, and the atoms are sorted by
  // key and then by index.
  contact_cells(const pair_filter& pairs, float reach) : pairs_(pairs), reach_(reach)
  {
    const coordinates& cd = pairs.mdl.cd;
    const int n = pairs.natm;
    if (n < 2) return;
    // The grid origin is the per-axis minimum over all atoms, so every cell index is at least 0.
    lo_ = {cd.x(1), cd.y(1), cd.z(1)};
    for (int a = 1; a <= n; ++a) {
      const float p[3] = {cd.x(a), cd.y(a), cd.z(a)};
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(p[k])) return;
        lo_[static_cast<std::size_t>(k)] = std::min(lo_[static_cast<std::size_t>(k)], p[k]);
      }
    }
    // keys_ is indexed by 1-based atom number, so entry 0 is unused.
    keys_.resize(static_cast<std::size_t>(n) + 1);
    for (int a = 1; a <= n; ++a) {
      std::array<long long, 3> c{};
      if (!cell_of(a, c)) return;
      keys_[static_cast<std::size_t>(a)] = pack(c);
    }
    order_.resize(static_cast<std::size_t>(n));
    for (int a = 1; a <= n; ++a) order_[static_cast<std::size_t>(a - 1)] = a;
    std::sort(order_.begin(), order_.end(), [&](int a, int b) {
      const auto ka = keys_[static_cast<std::size_t>(a)], kb = keys_[static_cast<std::size_t>(b)];
      return ka != kb ? ka < kb : a < b;
    });
    sorted_.resize(order_.size());
    // sorted_ runs parallel to order_, so a lower_bound over it locates the first atom of any
    // cell.
    for (std::size_t k = 0; k < order_.size(); ++k) sorted_[k] = keys_[static_cast<std::size_t>(order_[k])];
    usable_ = true;
  }

  bool usable() const { return usable_; }

  // visit(j, d) for every free partner j > i in the neighbouring cells.
  template <class Visit>
  void later_partners(int i, Visit&& visit) const
  {
    std::array<long long, 3> c{};
    cell_of(i, c);
    for (long long dx = -1; dx <= 1; ++dx)
      for (long long dy = -1; dy <= 1; ++dy)
        for (long long dz = -1; dz <= 1; ++dz) {
          const std::array<long long, 3> nc = {c[0] + dx, c[1] + dy, c[2] + dz};
          // No atom has a negative cell index, so neighbours below the origin can be skipped.
          if (nc[0] < 0 || nc[1] < 0 || nc[2] < 0) continue;
          const std::uint64_t key = pack(nc);
          auto first = std::lower_bound(sorted_.begin(), sorted_.end(), key);
          for (auto it = first; it != sorted_.end() && *it == key; ++it) {
            const int j = order_[static_cast<std::size_t>(it - sorted_.begin())];
            // Partners with j <= i are skipped, so each pair is visited once, from its lower
            // index.
            if (j <= i || !pairs_.free(i, j)) continue;
            visit(j, pairs_.distance(i, j));
          }
        }
  }

private:
  // The limit is 2^21 - 2, so a neighbour one cell higher still fits into a 21-bit field.
  static constexpr long long max_cell = (1LL << 21) - 2;
  static std::uint64_t pack(const std::array<long long, 3>& c)
  {
    // x goes into bits 42 to 62, y into bits 21 to 41 and z into bits 0 to 20, so sorting the keys
    // groups atoms by x, then y, then z.
    return (static_cast<std::uint64_t>(c[0]) << 42) | (static_cast<std::uint64_t>(c[1]) << 21) |
           static_cast<std::uint64_t>(c[2]);
  }
  bool cell_of(int a, std::array<long long, 3>& c) const
  {
    const coordinates& cd = pairs_.mdl.cd;
    const float p[3] = {cd.x(a), cd.y(a), cd.z(a)};
    for (std::size_t k = 0; k < 3; ++k) {
      // Example: with the origin at 0 and a reach of 5, a coordinate of 12.3 lies in cell 2.
      const double cell = std::floor((static_cast<double>(p[k]) - lo_[k]) / reach_);
      // The comparison is negated so that a NaN also fails the test.
      if (!(cell >= 0.0 && cell <= static_cast<double>(max_cell))) return false;
      c[k] = static_cast<long long>(cell);
    }
    return true;
  }

  const pair_filter& pairs_;
  float reach_;
  std::array<float, 3> lo_{};
  std::vector<std::uint64_t> keys_;  // by atom
  std::vector<int> order_;           // atoms sorted by cell
  std::vector<std::uint64_t> sorted_;  // their cells
  bool usable_ = false;
};

}  // namespace

// Weights fall off linearly with distance from i. Example: with h = 1, i = 1 and m = 3, the range
// is 1..2 with weights 0.2 and 0.1, giving (0.2 x1 + 0.1 x2) / 0.3.
float average(std::span<const float> x, int i, int h, int m)
{
  const int first = std::max(i - h, 1), last = std::min(i + h, m);
  if (first > last) return 0.0f;
  float sum = 0.0f, weights = 0.0f;
  for (int j = first; j <= last; ++j) {
    const float w = 0.1f * static_cast<float>(h + 1 - std::abs(j - i));
    sum += w * x[static_cast<std::size_t>(j - 1)];
    weights += w;
  }
  return sum / std::max(weights, 0.1f);
}

void smth(std::span<float> x, int m, int h)
{
  m = std::min(m, static_cast<int>(x.size()));
  if (m < 1) return;
  // The averages are taken over a copy, so each one uses unsmoothed neighbours.
  const std::vector<float> original(x.begin(), x.begin() + m);
  for (int i = 1; i <= m; ++i) x[static_cast<std::size_t>(i - 1)] = average(original, i, h, m);
}

void do_profile(bool energy_profile, bool normalise, model& mdl, int ngroups, std::string_view file_name, int window,
                float objective, residue_profile& profile, const libraries& libs)
{
  if (energy_profile && normalise) io_routines::wrtmsg(492, "do_profile");
  // Only residues present in both the model and the profile rows are processed. The total column
  // is the one after the last group column kept.
  const int nres = std::min(std::max(mdl.seq.nres, 0), profile.rows);
  const int n = std::min(ngroups, profile.columns - 1), total = n + 1;
  if (n < 0) return;
  for (int r = 1; r <= nres; ++r) {
    float sum = 0.0f;
    int count = 0;
    for (int g = 1; g <= n; ++g) {
      sum += profile.sum(r, g);
      count += profile.count(r, g);
    }
    profile.count(r, total) = count;
    if (normalise) {
      // Counts are floored at 1, so a residue without restraints keeps a sum of 0 instead of
      // dividing by zero.
      profile.sum(r, total) = sum / static_cast<float>(std::max(count, 1));
      for (int g = 1; g <= n; ++g) profile.sum(r, g) /= static_cast<float>(std::max(profile.count(r, g), 1));
    } else {
      profile.sum(r, total) = sum;
    }
  }

  log_routines::logout("\n");
  OpenFile fh(file_name, "w");
  const std::string name(without_blanks(file_name));
  log_and_file(fh, (energy_profile ? "# Energy of each residue is written to: "
                                   : "# Heavy relative violation of each residue is written to: ") +
                       name);
  log_and_file(fh, normalise ? "# The profile IS normalized by the number of restraints."
                             : "# The profile is NOT normalized by the number of restraints.");
  if (energy_profile && !normalise) {
    float s = 0.0f;
    for (int r = 1; r <= nres; ++r) s += profile.sum(r, total);
    // Message 573 is issued when the unsmoothed total differs from the objective by more than 1
    // percent. Example: an objective of 100 against a sum of 98.5 differs by 1.5, so the message
    // is issued.
    if (std::fabs(objective - s) > 0.01f * objective) io_routines::wrtmsg(573, "do_profile", {.R = {objective, s}});
  }
  // Example: a window of 7 gives h = 2 and a reported width of 5; windows of 3 or less give h = 0,
  // with no smoothing and a reported width of 1.
  const int h = std::max(window / 2 - 1, 0);
  log_and_file(fh, "# The profiles are smoothed over a window of residues: " + printf_int("%4d", 2 * h + 1));
  if (h >= 1) {
    for (int c = 1; c <= total; ++c) smth(profile.sum_column(c), nres, h);
  }
  // This sum is taken after smoothing and covers only the group columns, not the total column.
  float sum = 0.0f;
  for (int g = 1; g <= n; ++g)
    for (int r = 1; r <= nres; ++r) sum += profile.sum(r, g);
  log_and_file(fh, "# The sum of all numbers in the file: " + ff::fixed(sum, 12, 4));

  std::string columns = "#COLUMNS S S  ";
  for (int c = 1; c <= total; ++c) columns += "N ";
  file_line(fh, columns);
  std::string titles = "# RESID  RES ";
  for (int g = 1; g <= n; ++g) titles += printf_int("%12d", g);
  titles += "     TOTAL";
  file_line(fh, titles);
  file_line(fh, "");

  const coordinates& cd = mdl.cd;
  const std::span<const int> first_atoms(cd.iatmr1.data(), static_cast<std::size_t>(nres));
  std::string row;
  for (int r = 1; r <= nres; ++r) {
    row = printf_int("  %4d", cd.resnum(r));
    row += cd.inscode(r).view().empty() ? std::string(" ") : std::string(cd.inscode(r).view());
    row += ' ';
    row += std::string_view(atom_residue_routines::int2crm(mdl.seq.irestyp(r), libs).data(), 4);
    row += ' ';
    for (int c = 1; c <= total; ++c) row += ff::general(static_cast<double>(profile.sum(r, c)), 12, 2);
    file_line(fh, row);
  }
  fh.close();
  // Each atom of residue r, from iatmr1(r) to the last atom given by iatmr2, receives the
  // residue's smoothed total as its B factor.
  for (int r = 1; r <= nres; ++r) {
    const int last = atom_residue_routines::iatmr2(first_atoms, nres, cd.natm, r);
    for (int a = std::max(cd.iatmr1(r), 1); a <= last; ++a) mdl.cd.biso(a) = profile.sum(r, total);
  }
}

// Counts every free pair in 0.1 Angstrom bins starting at 2.0. Bin 1 also holds everything below
// 2.1, and bin 16 collects everything from 3.5 upward but is never written. A pair counts as a
// clash below 2.3 when neither atom is a hydrogen, and below 1.5 in any case.
void nonbonded_contacts(const model& mdl)
{
  log_routines::logout("\n\nreport______> Distribution of short non-bonded contacts:\n");
  const pair_filter pairs(mdl);
  std::array<int, 16> counts{};
  struct clash {
    int i, j;
    float d;
  };
  std::vector<clash> clashes;
  const auto add = [&](int i, int j, float d) {
    if (d < 2.3f) {
      const bool hydrogen = atom_residue_routines::is_hydrogen(mdl.cd.atmnam(i).view(), mdl.cd.element(i).view()) ||
                            atom_residue_routines::is_hydrogen(mdl.cd.atmnam(j).view(), mdl.cd.element(j).view());
      if (d < 1.5f || !hydrogen) clashes.push_back({i, j, d});
    }
    // Example: d = 2.17 gives int(1.7) + 1 = 2, so it falls in the 2.1 to 2.2 bin.
    const int b = static_cast<int>(std::max(d - 2.0f, 0.0f) / 0.1f) + 1;
    counts[static_cast<std::size_t>(std::min(b, 16) - 1)] += 1;
  };
  // Only pairs below 3.5 A show (bin 16 is not written).
  if (const contact_cells cells(pairs, contact_reach); cells.usable()) {
    for (int i = 1; i < pairs.natm; ++i)
      cells.later_partners(i, [&](int j, float d) {
        if (d < 3.5f) add(i, j, d);
      });
    // The grid visits pairs in cell order, so the clashes are sorted by (i, j) to match the order
    // of the full scan.
    std::sort(clashes.begin(), clashes.end(), [](const clash& a, const clash& b) {
      return a.i != b.i ? a.i < b.i : a.j < b.j;
    });
  } else {
    for (int i = 1; i < pairs.natm; ++i)
      for (int j = i + 1; j <= pairs.natm; ++j)
        if (pairs.free(i, j)) add(i, j, pairs.distance(i, j));
  }
  for (const clash& c : clashes) {
    char line[80];
    std::snprintf(line, sizeof line, "  serious non-bonded atom clash: %5d%5d%8.3f", c.i, c.j, static_cast<double>(c.d));
    log_routines::logout(line);
  }
  std::string lower = "DISTANCE1: ", upper = "DISTANCE2: ", frequency = "FREQUENCY: ";
  for (int b = 1; b <= 15; ++b) {
    // The first bin's lower label is 0 because it also counts every distance below 2.0.
    const float low = b == 1 ? 0.0f : 2.0f + 0.1f * static_cast<float>(b - 1);
    lower += ff::fixed(low, 5, 2);
    upper += ff::fixed(2.0f + 0.1f * static_cast<float>(b), 5, 2);
    frequency += ff::integer(counts[static_cast<std::size_t>(b - 1)], 5);
  }
  log_routines::logout("");
  log_routines::logout(lower);
  log_routines::logout(upper);
  log_routines::logout(frequency);
  log_routines::logout("");
}

// For each atom, bins the smallest distance to any later free atom into 0.02 Angstrom bins from
// 2.0, with bin 150 holding 4.98 and above. Atoms with no later free partner are left out. The
// file lists each bin's upper edge and count, after the mean of the bin centres.
void kplt_nonbonded_contacts(const model& mdl)
{
  const pair_filter pairs(mdl);
  std::array<int, 150> counts{};
  const int n = pairs.natm;
  constexpr float none = 8.5e37f;
  const contact_cells cells(pairs, contact_reach);
  for (int i = 1; i < n; ++i) {
    float dmin = none;
    if (cells.usable()) {
      // Every partner closer than the reach is among the neighbouring
      // cells; a smallest distance of the reach or more falls in bin 150
      // whatever it is, so then any later free partner will do.
      cells.later_partners(i, [&](int, float d) { dmin = std::min(dmin, d); });
      if (!(dmin < contact_reach)) {
        for (int j = i + 1; j <= n; ++j) {
          if (!pairs.free(i, j)) continue;
          dmin = std::min(dmin, contact_reach);
          break;
        }
      }
    } else {
      for (int j = i + 1; j <= n; ++j)
        if (pairs.free(i, j)) dmin = std::min(dmin, pairs.distance(i, j));
    }
    if (algebra_routines::equal(dmin, none)) continue;
    // Example: dmin = 2.05 gives int(2.5) + 1 = 3, so it falls in the bin from 2.04 to 2.06.
    const int b = static_cast<int>(std::max(dmin - 2.0f, 0.0f) / 0.02f) + 1;
    counts[static_cast<std::size_t>(std::min(b, 150) - 1)] += 1;
  }
  int total = 0;
  float weighted = 0.0f;
  for (int b = 1; b <= 150; ++b) {
    total += counts[static_cast<std::size_t>(b - 1)];
    weighted += static_cast<float>(counts[static_cast<std::size_t>(b - 1)]) *
                (2.0f + 0.02f * (static_cast<float>(b) - 0.5f));
  }
  // The mean uses bin centres rather than the exact distances, and its divisor is never below 1.
  const float mean = weighted / static_cast<float>(total > 1 ? total : 1);
  OpenFile fh("dmin.kplt", "w");
  char line[200];
  std::snprintf(line, sizeof line, "# AVERAGE: %8.3f", static_cast<double>(mean));
  file_line(fh, line);
  for (int b = 1; b <= 150; ++b) {
    std::snprintf(line, sizeof line, "%8.3f%6d", static_cast<double>(2.0f + 0.02f * static_cast<float>(b)),
                  counts[static_cast<std::size_t>(b - 1)]);
    file_line(fh, line);
  }
  fh.close();
}

}  // namespace trv::energy_module
