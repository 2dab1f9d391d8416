// Making a PSSM database from a profile list.
#include "profiles/make_pssmdb_module.hpp"

#include "objects/memory_profile.hpp"
#include "profiles/profile_routines.hpp"
#include "profiles/read_profile_module.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trv::make_pssmdb_module {

namespace {

// An initialised profile that releases its arrays when it goes.
struct scratch_profile {
  profile prof;
  // Initialised on construction and released on destruction, so leaving the scope frees the
  // arrays, including when an exception leaves it.
  scratch_profile() { memory_profile::init_profile(prof); }
  ~scratch_profile() { memory_profile::dealloc_profile(prof); }
  // Copies are deleted so that two objects never release the same profile arrays.
  scratch_profile(const scratch_profile&) = delete;
  scratch_profile& operator=(const scratch_profile&) = delete;
};

}  // namespace

void read_integer_rr(std::string_view rr_file, std::span<std::int32_t> rr, const libraries& libs)
{
  constexpr int n = profile_routines::n_classes;
  Array<float, 2> m;
  m.resize({Bounds{1, n}, Bounds{1, n}}, false, "read_integer_rr", "rr");
  float kind = 0.0f;
  // rdrrwght fills m and sets kind; kind above 0 marks a distance matrix, which the loop below
  // inverts.
  rdlib_routines::rdrrwght(rr_file, m, n, kind, libs);
  // The largest entry, starting from m(1, 1), so every entry is compared.
  float most = m(1, 1);
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) most = std::max(most, m(a, b));
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) {
      // A distance d becomes most - d, so the largest distance maps to 0. For example, with most
      // 5.0 and d 1.4 this gives 3.6, stored as 4. Similarities are kept as read.
      const float v = kind > 0.0f ? most - m(a, b) : m(a, b);
      // lround rounds half away from zero: 2.5 gives 3 and -2.5 gives -3. Entry (a, b) is stored
      // at (b - 1) * 21 + (a - 1).
      rr[static_cast<std::size_t>((b - 1) * n + (a - 1))] = static_cast<std::int32_t>(std::lround(v));
    }
}

void make_pssmdb(std::string_view list_file, std::string_view profile_format, std::string_view rr_file,
                 float matrix_offset, float score_scale, std::string_view output_file, std::string_view weights,
                 const libraries& libs)
{
  constexpr int n = profile_routines::n_classes;
  std::vector<std::int32_t> rr(n * n);
  read_integer_rr(rr_file, rr, libs);
  // The matrix offset is rounded the same way as the matrix entries.
  const auto offset = static_cast<std::int32_t>(std::lround(matrix_offset));
  profile_routines::profile_list list;
  profile_routines::read_profile_list(list_file, list);
  profile_routines::profile_output_file out(output_file, "w");
  std::vector<std::int16_t> pssm;
  for (const std::string& name : list.names) {
    // A fresh scratch profile for each name, so the previous profile's arrays are released before
    // the next read.
    scratch_profile p;
    read_profile_module::read_profile(name, p.prof, profile_format, libs);
    const std::int32_t npos = p.prof.npos;
    // Reset to npos x n zeros for each profile; get_pssm_pc1 fills it position-fastest, which the
    // writing loop below relies on.
    pssm.assign(static_cast<std::size_t>(npos) * n, 0);
    profile_routines::get_pssm_pc1(pssm, profile_routines::residue_table{p.prof.sprofile, p.prof.nseq, npos}, rr,
                                   offset, score_scale, weights, libs);
    // The title is the name cut to 600 characters, with trailing blanks removed.
    const std::string title(rtrim_blanks(std::string_view(name).substr(0, 600)));
    log_routines::logout(title);
    io_routines::writelinef(out, title);
    io_routines::writelinef(out, format_fields::integer(npos, 8));
    std::string row;
    for (std::int32_t i = 1; i <= npos; ++i) {
      row.clear();
      // Only classes 1..20 are written, 6 columns each, so each position line is 120 characters
      // wide.
      for (int c = 1; c <= 20; ++c)
        row += format_fields::integer(pssm[static_cast<std::size_t>((c - 1) * npos + (i - 1))], 6);
      io_routines::writelinef(out, row);
    }
    // "//" ends each entry, so the next profile's title follows it.
    io_routines::writelinef(out, "//");
  }
  iserrorf_(out);
  out.close();
}

}  // namespace trv::make_pssmdb_module
