// Runs the library's roll-off fit (saxs_fit::rolloff_fit) on a profile read
// from standard input ("ns i_low i_hi use_offset use_conv rho a0 b0", then
// ns lines "s I E w") `repeats` times and prints "c a b o seconds_per_fit".
// Used by saxs_fit_vs_scipy.py. Argument: repeats.
#include "saxs/saxs_fit.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 1;
  int ns = 0, lo = 0, hi = 0, use_offset = 0, use_conv = 0;
  double rho = 0.0, a0 = 0.0, b0 = 0.0;
  if (std::scanf("%d %d %d %d %d %lf %lf %lf", &ns, &lo, &hi, &use_offset, &use_conv, &rho, &a0, &b0) != 8) return 2;
  std::vector<double> s(ns), inten(ns), e(ns), w(ns), sigma(ns, 1.0);
  for (int i = 0; i < ns; ++i)
    if (std::scanf("%lf %lf %lf %lf", &s[i], &inten[i], &e[i], &w[i]) != 4) return 2;
  trv::saxs_fit::set_solvent_density(rho);
  double c = 0, a = 0, b = 0, o = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) {
    std::vector<double> work = inten;
    std::int32_t n = ns, l = lo, h = hi, off = use_offset ? -1 : 0, conv = use_conv ? -1 : 0;
    // The least-squares scale as the scaling routine hands it over.
    double sie = 0, sii = 0;
    for (int i = lo - 1; i < hi; ++i) sie += w[i] * w[i] * inten[i] * e[i], sii += w[i] * w[i] * inten[i] * inten[i];
    c = sie / sii;
    a = a0;
    b = b0;
    o = 0;
    trv::saxs_fit::rolloff_fit(work.data(), e.data(), w.data(), sigma.data(), s.data(), &n, &l, &h, &c, &a, &b, &o, &off,
                               &conv);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.17g %.17g %.17g %.17g %.6g\n", c, a, b, o, seconds / repeats);
  return 0;
}
