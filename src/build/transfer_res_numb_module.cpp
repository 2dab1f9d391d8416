// Copying residue numbers between models: the alignment checks, the
// position walk and the duplicate report.
#include "build/transfer_res_numb_module.hpp"

#include "modelio/check_routines.hpp"
#include "modelio/coordinates_routines.hpp"
#include "modelio/sequence_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace trv::transfer_res_numb_module {
namespace {

constexpr std::string_view routine = "transfer_res_numb";

// Logs the header lines and the two entry codes.
void log_entries(const alignment& aln)
{
  dstr text = nullptr;
  dstr_new_(text);
  dstr_assign_(text, "  #      ALGNMT CODE\n");
  log_routines::logout_dstr(text);
  dstr_free_(text);
  for (int entry = 1; entry <= 2; ++entry) {
    const char* code = aln.alnseq(entry).code;
    log_routines::logout("  " + std::to_string(entry) + "  " + (code ? code : ""));
  }
}

// Checks a model against alignment entry `entry`; an entry the alignment
// lacks counts as one without residues (340).
void check_entry(const sequence& model_seq, const alignment& aln, int entry, const libraries& libs)
{
  if (entry > aln.nseq) io_routines::wrtmsg_fail(340, routine, {.I = {model_seq.nres, 0}});
  check_routines::chk_aln_model(model_seq, aln.seq(entry), libs);
}

// The code after `code`: blank gives "A", any other character the next
// one of the character set.
char next_inscode(char code)
{
  if (code == ' ' || code == '\0') return 'A';
  return static_cast<char>(static_cast<unsigned char>(code) + 1);
}

// Message 342 for every pair i < j of residues of one chain with equal
// numbers and insertion codes.
void report_duplicates(const model& mdl)
{
  const coordinates& cd = mdl.cd;
  const int nres = mdl.seq.nres;
  std::vector<int> chain(static_cast<std::size_t>(nres) + 1);
  for (int r = 1; r <= nres; ++r)
    chain[static_cast<std::size_t>(r)] = atom_residue_routines::chain_for_residue(mdl.seq, r);
  for (int i = 1; i <= nres; ++i) {
    for (int j = i + 1; j <= nres; ++j) {
      if (cd.resnum(i) != cd.resnum(j) || cd.inscode(i) != cd.inscode(j) ||
          chain[static_cast<std::size_t>(i)] != chain[static_cast<std::size_t>(j)])
        continue;
      FixedText<12> resid;
      num_inscode_to_resid_(cd.resnum(i), cd.inscode(i)[0], resid);
      io_routines::wrtmsg(342, routine, {.I = {i, j}, .S = {resid.view()}});
    }
  }
}

}  // namespace

void transfer_res_numb(const alignment& aln, model& target, const model& source, const libraries& libs)
{
  // (target residue, source residue) at each position.
  std::vector<std::pair<int, int>> positions;
  if (aln.naln > 0) {
    log_entries(aln);
    check_entry(source.seq, aln, 1, libs);
    check_entry(target.seq, aln, 2, libs);
    for (int p = 1; p <= aln.naln; ++p) positions.emplace_back(aln.ialn(p, 2), aln.ialn(p, 1));
  } else {
    atom_residue_routines::compatm(target.cd.atmnam.elements(), source.cd.atmnam.elements(), target.cd.natm,
                                   source.cd.natm);
    for (int p = 1; p <= std::min(target.seq.nres, source.seq.nres); ++p) positions.emplace_back(p, p);
  }

  coordinates& cd = target.cd;
  for (const auto& [t, s] : positions) {
    if (t == 0) continue;
    if (s >= 1) {
      cd.resnum(t) = source.cd.resnum(s);
      cd.inscode(t) = source.cd.inscode(s);
      const int target_chain = atom_residue_routines::chain_for_residue(target.seq, t);
      const int source_chain = atom_residue_routines::chain_for_residue(source.seq, s);
      if (target_chain > 0 && source_chain > 0) target.seq.segid(target_chain) = source.seq.segid(source_chain);
    } else if (t == 1) {
      cd.resnum(t) = 1;
      cd.inscode(t) = " ";
      io_routines::wrtmsg(341, routine);
    } else {
      cd.resnum(t) = cd.resnum(t - 1);
      const char code = next_inscode(cd.inscode(t - 1)[0]);
      cd.inscode(t) = std::string_view(&code, 1);
    }
  }
  coordinates_routines::coordinates_mark_dirty(cd);
  sequence_routines::sequence_mark_dirty(target.seq);
  report_duplicates(target);
}

}  // namespace trv::transfer_res_numb_module
