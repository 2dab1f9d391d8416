// Seeded synthetic sequence databases for the search and profile tests:
// background chains with residues drawn from the background probabilities
// of the twenty amino acids (profile_routines::back_prob, from Henikoff &
// Henikoff, PNAS 89:10915, 1992) and lengths log-uniform in a range, and
// families made by mutating a seed sequence to set identities (substituted
// residues drawn from the background, never the seed's own) with a few
// short insertions and deletions.
#pragma once

#include "profiles/profile_routines.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace trv::test {

class SequenceGenerator {
public:
  explicit SequenceGenerator(unsigned seed) : rng_(seed) {}

  static constexpr const char* order = "ACDEFGHIKLMNPQRSTVWY";

  char residue()
  {
    std::discrete_distribution<int> pick(profile_routines::back_prob.begin(), profile_routines::back_prob.end());
    return order[pick(rng_)];
  }
  std::string chain(int length)
  {
    std::string s;
    for (int k = 0; k < length; ++k) s += residue();
    return s;
  }
  // A length log-uniform in shortest..longest.
  int length(int shortest, int longest)
  {
    std::uniform_real_distribution<double> u(std::log(shortest), std::log(longest));
    return static_cast<int>(std::lround(std::exp(u(rng_))));
  }
  // The seed with round((1 - identity / 100) n) positions substituted and
  // `indels` single-residue insertions or deletions away from the ends.
  std::string mutant(const std::string& seed, double identity, int indels = 2)
  {
    std::string s = seed;
    std::vector<std::size_t> positions(s.size());
    for (std::size_t k = 0; k < s.size(); ++k) positions[k] = k;
    std::shuffle(positions.begin(), positions.end(), rng_);
    const auto changes = static_cast<std::size_t>(std::lround((1.0 - identity / 100.0) * static_cast<double>(s.size())));
    for (std::size_t k = 0; k < changes && k < positions.size(); ++k) {
      char c = residue();
      while (c == s[positions[k]]) c = residue();
      s[positions[k]] = c;
    }
    std::uniform_int_distribution<std::size_t> where(s.size() / 4, s.size() * 3 / 4);
    for (int k = 0; k < indels; ++k) {
      const std::size_t at = where(rng_);
      if (k % 2 == 0) s.insert(at, 1, residue());
      else s.erase(at, 1);
    }
    return s;
  }

private:
  std::mt19937 rng_;
};

// PIR text of chains with the given codes and residues.
inline std::string pir_text(const std::vector<std::string>& codes, const std::vector<std::string>& chains)
{
  std::string text;
  for (std::size_t i = 0; i < chains.size(); ++i)
    text += ">P1;" + codes[i] + "\nsequence:" + codes[i] + ":::::::-1.00:-1.00\n" + chains[i] + "*\n\n";
  return text;
}

}  // namespace trv::test
