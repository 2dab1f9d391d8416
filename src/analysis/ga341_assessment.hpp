// The GA341 assessment of a model: compactness, native pair and surface
// energies under the GA341 potentials, their z-scores against 200 shuffled
// sequences threaded onto the same structure, and the score
// 1 - cos(id)^((C + id) / exp(Zc)) from the sequence identity id.
//
// Shuffles draw keys from a subtractive generator whose state is
// process-wide and separate from every `libraries` record: the first
// assessment of a process starts it, later ones continue it. Not reentrant.
// Energies and statistics are double precision, coordinates single.
//
//   ga341::assessment a;
//   if (ga341::assess(model, libs, surface_path, pair_path, '_', -999.0, a)) use(a.score);
#pragma once

#include "analysis/ga341_potentials.hpp"
#include "objects/random_state.hpp"

#include <vector>

namespace trv::ga341 {

// The generator state shared by every assessment of the process.
random_state& generator();

// Mean, sample standard deviation and z-score (9999 when the deviation is
// 0); at least two values.
double average(const std::vector<double>& v);
double standard_deviation(const std::vector<double>& v);
double z_score(double x, const std::vector<double>& v);

// Keys from the generator restarted by seed -j (j > 0; j = 0 continues),
// then an exchange sort of codes and keys by key (equal keys swapped too).
void shuffle_sequence(std::vector<char>& codes, int j);

// Energies of a typed list: pairs at least three residues apart (or in
// different chains) within 15 A (pair table), CB neighbour counts within
// 10 A (surface table; fills atom::neighbours).
double pair_energy(const atom_list& atoms, const std::vector<double>& table);
double surface_energy(atom_list& atoms, const std::vector<double>& table);
// Summed residue volumes of the CA atoms over the volume of the sphere
// whose diameter is the largest CA - CA distance.
double compactness(const atom_list& atoms);

struct assessment {
  double compactness = 0, pair = 0, surface = 0, combined = 0;
  double z_pair = 0, z_surface = 0, z_combined = 0, score = 0;
  int length = 0;
  std::vector<double> shuffled_pair, shuffled_surface;
};

// The whole assessment with its log lines. `seq_id` below 0 takes the
// model's identity (per cent) / 100. False after a failure, reported
// through trv_logerror.
bool assess(void* model, void* libraries, const char* surface_path, const char* pair_path, char chain, double seq_id,
            assessment& out);

// The assessment with single-precision results, written only on success
// and only when `score` is not null. 0 on success, 1 on failure.
int calc_ga341_internal(void* model, void* libraries, const char* surface_path, const char* pair_path, char chain,
                        float* compactness, double seq_id, float* pair, float* surface, float* combined,
                        float* z_pair, float* z_surface, float* z_combined, float* score);

}  // namespace trv::ga341
