// Driver of tools/verify/talign_weights_vs_python: reads aligned rows (one
// per line, "-" a gap) from standard input into an alignment and prints the
// position-based weights of the whole group and its profile.
//
//   talign_weights_driver RR_FILE BACKGROUND_FILE BETA LAMBDA < rows
// Output: "weights", then one line per position with the m weights
// (%.9g); "profile", then one line per position with the 20 scores.
#include "driver_support.hpp"

#include "alignment/talign/talign_module.hpp"
#include "runtime/failure.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  if (argc != 5) return 2;
  int ierr = 0;
  trv_start(&ierr);
  verify::check(ierr, "trv_start");
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  void* libs = trv_libraries_new(nullptr);
  trv_file* fh = verify::open_or_die("${LIB}/restyp.lib", "r");
  trv_libraries_read_libs(libs, fh, &ierr);
  verify::check(ierr, "trv_libraries_read_libs");
  trv_file_close(fh, &ierr);

  void* aln = trv_alignment_new(nullptr);
  std::vector<std::string> rows;
  for (std::string line; std::getline(std::cin, line);)
    if (!line.empty()) rows.push_back(line);
  for (const std::string& row : rows) {
    trv_alignment_append_sequence(aln, row.c_str(), 0, libs, &ierr);
    verify::check(ierr, "trv_alignment_append_sequence");
  }
  auto& a = *static_cast<trv::alignment*>(aln);
  const auto& l = *static_cast<trv::libraries*>(libs);
  const int m = a.nseq, n = a.naln;

  const trv::talign_module::group_weights g = trv::talign_module::get_seq_wght2(a, 1, m, n, l);
  std::printf("weights\n");
  for (int q = 1; q <= n; ++q) {
    for (int k = 1; k <= m; ++k) std::printf("%s%.9g", k > 1 ? " " : "", static_cast<double>(g.poswght[(q - 1) + (k - 1) * n]));
    std::printf("\n");
  }
  trv::Array<float, 2> profile;
  profile.resize({trv::Bounds{1, a.maxaln}, trv::Bounds{1, 21}}, false, "driver", "profile");
  const int flag = trv::flag_of([&] {
    trv::talign_module::seq_profile_sa(a, 1, m, n, static_cast<float>(std::atof(argv[3])),
                                       static_cast<float>(std::atof(argv[4])), argv[2], argv[1], l, profile);
  });
  verify::check(flag, "seq_profile_sa");
  std::printf("profile\n");
  for (int q = 1; q <= n; ++q) {
    for (int t = 1; t <= 20; ++t) std::printf("%s%g", t > 1 ? " " : "", static_cast<double>(profile(q, t)));
    std::printf("\n");
  }
  return 0;
}
