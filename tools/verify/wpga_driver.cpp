// Driver of tools/verify/wpga_vs_scipy: reads matrices from standard input
// and prints our weighted pair-group clustering of each.
//
// Input, repeated until end of file: n, the cut, then the n by n distance
// matrix row by row. Output per matrix: "merges", then n - 1 lines
// "i j level" (%.9g) in the order made, then "clusters K" and one line per
// cluster, largest first: its size and its members.
#include "alignment/clustering/dendrogram_module.hpp"

#include <cstdio>
#include <vector>

int main()
{
  int n = 0;
  float cut = 0.0f;
  while (std::scanf("%d %f", &n, &cut) == 2) {
    if (n < 1) return 1;
    const auto nn = static_cast<std::size_t>(n);
    std::vector<float> dista(nn * nn);
    for (std::size_t i = 0; i < nn; ++i)
      for (std::size_t j = 0; j < nn; ++j)
        if (std::scanf("%f", &dista[i + j * nn]) != 1) return 1;
    std::vector<int> ipair2(2 * nn);
    std::vector<float> xlev(nn), xsim(nn);
    trv::dendrogram_module::wpga(dista, n, n, ipair2, xlev, xsim);
    std::printf("merges\n");
    for (std::size_t k = 0; k + 1 < nn; ++k)
      std::printf("%d %d %.9g\n", ipair2[2 * k], ipair2[2 * k + 1], static_cast<double>(xlev[k]));
    int nclusters = 0;
    std::vector<int> nmemb(nn), imemb(nn * nn);
    trv::dendrogram_module::size_clusters(n, cut, nclusters, nmemb, imemb, xlev, ipair2);
    std::printf("clusters %d\n", nclusters);
    for (std::size_t c = 0; c < static_cast<std::size_t>(nclusters); ++c) {
      std::printf("%d", nmemb[c]);
      for (std::size_t m = 0; m < static_cast<std::size_t>(nmemb[c]); ++m) std::printf(" %d", imemb[m + c * nn]);
      std::printf("\n");
    }
  }
  return 0;
}
