// Helix restraints (see r_alpha_module.hpp).
#include "restraints/r_alpha_module.hpp"

#include "restraints/mnch_restraints.hpp"
#include "runtime/io_routines.hpp"

#include <array>

namespace trv::r_alpha_module {
namespace {

namespace mr = mnch_restraints;

// Distances of an ideal helix between residues i and i + k, k = 2..9
// (Angstrom): mean and standard deviation.
struct helix_distance {
  // Mean and standard deviation in Angstrom, handed to mr::add_distance as the mean and sd of one
  // restraint.
  float mean, sd;
};
// Entry k - 2 holds separation k. For example, the first entry (5.4, 0.1) restrains CA(i) to CA(i
// + 2), and the last (14.5, 0.2) restrains CA(i) to CA(i + 9).
constexpr std::array<helix_distance, 8> ca_ca = {
    {{5.4f, 0.1f}, {5.2f, 0.1f}, {6.25f, 0.1f}, {8.7f, 0.15f}, {10.1f, 0.15f}, {10.7f, 0.2f}, {12.5f, 0.2f},
     {14.5f, 0.2f}}};
constexpr std::array<helix_distance, 8> o_o = {
    {{5.0f, 0.1f}, {5.0f, 0.15f}, {6.3f, 0.15f}, {8.6f, 0.2f}, {9.9f, 0.2f}, {10.6f, 0.2f}, {12.5f, 0.2f},
     {14.4f, 0.2f}}};
// Only five entries, so O(i) to CA(i + k) restraints stop at k = 6, while CA-CA and O-O go to k =
// 9.
constexpr std::array<helix_distance, 5> o_ca = {
    {{4.45f, 0.15f}, {3.75f, 0.15f}, {4.0f, 0.15f}, {6.5f, 0.2f}, {8.2f, 0.2f}}};

template <std::size_t N>
void add_separations(model& mdl, int a, int b, const char* name1, const char* name2,
                     const std::array<helix_distance, N>& table)
{
  // One separation per table entry, k = 2..N + 1; for N = 8 that is 2..9.
  for (int k = 2; k < 2 + static_cast<int>(N); ++k) {
    const helix_distance& d = table[static_cast<std::size_t>(k - 2)];
    // i stops at b - k so that both residues lie in a..b. For a = 1, b = 10, k = 9 only the pair
    // (1, 10) is made, and a range with k residues or fewer makes none for that k.
    for (int i = a; i <= b - k; ++i) mr::add_distance(mdl, i, name1, i + k, name2, d.mean, d.sd, mr::group_helix);
  }
}

}  // namespace

void r_alpha(int first, int last, model& mdl, const libraries& libs)
{
  constexpr std::string_view routine = "r_alpha";
  // Each end is checked only against 1..nres; first above last passes here and the loops below
  // then add nothing.
  mr::require_in_range(routine, "first residue", first, mdl.seq.nres);
  mr::require_in_range(routine, "last residue", last, mdl.seq.nres);
  io_routines::wrtmsg(758, routine, {.I = {first, last}});
  const int helix = mr::mnch_class(libs, 'A');
  // A zero class index fails the call here, still before any restraint is added.
  if (helix == 0) io_routines::wrtmsg_fail(428, routine, {.S = {libs.mnchsym.view()}});

  for (int i = first; i <= last; ++i) mr::add_binormal(mdl, i, helix, libs);
  // O(i) to N(i + 4) hydrogen bond with mean 2.96 and sd 0.11, made only where i + 4 still lies in
  // the range.
  for (int i = first; i <= last - 4; ++i) mr::add_distance(mdl, i, "O", i + 4, "N", 2.96f, 0.11f, mr::group_hbond);
  // The call order fixes the order of the new restraints in the set: CA-CA, then O-O, then O-CA,
  // each by separation and then by residue.
  add_separations(mdl, first, last, "CA", "CA", ca_ca);
  add_separations(mdl, first, last, "O", "O", o_o);
  add_separations(mdl, first, last, "O", "CA", o_ca);
}

}  // namespace trv::r_alpha_module
