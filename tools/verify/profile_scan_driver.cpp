// Driver of tools/verify/profile_scan_vs_hhsuite: the library side of the
// profile-profile peer check.
//
//   driver SOURCE_DIR LIST
//       LIST names files of aligned one-letter rows, one profile each. The
//       driver writes each as a text profile (NAME.prf beside it), makes the
//       PSSM database of them (HH1 weights, score scale 0.3, BLOSUM62 of
//       trvlib), and for every profile as the query prints
//         S query target score          (get_scores_pssmdb under CCMAT)
//       and for every pair of profiles
//         P query target best i:j i:j ...   (the aligned position pairs)
//       with gaps -300 / -20 and pair offset -100.
//   driver SOURCE_DIR LIST Q
//       the same files and database; only profile Q (from 0) is scored,
//       its S lines and then "T seconds" for that call are printed.
#include "objects/alloc_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "profiles/make_pssmdb_module.hpp"
#include "profiles/profile_profile_scan_module.hpp"
#include "profiles/profile_routines.hpp"
#include "profiles/read_pssmdb_module.hpp"
#include "profiles/write_profile_module.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/trv_file.hpp"

#include "driver_support.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace pr = trv::profile_routines;
namespace ps = trv::profile_profile_scan_module;

// The library started silently with the shipped residue types.
trv::libraries* start()
{
  verify::start_silently();
  return static_cast<trv::libraries*>(verify::read_residue_types());
}

std::vector<std::string> lines_of(const std::string& path)
{
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

struct ProfileEntry {
  trv::profile* prof = nullptr;
  std::vector<std::int16_t> query_matrix;  // under CCMAT
  std::vector<std::int16_t> pssm;
};

int run(const std::string& source_dir, const std::string& list_file, int only)
{
  trv::libraries* libs = start();
  const std::string blosum = source_dir + "/trvlib/blosum62.sim.mat";
  std::vector<std::int32_t> rr(pr::n_classes * pr::n_classes);
  trv::make_pssmdb_module::read_integer_rr(blosum, rr, *libs);
  trv::optvar cc;
  trv::optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", "CCMAT", cc,
                                    "SCORE_TYPE", false, false);
  const std::vector<std::string> rows_files = lines_of(list_file);
  std::vector<ProfileEntry> entries(rows_files.size());
  std::string prf_list;
  for (std::size_t k = 0; k < rows_files.size(); ++k) {
    const std::vector<std::string> rows = lines_of(rows_files[k]);
    trv::profile*& p = entries[k].prof;
    trv::memory_profile::new_profile(p);
    p->nseq = static_cast<std::int32_t>(rows.size());
    p->npos = static_cast<std::int32_t>(rows[0].size());
    trv::alloc_routines::amaxprofile(*p);
    for (std::int32_t r = 1; r <= p->nseq; ++r) {
      p->code(r) = "row" + std::to_string(r);
      p->prottyp(r) = "S";
      for (std::int32_t j = 1; j <= p->npos; ++j)
        p->sprofile(j, r) = trv::atom_residue_routines::ichr2int(
            rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(j - 1)], *libs);
    }
    const std::string prf = rows_files[k] + ".prf";
    trv::OpenFile fh(prf, "w");
    trv::write_profile_module::write_profile_text(fh, *p, *libs);
    fh.close();
    prf_list += prf + "\n";
    entries[k].query_matrix = ps::scan_query_matrix(*p, cc, rr, 0.3f, "HH1", *libs);
    entries[k].pssm.assign(static_cast<std::size_t>(p->npos) * pr::n_classes, 0);
    pr::get_pssm_pc1(entries[k].pssm, pr::residue_table{p->sprofile, p->nseq, p->npos}, rr, 0, 0.3f, "HH1", *libs);
  }
  const std::string prf_list_file = list_file + ".prf_list", db_file = list_file + ".pssmdb";
  std::ofstream(prf_list_file) << prf_list;
  trv::make_pssmdb_module::make_pssmdb(prf_list_file, "", blosum, 0.0f, 0.3f, db_file, "HH1", *libs);
  trv::pssmdbobj* db = nullptr;
  trv::memory_pssmdbobj::new_pssmdbobj(db);
  trv::read_pssmdb_module::read_pssmdb(db_file, "text", *db);
  const auto n = static_cast<std::int32_t>(entries.size());
  std::vector<std::int32_t> lengths(entries.size());
  std::vector<float> scores(entries.size());
  bool all_queries = true;
  if (only >= 0) {
    const auto& e = entries[static_cast<std::size_t>(only)];
    const auto began = std::chrono::steady_clock::now();
    ps::get_scores_pssmdb(e.query_matrix, e.prof->npos, *db, -300, -20, -100, lengths, scores, cc);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    for (std::int32_t t = 0; t < n; ++t) std::printf("S %d %d %.1f\n", only, t, static_cast<double>(scores[static_cast<std::size_t>(t)]));
    std::printf("T %.6f\n", took.count());
    all_queries = false;
  }
  for (std::int32_t q = 0; q < n && all_queries; ++q) {
    const auto& e = entries[static_cast<std::size_t>(q)];
    ps::get_scores_pssmdb(e.query_matrix, e.prof->npos, *db, -300, -20, -100, lengths, scores, cc);
    for (std::int32_t t = 0; t < n; ++t) std::printf("S %d %d %.1f\n", q, t, static_cast<double>(scores[static_cast<std::size_t>(t)]));
  }
  for (std::int32_t q = 0; q < n && all_queries; ++q)
    for (std::int32_t t = 0; t < n; ++t) {
      if (q == t) continue;
      const auto& a = entries[static_cast<std::size_t>(q)];
      const auto& b = entries[static_cast<std::size_t>(t)];
      trv::Array<std::int32_t, 2> ialn;
      ialn.resize({trv::Bounds{1, a.prof->npos + b.prof->npos}, trv::Bounds{1, 2}}, false, "driver", "ialn");
      std::int32_t npairs = 0;
      std::int32_t best = 0;
      try {
        best = ps::profile_profile_aln(ps::pssm_view{a.query_matrix, a.prof->npos}, ps::pssm_view{b.pssm, b.prof->npos},
                                       -300, -20, -100, cc, ialn, npairs);
      } catch (const trv::Failure&) {
        npairs = 0;  // no positive alignment
      }
      std::printf("P %d %d %d", q, t, best);
      for (std::int32_t k = 1; k <= npairs; ++k)
        if (ialn(k, 1) > 0 && ialn(k, 2) > 0) std::printf(" %d:%d", ialn(k, 1), ialn(k, 2));
      std::printf("\n");
    }
  trv::memory_pssmdbobj::free_pssmdbobj(db);
  for (auto& e : entries) trv::memory_profile::free_profile(e.prof);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3 && argc != 4) return 2;
  try {
    return run(argv[1], argv[2], argc == 4 ? std::atoi(argv[3]) : -1);
  } catch (const trv::Failure&) {
    GError* err = trv_error_get();
    std::fprintf(stderr, "failed: %s\n", err ? err->message : "(no error record)");
    return 1;
  }
}
