// The GA341 assessment (see ga341_assessment.hpp).
#include "analysis/ga341_assessment.hpp"

#include "numerics/ranlib_routines.hpp"
#include "runtime/assert_routines.hpp"

#include <tarvesse/log.h>
#include <tarvesse/records.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace trv::ga341 {
namespace {

constexpr const char* ga341_source = "ga341_assessment.cpp";
// Each term's shuffled-energy vector gets this many entries, and the shuffled values feed the
// z-scores.
constexpr int shuffles = 200;

float ga341_distance(const atom& a, const atom& b)
{
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  // Euclidean distance. Atoms at identical positions give 0, which the pair terms exclude.
  return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

// The pairs of a fixed structure that the pair energy counts, in the
// order of the double loop, with their separation and distance classes;
// only the atom types change from shuffle to shuffle.
struct ga341_pair_terms {
  // Parallel vectors: a[p] < b[p] are indices into the atom list, and cls[p] selects the entry
  // within one type pair's slice of the table.
  std::vector<std::int32_t> a, b, cls;  // cls = separation class * 30 + distance class

  explicit ga341_pair_terms(const atom_list& atoms)
  {
    for (std::size_t i = 0; i < atoms.size(); ++i)
      for (std::size_t j = i + 1; j < atoms.size(); ++j) {
        // Atoms in different chains get separation 100, which places them in the last separation
        // class.
        const int k = atoms[i].chain == atoms[j].chain ? std::abs(atoms[i].residue - atoms[j].residue) : 100;
        if (k < 3) continue;
        // Separations 3 to 8 map to classes 0 to 5, and anything larger maps to 6; for example, 5
        // gives 2 and 12 gives 6.
        const int separation = k <= 8 ? k - 3 : 6;
        const float d = ga341_distance(atoms[i], atoms[j]);
        if (d <= 0.0f || d > 15.0f) continue;
        // Bins are 0.5 A wide, computed as ceil(d/0.5)-1; d = 0.5 gives 0, d = 0.7 gives 1 and d =
        // 15 gives 29.
        const int distance = static_cast<int>(std::ceil(static_cast<double>(d) / 0.5)) - 1;
        a.push_back(static_cast<std::int32_t>(i));
        b.push_back(static_cast<std::int32_t>(j));
        cls.push_back(separation * distance_classes + distance);
      }
  }

  // Only atom types are read here, so a list built from the native geometry can be re-evaluated
  // after each shuffle retypes the atoms.
  double energy(const atom_list& atoms, const std::vector<double>& table) const
  {
    double e = 0.0;
    for (std::size_t p = 0; p < cls.size(); ++p) {
      const int ta = atoms[static_cast<std::size_t>(a[p])].type, tb = atoms[static_cast<std::size_t>(b[p])].type;
      // Index = (ta*pair_types + tb) * separation_classes*distance_classes + cls. Types outside
      // the table's range trip the assertion.
      const std::size_t index = (static_cast<std::size_t>(ta) * pair_types + static_cast<std::size_t>(tb)) *
                                    separation_classes * distance_classes +
                                static_cast<std::size_t>(cls[p]);
      TRV_ASSERT(index < table.size(), ga341_source);
      e += table[index];
    }
    return e;
  }
};

// Neighbour classes of every atom of a fixed structure; -1 for none.
std::vector<int> ga341_neighbour_classes(atom_list& atoms)
{
  // A class of -1 means the atom has no neighbours, and the surface sum skips it.
  std::vector<int> cls(atoms.size(), -1);
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    int m = 0;
    for (std::size_t j = 0; j < atoms.size(); ++j)
      if (j != i && ga341_distance(atoms[i], atoms[j]) <= 10.0f) ++m;
    atoms[i].neighbours = m;
    // m neighbours give class (m+1)/2-1, so 1-2 give 0, 3-4 give 1, and 39-40 give 19; counts
    // above 40 are also put in 19.
    if (m > 0) cls[i] = m > 40 ? 19 : (m + 1) / 2 - 1;
  }
  return cls;
}

double ga341_surface_sum(const atom_list& atoms, const std::vector<int>& cls, const std::vector<double>& table)
{
  double e = 0.0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (cls[i] < 0) continue;
    // Index = type*neighbour_classes + neighbour class.
    const std::size_t index = static_cast<std::size_t>(atoms[i].type) * neighbour_classes + static_cast<std::size_t>(cls[i]);
    TRV_ASSERT(index < table.size(), ga341_source);
    e += table[index];
  }
  return e;
}

// The one-letter code of every residue, in order.
std::vector<char> ga341_sequence(const atom_list& atoms)
{
  std::vector<char> codes;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (i == 0 || atoms[i].residue != atoms[i - 1].residue) codes.push_back(atoms[i].code);
  return codes;
}

// The label is left-justified in 25 columns, and the value is printed as %12.6f.
void ga341_line(const char* label, double value) { trv_logout("%-25s: %12.6f", label, value); }

}  // namespace

random_state& generator()
{
  // A function-local static: it is created on the first call and then shared by every later
  // assessment in the process.
  static random_state state;
  return state;
}

double average(const std::vector<double>& v)
{
  // Fewer than two values trip the assertion in all three statistics.
  TRV_ASSERT(v.size() >= 2, ga341_source);
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double standard_deviation(const std::vector<double>& v)
{
  TRV_ASSERT(v.size() >= 2, ga341_source);
  const double avg = average(v);
  double sum = 0.0, sum_sq = 0.0;
  for (const double x : v) {
    const double d = x - avg;
    // The deviations are also summed, near 0, so that the sum*sum/n correction absorbs rounding in
    // the mean. The divisor n-1 gives the sample deviation.
    sum += d;
    sum_sq += d * d;
  }
  const auto n = static_cast<double>(v.size());
  return std::sqrt((sum_sq - sum * sum / n) / (n - 1.0));
}

double z_score(double x, const std::vector<double>& v)
{
  const double sd = standard_deviation(v);
  // 9999 is returned whenever the deviation is exactly 0.
  return sd == 0.0 ? 9999.0 : (x - average(v)) / sd;
}

void shuffle_sequence(std::vector<char>& codes, int j)
{
  random_state& state = generator();
  // The seed is set to -j before the keys are drawn, so shuffle j is repeatable for a given
  // generator state.
  state.ranseed = -j;
  std::vector<float> keys(codes.size());
  for (float& k : keys) k = ranlib_routines::ran3(state);

  std::vector<float> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  // The fast path applies only when no two keys are equal.
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
    // Distinct keys: any correct sort gives the exchange sort's order.
    std::vector<std::size_t> order(codes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted by their keys, and out[i] receives the code whose key is the i-th
    // smallest.
    std::sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) { return keys[p] < keys[q]; });
    std::vector<char> out(codes.size());
    for (std::size_t i = 0; i < order.size(); ++i) out[i] = codes[order[i]];
    codes = std::move(out);
    return;
  }
  // Exchange sort with <=: equal keys are swapped as well, so with ties the final order follows
  // this swap sequence rather than std::sort.
  for (std::size_t r = 0; r + 1 < codes.size(); ++r)
    for (std::size_t q = r + 1; q < codes.size(); ++q)
      if (keys[q] <= keys[r]) {
        std::swap(keys[q], keys[r]);
        std::swap(codes[q], codes[r]);
      }
}

double pair_energy(const atom_list& atoms, const std::vector<double>& table)
{
  // Builds the pair list from the atoms' geometry and evaluates it once.
  return ga341_pair_terms(atoms).energy(atoms, table);
}

double surface_energy(atom_list& atoms, const std::vector<double>& table)
{
  const std::vector<int> cls = ga341_neighbour_classes(atoms);
  return ga341_surface_sum(atoms, cls, table);
}

double compactness(const atom_list& atoms)
{
  double volume = 0.0;
  float dmax = -99999.0f;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i].name != "CA") continue;
    volume += aa_volume(atoms[i].code);
    for (std::size_t j = i + 1; j < atoms.size(); ++j)
      if (atoms[j].name == "CA") dmax = std::max(dmax, ga341_distance(atoms[i], atoms[j]));
  }
  const double radius = static_cast<double>(dmax) / 2.0;
  // Volume of a sphere with radius dmax/2; for example, dmax = 40 gives a radius of 20 and a
  // sphere of about 33510 cubic A.
  return volume / (4.0 / 3.0 * 3.141592653589793 * radius * radius * radius);
}

bool assess(void* model, void* libraries, const char* surface_path, const char* pair_path, char chain, double seq_id,
            assessment& out)
{
  trv_logout(">> Model assessment by GA341 potential\n");
  trv_logout("%-25s: %s", "Surface library", surface_path);
  trv_logout("%-25s: %s", "Pair library", pair_path);
  trv_logout("%-25s: %c", "Chain identifier", chain);

  std::vector<double> pair_table, surface_table;
  // The pair file is read first; when it fails, the surface file is not read.
  if (!read_pair_potential(pair_path, pair_table) || !read_surface_potential(surface_path, surface_table)) return false;

  atom_list atoms;
  if (!read_model_atoms(model, libraries, chain, atoms)) return false;
  // A negative seq_id takes the model's seqid divided by 100, so 35 becomes 0.35.
  const double id = seq_id >= 0.0 ? seq_id : static_cast<double>(static_cast<trv_model*>(model)->seqid) / 100.0;
  // The identity must lie in [0, 1] after scaling, and the error reports it as a percentage.
  if (id < 0.0 || id > 1.0) {
    trv_logerror("GA341", TRV_VALUE_ERROR,
                 "Sequence identity %.3f out of range - must be between\n0 and 100.\nSeq. ID is read from the "
                 "model.seq_id variable, which\nis obtained automatically from the REMARK lines of\n"
                 "TARVESSE-produced PDB files",
                 id * 100.0);
    return false;
  }
  ga341_line("% sequence identity", id * 100.0);

  // Pair term on CA and CB atoms.
  if (!build_virtual_cb(atoms) || !keep_pair_atoms(atoms)) return false;
  // Atoms are typed by residue code and atom name, CA or CB.
  set_pair_types(atoms);
  out.compactness = compactness(atoms);
  // The pair list is built once from the native geometry and reused by every shuffle, because
  // shuffles change only the types.
  const ga341_pair_terms pairs(atoms);
  out.pair = pairs.energy(atoms, pair_table);
  std::vector<char> codes = ga341_sequence(atoms);
  out.shuffled_pair.assign(shuffles, 0.0);
  for (int j = 0; j < shuffles; ++j) {
    // codes is not reset between shuffles, so each shuffle permutes the previous result; the
    // reseed makes the sequence of shuffles repeatable.
    shuffle_sequence(codes, j);
    // The shuffled codes are threaded onto the atoms and then retyped, so energy() sees the new
    // identities at the same positions.
    thread_sequence(atoms, codes);
    set_pair_types(atoms);
    out.shuffled_pair[static_cast<std::size_t>(j)] = pairs.energy(atoms, pair_table);
  }

  // Surface term on CB atoms.
  if (!read_model_atoms(model, libraries, chain, atoms) || !build_virtual_cb(atoms) || !keep_surface_atoms(atoms))
    return false;
  set_surface_types(atoms);
  // Neighbour classes depend only on geometry, so they are computed once and reused for every
  // shuffle.
  const std::vector<int> cls = ga341_neighbour_classes(atoms);
  out.surface = ga341_surface_sum(atoms, cls, surface_table);
  codes = ga341_sequence(atoms);
  out.shuffled_surface.assign(shuffles, 0.0);
  for (int j = 0; j < shuffles; ++j) {
    shuffle_sequence(codes, j);
    thread_sequence(atoms, codes);
    set_surface_types(atoms);
    out.shuffled_surface[static_cast<std::size_t>(j)] = ga341_surface_sum(atoms, cls, surface_table);
  }
  // The length is counted on the surface list, which holds one CB atom per residue.
  out.length = count_residues(atoms);

  double sp = standard_deviation(out.shuffled_pair), ss = standard_deviation(out.shuffled_surface);
  // Deviations are clamped to at least 1e-6. The negated comparison also catches NaN.
  if (!(sp > 1e-6)) sp = 1e-6;
  if (!(ss > 1e-6)) ss = 1e-6;
  // Each term is divided by the deviation of its own shuffled energies. The shuffled combined
  // values below use the same sp and ss, so the combined z-score compares like with like.
  out.combined = out.pair / sp + out.surface / ss;
  std::vector<double> combined(shuffles);
  for (std::size_t j = 0; j < combined.size(); ++j)
    combined[j] = out.shuffled_pair[j] / sp + out.shuffled_surface[j] / ss;
  out.z_pair = z_score(out.pair, out.shuffled_pair);
  out.z_surface = z_score(out.surface, out.shuffled_surface);
  out.z_combined = z_score(out.combined, combined);
  // Worked example: id = 0.3, C = 0.2, Zc = -3 give the exponent 0.5/exp(-3) ≈ 10.04, and
  // cos(0.3)^10.04 ≈ 0.632, so the score is about 0.37.
  out.score = 1.0 - std::pow(std::cos(id), (out.compactness + id) / std::exp(out.z_combined));

  trv_logout("%-25s: %12d", "Sequence length", out.length);
  ga341_line("Compactness", out.compactness);
  ga341_line("Native energy (pair)", out.pair);
  ga341_line("Native energy (surface)", out.surface);
  ga341_line("Native energy (combined)", out.combined);
  ga341_line("Z score (pair)", out.z_pair);
  ga341_line("Z score (surface)", out.z_surface);
  ga341_line("Z score (combined)", out.z_combined);
  trv_logout("%-25s: %12.6f\n", "GA341 score", out.score);
  return true;
}

int calc_ga341_internal(void* model, void* libraries, const char* surface_path, const char* pair_path, char chain,
                        float* compactness_out, double seq_id, float* pair, float* surface, float* combined,
                        float* z_pair, float* z_surface, float* z_combined, float* score)
{
  assessment a;
  // On failure, 1 is returned and no output is written.
  if (!assess(model, libraries, surface_path, pair_path, chain, seq_id, a)) return 1;
  // Nothing is written unless score is non-null; each other pointer is checked separately and may
  // be null.
  if (score != nullptr) {
    const auto put = [](float* p, double v) {
      if (p != nullptr) *p = static_cast<float>(v);
    };
    put(compactness_out, a.compactness);
    put(pair, a.pair);
    put(surface, a.surface);
    put(combined, a.combined);
    put(z_pair, a.z_pair);
    put(z_surface, a.z_surface);
    put(z_combined, a.z_combined);
    put(score, a.score);
  }
  return 0;
}

}  // namespace trv::ga341
