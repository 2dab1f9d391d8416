// Developer tool of tools/verify/pairs_vs_mdanalysis.py and bench_pairs.py:
// reads a point cloud with a residue assignment and explicit excluded
// pairs, builds the dynamic non-bonded pair list of all its atoms with one
// pair routine, and writes the pairs and the time per rebuild.
//
//   pairs_cloud CLOUD ROUTINE REPEATS [PAIRS_OUT]
//
// CLOUD is text: "natm span_min span_max shell nexcl", then natm lines
// "x y z residue" (residues 1, 2, ... in atom order), then nexcl lines
// "i j" (1-based atoms). Every atom has type 1, no atom is of the block
// type, there are no rigid bodies, and the span filter is the peptide one.
// It prints "npairs N seconds S least L most M rebuild R": the median,
// least and most processor time of REPEATS first builds, each into a new,
// empty list that it grows (as a peer that returns new arrays per call
// does), and the median time R of REPEATS rebuilds of a list that has
// grown already (as a simulation's updates do). PAIRS_OUT gets one "i j"
// line per pair, i < j.
//
// Not part of the library or its tests.
#include "energy/nonb_pairs_routines.hpp"

#include "objects/memory_hash_contacts.hpp"
#include "objects/memory_restraints.hpp"
#include "objects/special_common.hpp"
#include "restraints/exclusion_hash.hpp"
#include "restraints/restraint_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

namespace np = trv::nonb_pairs_routines;

namespace {

bool peptide_filter(int ri, int rj, int span_min, int span_max, std::span<const int> /*bridges*/)
{
  return trv::restraint_routines::covalent_dist_pept(ri, rj, span_min, span_max);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: pairs_cloud CLOUD ROUTINE REPEATS [PAIRS_OUT]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  const int routine = std::atoi(argv[2]);
  const int repeats = std::max(std::atoi(argv[3]), 1);
  int natm = 0, span_min = 0, span_max = 0, nexcl = 0;
  float shell = 0.0f;
  if (!(in >> natm >> span_min >> span_max >> shell >> nexcl) || natm < 1) {
    std::fprintf(stderr, "pairs_cloud: bad header in %s\n", argv[1]);
    return 2;
  }
  const auto n = static_cast<std::size_t>(natm);
  std::vector<float> x(n), y(n), z(n);
  std::vector<int> residue(n), first_atom, atom_type(n, 1), list(n), excluded(2 * static_cast<std::size_t>(nexcl));
  std::vector<trv::logical> selected(n, true);
  for (std::size_t a = 0; a < n; ++a) {
    if (!(in >> x[a] >> y[a] >> z[a] >> residue[a])) {
      std::fprintf(stderr, "pairs_cloud: bad atom line %zu\n", a + 1);
      return 2;
    }
    if (a == 0 || residue[a] != residue[a - 1]) first_atom.push_back(static_cast<int>(a) + 1);
    list[a] = static_cast<int>(a) + 1;
  }
  for (int& e : excluded) in >> e;

  trv::special_common::iatund = 2;  // no atom of the cloud is of the block type
  trv::hash_contacts hashc;
  trv::restraint_routines::exclusion_sources src;
  src.explicit_pairs = excluded;
  src.atom_type = atom_type;
  src.residue = residue;
  trv::restraint_routines::mkexcl(src, {}, hashc, natm);

  np::pair_inputs pin;
  pin.x = x.data();
  pin.y = y.data();
  pin.z = z.data();
  pin.natm = natm;
  pin.residue = residue;
  pin.first_atom = first_atom;
  pin.nres = static_cast<int>(first_atom.size());
  pin.atom_type = atom_type;
  pin.selected = selected;
  pin.list = list;
  pin.span_min = span_min;
  pin.span_max = span_max;
  pin.shell = shell;
  pin.max_cells = 100000000;
  pin.filter = peptide_filter;
  pin.hashc = &hashc;

  // Processor time of the process: time slices lost to other load on the
  // machine count neither way.
  const auto cpu_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1.0e-9 * static_cast<double>(t.tv_nsec);
  };
  const auto median = [](std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    const std::size_t half = times.size() / 2;
    return times.size() % 2 == 1 ? times[half] : 0.5 * (times[half - 1] + times[half]);
  };
  std::vector<double> first, again;
  for (int r = 0; r < repeats; ++r) {
    trv::restraints fresh;
    std::vector<int> counts(n, 0);
    const double t0 = cpu_seconds();
    np::pairs(routine, pin, fresh, counts);
    first.push_back(cpu_seconds() - t0);
  }
  trv::restraints rsr;
  std::vector<int> natngh(n, 0);
  np::pairs(routine, pin, rsr, natngh);  // grows the list
  for (int r = 0; r < repeats; ++r) {
    const double t0 = cpu_seconds();
    np::pairs(routine, pin, rsr, natngh);
    again.push_back(cpu_seconds() - t0);
  }
  const double first_median = median(first);
  std::printf("npairs %d seconds %.6e least %.6e most %.6e rebuild %.6e\n", rsr.npairs, first_median, first.front(),
              first.back(), median(again));

  if (argc > 4) {
    std::FILE* out = std::fopen(argv[4], "w");
    if (out == nullptr) {
      std::fprintf(stderr, "pairs_cloud: cannot write %s\n", argv[4]);
      return 2;
    }
    for (int k = 1; k <= rsr.npairs; ++k) {
      const int i = rsr.iapairs(1, k), j = rsr.iapairs(2, k);
      std::fprintf(out, "%d %d\n", std::min(i, j), std::max(i, j));
    }
    std::fclose(out);
  }
  return 0;
}
