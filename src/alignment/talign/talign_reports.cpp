// talign: the vertical report of two aligned groups (see talign_module.hpp).
#include "alignment/talign/talign_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace trv::talign_routines {

namespace {

// A value printed in C's layout.
template <class T>
std::string report_field(const char* format, T value)
{
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  // The buffer holds 64 bytes, and snprintf returns the length it would have written. n is
  // therefore clamped to 0..63 so only the characters actually stored are kept, and a negative
  // return gives an empty string.
  return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// The fit atom of residue r of entry e when it has a defined x, else 0.
int report_fit_atom(const alignment& aln, int e, int r)
{
  const structure& s = aln.struc(e);
  // The result is 0 when r lies outside idsta1's range, when the atom index lies outside 1..natm,
  // or when that atom's x coordinate is undefined. Callers treat 0 as "no usable atom".
  if (r < 1 || r > s.idsta1.ubound(1)) return 0;
  const int a = s.idsta1(r);
  if (a < 1 || a > s.cd.natm || !algebra_routines::defined_r(s.cd.x(a))) return 0;
  return a;
}

// The mean fit-atom positions of the listed members at each position.
talign_module::framework mean_points(const alignment& aln, int positions, std::span<const int> a,
                                     std::span<const int> b = {})
{
  // Concatenating a and then b lets one helper build a single group's mean or the mean over the
  // union of two groups, as wrvertaln3 needs for avg1, avg2 and both.
  std::vector<int> members(a.begin(), a.end());
  members.insert(members.end(), b.begin(), b.end());
  talign_module::framework f;
  mkfrw2(aln, members, aln.ialn, positions, f);
  return f;
}

bool point_defined(const talign_module::framework& f, int i)
{
  // Positions are 1-based while f.x is a 0-based vector, hence i - 1. A point counts as present
  // only when its x coordinate is defined.
  return algebra_routines::defined_r(f.x[static_cast<std::size_t>(i - 1)]);
}

}  // namespace

float pair_rr_score(bool on, int i, std::span<const std::int32_t> idisp1, std::span<const std::int32_t> idisp2,
                    const Array<float, 2>& rrdist)
{
  if (!on) return 0.0f;
  // The result is 0 when scoring is off or when either group has no residue at position i (a
  // non-positive idisp entry). Otherwise it is the matrix entry for the two residue indices:
  // idisp1 = 3 and idisp2 = 5 give rrdist(3, 5).
  const int a = idisp1[static_cast<std::size_t>(i - 1)], b = idisp2[static_cast<std::size_t>(i - 1)];
  return a > 0 && b > 0 ? rrdist(a, b) : 0.0f;
}

void wrvertaln3(const alignment& aln, int positions, std::span<const int> group1, std::span<const int> group2,
                const Array<float, 2>& rrdist, std::span<const std::int32_t> idisp1,
                std::span<const std::int32_t> idisp2, float alignment_score, bool needs_structures,
                bool improve_alignment, const libraries& libs)
{
  const int n = aln.nseq;
  talign_module::framework avg1, avg2, both;
  // The three mean frameworks are built only when structures are needed. Otherwise they stay
  // default and are never read, because avr_avr is guarded by needs_structures and a distance is
  // pushed only for a nonzero atom, which itself requires needs_structures.
  if (needs_structures) {
    avg1 = mean_points(aln, positions, group1);
    avg2 = mean_points(aln, positions, group2);
    both = mean_points(aln, positions, group1, group2);
  }

  log_routines::lognote("\nCurrent alignment total score: " +
                        report_field("%12.4g", static_cast<double>(improve_alignment ? alignment_score : 0.0f)) +
                        "\n");
  log_routines::lognote("pos_scr ... position-position dissimilarity from the dynamic programming matrix");
  log_routines::lognote("avr_avr ... distance between the two averages");
  log_routines::lognote("avr_dst ... for all aligned structures, average distance to the average structure");
  log_routines::lognote("std_dev ... for all aligned structures, standard deviation of distance to ave str");
  // The 33 spaces after "group:" make 39 characters, the width of the header row's fixed columns.
  // Each group mark is then 8 characters wide: a 7-character label plus a space.
  std::string line = "\ngroup:" + std::string(33, ' ');
  for (std::size_t k = 0; k < group1.size(); ++k) line += "1       ";
  for (std::size_t k = 0; k < group2.size(); ++k) line += "2       ";
  log_routines::lognote(line);
  line = "   N pos_scr avr_ave avr_dst std_dev   ";
  for (int e = 1; e <= n; ++e) {
    FixedText<7> code;
    cstring_to_fixed_(aln.alnseq(e).code, -1, code);
    line += report_field("%-7s ", code.str().c_str());
  }
  log_routines::lognote(line);
  // The rule is one 8-character column per entry wider than its 38 fixed characters.
  const std::string rule(static_cast<std::size_t>(8 * n + 38), '-');
  log_routines::lognote(rule);

  // There is one 7-character label per entry, indexed by entry number minus 1. Entries in neither
  // group keep blank labels at every position.
  std::vector<std::string> labels(static_cast<std::size_t>(std::max(n, 0)));
  std::vector<float> distances;
  for (int i = 1; i <= positions; ++i) {
    for (std::string& l : labels) l.assign(7, ' ');
    // '*' survives only when no member has a gap here and every member whose residue code was set
    // matches the first member's label character.
    char mark = '*';
    bool first = true;
    char reference = ' ';
    distances.clear();
    // Group 1 is visited before group 2, so the reference character comes from group 1's first
    // member.
    for (const std::span<const int> part : {group1, group2})
      for (const int e : part) {
        std::string& label = labels[static_cast<std::size_t>(e - 1)];
        const int r = aln.ialn(i, e);
        bool code_set = false;
        // A non-positive ialn entry is a gap: the label gets '-' and the position loses its '*'.
        if (r <= 0) {
          label[0] = '-';
          mark = ' ';
        } else {
          const structure& s = aln.struc(e);
          const int atom = needs_structures && s.struc_read ? report_fit_atom(aln, e, r) : 0;
          // When structures are required and read but the residue has no usable fit atom, the code
          // stays blank. Otherwise the one-letter residue code is written.
          if (!needs_structures || !s.struc_read || atom != 0) {
            label[0] = atom_residue_routines::int2chr(aln.seq(e).irestyp(r), libs);
            code_set = true;
          }
          if (atom != 0) {
            // The label is the code, then five characters of residue number plus insertion code
            // (blank when empty), then the chain's segment id. For example, G at residue 42,
            // insertion A, segment B gives "G42A  B". Longer numbers are cut to five characters.
            const char ins = s.cd.inscode(r).padded()[0];
            std::string number = report_field("%d", s.cd.resnum(r)) + (ins == '\0' ? ' ' : ins);
            number.resize(5, ' ');
            label.replace(1, 5, number);
            const int chain = atom_residue_routines::chain_for_residue(aln.seq(e), r);
            label[6] = chain >= 1 ? aln.seq(e).segid(chain).padded()[0] : ' ';
            const auto k = static_cast<std::size_t>(i - 1);
            // Each member's fit-atom distance to the mean of both groups at this position feeds
            // avr_dst and std_dev.
            distances.push_back(
                algebra_routines::dist1(s.cd.x(atom), s.cd.y(atom), s.cd.z(atom), both.x[k], both.y[k], both.z[k]));
          }
        }
        if (first) reference = label[0];
        else if (code_set && label[0] != reference) mark = ' ';
        first = false;
      }

    const float pos_scr = pair_rr_score(improve_alignment, i, idisp1, idisp2, rrdist);
    float avr_avr = 0.0f;
    if (needs_structures && point_defined(avg1, i) && point_defined(avg2, i)) {
      const auto k = static_cast<std::size_t>(i - 1);
      avr_avr = algebra_routines::dist1(avg1.x[k], avg1.y[k], avg1.z[k], avg2.x[k], avg2.y[k], avg2.z[k]);
    }
    // These are population statistics over members with a usable atom, so the variance divides by
    // the count, not count - 1. Distances 1 and 3 give mean 2 and sd 1. With no such member both
    // print as 0.
    float mean = 0.0f, sd = 0.0f;
    if (!distances.empty()) {
      double s = 0;
      for (const float d : distances) s += d;
      const double m = s / static_cast<double>(distances.size());
      double q = 0;
      for (const float d : distances) q += (d - m) * (d - m);
      mean = static_cast<float>(m);
      sd = static_cast<float>(std::sqrt(q / static_cast<double>(distances.size())));
    }
    // Each row is the position, the four scores in 7.2f fields, the mark, then every entry's label
    // in entry order.
    line = report_field("%4d ", i);
    for (const float v : {pos_scr, avr_avr, mean, sd}) line += report_field("%7.2f ", static_cast<double>(v));
    line += mark;
    line += ' ';
    for (const std::string& l : labels) line += l + ' ';
    log_routines::lognote(line);
  }
  log_routines::lognote(rule + "\n\n");
}

void write_final_alignment(const alignment& aln, int positions, const Array<float, 2>& rrdist,
                           const Array<std::int32_t, 2>& idisp, float alignment_score, bool needs_structures,
                           bool improve_alignment, const libraries& libs)
{
  std::vector<int> group1;
  // Entries 1..nseq-1 form group 1 and the last entry alone forms group 2. Columns 1 and 2 of
  // idisp supply their position indices.
  for (int e = 1; e < aln.nseq; ++e) group1.push_back(e);
  const std::vector<int> group2{aln.nseq};
  // Each column view starts at row 1 and spans extent(1) rows, treating a column's rows as
  // contiguous.
  const auto rows = static_cast<std::size_t>(idisp.extent(1));
  wrvertaln3(aln, positions, group1, group2, rrdist, {&idisp(1, 1), rows}, {&idisp(1, 2), rows}, alignment_score,
             needs_structures, improve_alignment, libs);
}

}  // namespace trv::talign_routines
