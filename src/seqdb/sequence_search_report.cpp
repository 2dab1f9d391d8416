// Searching a sequence database: the report, the table file and the
// related groups read into the alignment.
#include "seqdb/sequence_search_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "objects/memory_array.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace trv::sequence_search_module {

namespace {

namespace ff = format_fields;

// Room for one groups-file line; the buffer is allocated on the heap in find_group rather than
// kept on the stack.
constexpr std::size_t group_line_length = 16384;
// At most this many member codes are taken from a group line, and each code is cut to
// member_code_length characters.
constexpr std::size_t most_members = 80;
constexpr std::size_t member_code_length = 150;

// Converts a 1-based chain number (or rank) to the 0-based index of the per-chain vectors.
std::size_t chain_at(std::int32_t chain) { return static_cast<std::size_t>(chain - 1); }

// Drops trailing blanks only, and gives an empty view for a text of blanks alone.
std::string_view trimmed_right(std::string_view text)
{
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Fetches the chain one at a time (window size 1) and returns its code with the window's blank
// padding, which table_row then fits into its 7-character column.
std::string chain_code(std::int32_t chain, const sequence_db& db, sequence_db_window& window)
{
  const std::int32_t j = sequence_db_routines::get_sequence_db_chain(chain, db, window, 1);
  return std::string(window.codep(j).padded());
}

// Row `rank` of the table: the chain's numbers beside the target's.
std::string table_row(const search_results& r, std::int32_t rank, std::string_view target_code,
                      std::string_view code, const sequence_db& db, bool shorter)
{
  // The row shows the chain at that rank. The first %ID divides NID by the shorter length under
  // SHORTER and by the longer one otherwise, with at least 1 as the divisor. For example, target
  // 120, chain 100 and NID 50 give 50.0 under SHORTER and 41.7 otherwise. The second %ID is the
  // stored percent identity.
  const std::int32_t c = r.rank_order[static_cast<std::size_t>(rank - 1)];
  const std::int32_t n = r.target_length, l = db.nseqdb(c);
  const std::int32_t d = shorter ? std::min(n, l) : std::max(n, l);
  const float first_pid = 100.0f * static_cast<float>(r.nid[chain_at(c)]) / static_cast<float>(std::max(1, d));
  return ff::integer(rank, 4) + ff::blanks(1) + ff::text(target_code, 10) + ff::blanks(1) + ff::text(code, 7) +
         ff::integer(n, 5) + ff::integer(l, 5) + ff::integer(r.nid[chain_at(c)], 4) + ff::fixed(first_pid, 6, 1) +
         ff::fixed(r.pid[chain_at(c)], 6, 1) + ff::fixed(r.score[chain_at(c)], 9, 0) +
         ff::fixed(r.signi[chain_at(c)], 7, 1) + ff::fixed(r.signi2[chain_at(c)], 7, 1) +
         ff::fixed(r.signi3[chain_at(c)], 7, 1);
}

// The group line of representative `code`: found (370, words after the
// first ":" appended to `codes`, at most 80) or not (371).
bool find_group(trv_file* groups, std::string_view code, std::vector<std::string>& members)
{
  // Each call reads on from the file's current position, so the caller reopens the groups file to
  // search it from the top.
  auto line = std::make_unique<FixedText<group_line_length>>();
  const std::string_view wanted = trimmed_right(code);
  while (readlinef_(groups, *line)) {
    const std::string_view text = line->padded();
    const std::size_t colon = text.find(':');
    const std::string_view head = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
    // Only the text before the first colon is compared with the code, with trailing blanks ignored
    // on both sides, and the first matching line wins.
    if (trimmed_right(head) != wanted) continue;
    io_routines::wrtmsg(370, "addgrp", {.S = {trimmed_right(text)}});
    // The members are the blank-separated words after the colon. Words beyond the 80th are
    // dropped, and each word is cut to 150 characters.
    std::vector<std::string> words = string_routines::str_sn2(text.substr(colon + 1));
    if (words.size() > most_members) words.resize(most_members);
    for (std::string& w : words) {
      if (w.size() > member_code_length) w.resize(member_code_length);
      members.push_back(std::move(w));
    }
    return true;
  }
  io_routines::wrtmsg(371, "addgrp", {.S = {code}});
  return false;
}

// The target as entry 1 alone: its ungapped text at positions 1..n.
void restore_target(alignment& aln, std::int32_t n)
{
  aln.nseq = 1;
  // Each position p maps to residue p, so the target is shown without gaps.
  aln.naln = n;
  for (std::int32_t p = 1; p <= n; ++p) aln.ialn(p, 1) = p;
}

}  // namespace

void report_search(const search_results& r, std::string_view target_code, const search_settings& s,
                   const sequence_db& db, sequence_db_window& window)
{
  log_routines::logout("\n\n\nSearching a list of chains for similarity with a given sequence:\n\n"
                       "   Target sequence       : " +
                       std::string(trimmed_right(target_code)));
  log_routines::logout(
      "   Number of test chains : " + ff::integer(db.nchains, 8) +
      "\n   Residue-residue metric: " + std::string(memory_array::trim_blanks(s.rr_file)) +
      "\n   Gap penalties U, V    : " + ff::fixed(s.gap_open, 8, 2) + ff::fixed(s.gap_extend, 8, 2) +
      "\n   Randomizations        : " + ff::integer(s.n_randomizations, 8) +
      "\n   +/- range for sig2&3  : " + ff::integer(significance_half_width, 8) +
      "\n   SIGNIF_CUTOFF         : " + ff::fixed(s.signif_cutoff[0], 8, 2) + ff::fixed(s.signif_cutoff[1], 8, 2) +
      "\n   Top chains are listed : " + ff::integer(s.n_top_chains, 8) +
      "\n   (see the corresponding $ROZOVEDAVO/trvlib/seqfilt_*.grp \n    file for more related PDB codes)\n\n");
  // These column widths match the field widths in table_row (4, 10, 7, 5, 5, 4, 6, 6, 9, 7, 7, 7),
  // so the headings line up over the rows.
  log_routines::logout("RELATED_SEQUENCES\n\n" + ff::text("#", 4) + ff::blanks(1) + ff::text("CODE_1    ", 10) +
                       ff::blanks(1) + ff::text("CODE_2", 7) + ff::text("LEN1", 5) + ff::text("LEN2", 5) +
                       ff::text("NID", 4) + ff::text("%ID", 6) + ff::text("%ID", 6) + ff::text("SCORE", 9) +
                       ff::text("SIGNI", 7) + ff::text("SIGNI2", 7) + ff::text("SIGNI3", 7) + "\n" +
                       std::string(80, '-'));
  const bool shorter = string_routines::strgin(s.identity_options, "SHORTER");
  // Only the n_sorted ranked chains are listed, and each code is fetched again for the table file.
  for (std::int32_t rank = 1; rank <= r.n_sorted; ++rank) {
    const std::string code = chain_code(r.rank_order[chain_at(rank)], db, window);
    log_routines::logout(table_row(r, rank, target_code, code, db, shorter));
  }
  log_routines::logout("\n\n");

  if (!s.write_table_file) return;
  OpenFile table("seqsearch.dat", "w");
  for (std::int32_t rank = 1; rank <= r.n_sorted; ++rank) {
    const std::string code = chain_code(r.rank_order[chain_at(rank)], db, window);
    // Trailing blanks are cut from each file row; the log rows keep them.
    io_routines::writelinef(table, trimmed_right(table_row(r, rank, target_code, code, db, shorter)));
  }
  table.close();
}

void add_related_groups(const search_results& r, alignment& aln, const io_data& io, const search_settings& s,
                        const sequence_db& db, sequence_db_window& window, libraries& libs)
{
  const std::int32_t n = r.target_length;
  // The entries are emptied first, so the target stays only through restore_target when no group
  // is added.
  aln.nseq = 0;
  aln.naln = 0;
  std::vector<std::string> codes;
  const auto key_value = [&](std::int32_t chain) {
    return r.key == 1 ? r.signi[chain_at(chain)] : r.signi2[chain_at(chain)];
  };
  // The top chain's key value is the reference for the second cutoff.
  const float ref = r.n_sorted > 0 ? key_value(r.rank_order.front()) : 0.0f;
  for (std::int32_t rank = 1; rank <= r.n_sorted; ++rank) {
    const std::int32_t c = r.rank_order[chain_at(rank)];
    const float v = key_value(c);
    // A chain is used when its key is above the first cutoff and within the second cutoff of the
    // top chain. With cutoffs 4 and 5 and a top value of 12, a chain at 8 is used (12 - 8 = 4 <
    // 5), but a chain at 6 is not (12 - 6 = 6). A NaN key fails both tests and is skipped.
    if (!(v > s.signif_cutoff[0] && ref - v < s.signif_cutoff[1])) continue;
    const std::string code = chain_code(c, db, window);
    // The groups file is reopened for every chain so that find_group starts at the first line.
    OpenFile groups(s.groups_file, "r");
    std::vector<std::string> members;
    if (!find_group(groups, code, members)) {
      groups.close();
      continue;
    }
    const std::int32_t e0 = aln.nseq;
    const auto w = static_cast<std::int32_t>(members.size());
    // When there are too few slots, room is made for the new members plus 10 spare entries.
    if (e0 + w > aln.maxseq) {
      aln.maxseq = e0 + w + 10;
      alloc_routines::amaxalignment(aln);
    }
    // The new entries start empty, so that a code the PIR file lacks does
    // not show what the slot held before (the target or scratch).
    for (std::int32_t k = 1; k <= w; ++k) {
      // codes collects the members of every group found so far, and the whole list is passed to
      // each rdpir call.
      codes.push_back(members[static_cast<std::size_t>(k - 1)]);
      cstring_assign_from_fixed_(aln.alnseq(e0 + k).code, codes.back());
      for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
        aln.ialn(p, e0 + k) = 0;
        aln.caln(p, e0 + k)[0] = residues_common::gap1;
      }
    }
    OpenFile pir(s.group_sequences_file, "r");
    const std::vector<std::string_view> code_views(codes.begin(), codes.end());
    read_alignment_module::rdpir(pir, aln, code_views, "@", io, false, libs);
    pir.close();
    groups.close();
  }
  if (aln.nseq == 0) restore_target(aln, n);
  // These run on whatever entries now exist: the read members, or the restored target alone.
  compare_routines::ninvtyp(aln, aln.nseq, libs);
  compare_routines::defseg(aln, aln.nseq, 1);
}

}  // namespace trv::sequence_search_module
