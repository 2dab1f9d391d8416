// Driver of tools/verify/profile_stats_scipy.py: reads n z-scores and m
// (x, y, sigma) points, prints the e-values, D, Q and the fit's a and b.
#include "profiles/profile_statistics.hpp"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
  if (argc < 2) return 2;
  std::FILE* f = std::fopen(argv[1], "r");
  if (!f) return 2;
  int n = 0;
  if (std::fscanf(f, "%d", &n) != 1) return 2;
  std::vector<double> z(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
  for (auto& v : z)
    if (std::fscanf(f, "%lf", &v) != 1) return 2;
  int m = 0;
  if (std::fscanf(f, "%d", &m) != 1) return 2;
  std::vector<float> x(static_cast<std::size_t>(m)), y(x), s(x);
  for (int k = 0; k < m; ++k)
    if (std::fscanf(f, "%f %f %f", &x[static_cast<std::size_t>(k)], &y[static_cast<std::size_t>(k)],
                    &s[static_cast<std::size_t>(k)]) != 3)
      return 2;
  std::fclose(f);
  namespace pr = trv::profile_routines;
  pr::get_evalue(z, e);
  for (const double v : e) std::printf("%.17g\n", v);
  const pr::ks_result ks = pr::ksstat(z);
  const pr::line_fit fit = pr::fit(x, y, s);
  std::printf("%.9g %.9g %.9g %.9g\n", static_cast<double>(ks.d), static_cast<double>(ks.q),
              static_cast<double>(fit.a), static_cast<double>(fit.b));
  return 0;
}
