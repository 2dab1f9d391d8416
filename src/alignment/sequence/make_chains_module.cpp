// Chain sequence files.
#include "alignment/sequence/make_chains_module.hpp"

#include "alignment/sequence/write_alignment_module.hpp"
#include "objects/memory_alnsequence.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_names.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <glib.h>

#include <algorithm>
#include <set>
#include <vector>

namespace trv::make_chains_module {

namespace {

constexpr std::string_view entry_formats = "PIR FASTA";
constexpr std::string_view produced_by = "C; Produced by TARVESSE";

// A null text reads as empty, so later substrings and comparisons need no null checks.
std::string_view text_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

std::string_view strip(std::string_view s)
{
  // On an all-blank text, find_first_not_of gives npos; the min clamps it to the size, leaving an
  // empty view.
  s.remove_prefix(std::min(s.size(), s.find_first_not_of(' ')));
  return rtrim_blanks(s);
}

// Types 1 to 23 count as standard; 0, negative or larger types do not.
bool is_standard(std::int32_t type) { return type >= 1 && type <= 23; }

// The chosen word of ALIGNMENT_FORMAT: true for FASTA.
bool parse_format(std::string_view format)
{
  optvar chosen;
  optvar_routines::read_optvar(entry_formats, format, chosen, "ALIGNMENT_FORMAT", false, false);
  return optvar_routines::have_opt(chosen, "FASTA");
}

[[noreturn]] void refuse(std::int32_t chain, std::string_view segid, const char* why)
{
  // Escaping makes control characters, quotes and backslashes in an identifier read from a
  // structure file show as escapes in the message.
  gchar* shown = g_strescape(std::string(segid).c_str(), nullptr);
  trv_logerror("make_chains", TRV_VALUE_ERROR, "Chain %d (identifier '%s'): %s", chain, shown, why);
  g_free(shown);
  fail();
}

// The chain identifier may become part of a file name only when it can
// lead nowhere else.
void check_file_name(std::int32_t chain, std::string_view segid, std::string_view code)
{
  const bool unsafe = std::any_of(segid.begin(), segid.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Slash, backslash, '$', every byte below 32 and DEL each refuse the identifier.
    return c == '/' || c == '\\' || c == '$' || u < 32 || u == 127;
  });
  // An empty code, or one starting with '.', would name a hidden file or a relative path
  // component, so it is refused as well.
  if (unsafe || code.empty() || code[0] == '.') {
    refuse(chain, segid, "the identifier cannot be part of a file name; no file is written for this chain");
  }
}

// The entry records of one chain, released with the object.
struct chain_entry {
  sequence seq;
  alnsequence entry;
  chain_entry() = default;
  // Copies are deleted because two copies would both release the same records in their
  // destructors.
  chain_entry(const chain_entry&) = delete;
  chain_entry& operator=(const chain_entry&) = delete;
  ~chain_entry()
  {
    memory_sequence::dealloc_sequence(seq);
    memory_alnsequence::dealloc_alnsequence(entry);
  }
};

// The residue text (number and insertion code) of residue r.
FixedText<14> residue_text(std::span<const std::int32_t> resnum, std::span<const FixedText<1>> inscode,
                           std::int32_t r)
{
  const auto i = static_cast<std::size_t>(r - 1);
  // Residue r must lie within both the number and the insertion-code arrays; otherwise an
  // IndexError is raised.
  if (r < 1 || i >= resnum.size() || i >= inscode.size()) {
    trv_logerror("write_chain", TRV_INDEX_ERROR, "Residue %d has no residue number", r);
    fail();
  }
  FixedText<14> text;
  num_inscode_to_resid_(resnum[i], inscode[i][0], text);
  return text;
}

// Writes the extent of chain c as one entry.
void write_entry(trv_file* fh, const sequence& seq, std::int32_t c, const chain_extent& extent,
                 std::string_view atom_file, std::string_view code, std::span<const std::int32_t> resnum,
                 std::span<const FixedText<1>> inscode, std::string_view comment, bool fasta, const libraries& libs)
{
  const std::int32_t n = extent.length();
  // A chopped one-residue chain whose residue is non-standard arrives here with a length of -1 and
  // is refused. So is an extent reaching outside 1..nres.
  if (n < 1 || extent.first < 1 || extent.last > seq.nres) {
    gchar* shown = g_strescape(std::string(seq.segid(c).view()).c_str(), nullptr);
    trv_logerror("write_chain", TRV_VALUE_ERROR, "Chain %d (identifier '%s') has no residues to write", c, shown);
    g_free(shown);
    fail();
  }
  std::vector<char> codes(static_cast<std::size_t>(n));
  // The span starts at the chain's first residue type, so codes[0] is residue `extent.first`.
  atom_residue_routines::int2chrn(std::span<const std::int32_t>(&seq.irestyp(extent.first), codes.size()), codes,
                                  libs);
  std::vector<FixedText<1>> cells(codes.size());
  for (std::size_t k = 0; k < codes.size(); ++k) cells[k][0] = codes[k];

  chain_entry out;
  out.seq.resolution = seq.resolution;
  out.seq.rfactor = seq.rfactor;
  cstring_assign_(out.seq.prottyp, seq.prottyp);
  cstring_assign_(out.seq.name, seq.name);
  cstring_assign_(out.seq.source, seq.source);
  out.seq.rng_res[0] = residue_text(resnum, inscode, extent.first);
  out.seq.rng_res[1] = residue_text(resnum, inscode, extent.last);
  // Both ends of the residue range carry this chain's identifier, since the entry covers one chain
  // only.
  out.seq.rng_chain[0] = seq.segid(c);
  out.seq.rng_chain[1] = seq.segid(c);
  cstring_assign_from_fixed_(out.entry.code, code);
  cstring_assign_from_fixed_(out.entry.atom_file, atom_file);
  const std::string_view comments[1] = {comment};
  // One entry is written, and its positions 1..n are exactly the extent's residues.
  write_alignment_module::wrpir(fh, cells, n, 1, n, std::span<const alnsequence>(&out.entry, 1),
                                std::span<const sequence>(&out.seq, 1), comments, fasta);
}

}  // namespace

chain_extent get_chain_extent(const sequence& seq, std::int32_t chain, bool chop)
{
  if (chain < 1 || chain > seq.nseg) {
    trv_logerror("get_chain_extent", TRV_INDEX_ERROR, "Chain index %d is outside 1 to %d", chain, seq.nseg);
    fail();
  }
  chain_extent extent{seq.iress1(chain), seq.iress2(chain)};
  // Chopping is done only when the extent lies within 1..nres. Otherwise it is passed on
  // unchanged, and the writer refuses it.
  if (chop && extent.first >= 1 && extent.last <= seq.nres) {
    const bool drop_first = !is_standard(seq.irestyp(extent.first));
    // Both ends are tested before either moves. A chain of residues 10..50 with a non-standard
    // residue 10 becomes 11..50; a single non-standard residue at 7 becomes 8..6.
    const bool drop_last = !is_standard(seq.irestyp(extent.last));
    if (drop_first) ++extent.first;
    if (drop_last) --extent.last;
  }
  return extent;
}

bool pass_length(std::int32_t length, std::int32_t min_length) { return length >= min_length; }

bool pass_prottype(std::string_view structure_types, std::string_view prottype)
{
  return string_routines::strgin(structure_types, prottype) || string_routines::strgin(structure_types, "structure");
}

bool pass_resolution(std::string_view prottype, float resolution, float max_resolution)
{
  if (!string_routines::strgin(prottype, "structureX")) return true;
  // A resolution of 0 or below (undefined is -1) passes only when the limit is 9.0 or more.
  return max_resolution >= 9.0f || (resolution > 0.0f && resolution <= max_resolution);
}

bool filter_chain(const sequence& seq, std::int32_t chain, const chain_filter& filter, chain_extent& extent,
                  std::int32_t& standard)
{
  extent = get_chain_extent(seq, chain, filter.chop);
  const std::int32_t length = extent.length();
  standard = 0;
  // The count is clamped to 1..nres, so an out-of-range extent never indexes outside the residue
  // types.
  for (std::int32_t r = std::max(extent.first, 1); r <= std::min(extent.last, seq.nres); ++r)
    standard += is_standard(seq.irestyp(r)) ? 1 : 0;
  // Example: an extent of 100 residues with 95 standard ones holds 5 non-standard residues and
  // fails when max_nonstandard is below 5.
  if (length < 1 || !pass_length(length, filter.min_length) || standard < filter.min_standard ||
      length - standard > filter.max_nonstandard) {
    return false;
  }
  // Only the first 80 characters of the protein type are compared.
  const std::string_view prottype = text_of(seq.prottyp).substr(0, 80);
  return pass_prottype(filter.structure_types, prottype) &&
         pass_resolution(prottype, seq.resolution, filter.max_resolution);
}

chain_names get_chain_names_from_file(const sequence& seq, std::int32_t chain, std::string_view atom_file)
{
  if (chain < 1 || chain > seq.nseg) {
    trv_logerror("get_chain_names_from_file", TRV_INDEX_ERROR, "Chain index %d is outside 1 to %d", chain,
                 seq.nseg);
    fail();
  }
  std::string root(rootfn_(std::string(atom_file).c_str()));
  string_routines::remove_file_extension(std::span<char>(root));
  root.resize(rtrim_blanks(root).size());
  // A root that is just "pdb" is kept whole.
  if (root.starts_with("pdb") && root.size() >= 4) root.erase(0, 3);

  chain_names names{root, root};
  // A blank identifier adds nothing after stripping, so the code is the root alone.
  names.code += strip(seq.segid(chain).padded());
  for (std::int32_t j = 1; j < chain; ++j) {
    if (!(seq.segid(j).padded() == seq.segid(chain).padded())) continue;
    io_routines::wrtmsg(649, "get_chain_names_from_file",
                        {.I = {j, chain}, .S = {seq.segid(j).view(), seq.segid(chain).view()}});
    // The chain number is appended once for each earlier match. With root "1abc" and chains 1 and
    // 3 both "A", chain 3 becomes "1abcA3"; a third "A" at chain 3 after two earlier ones would
    // give "1abcA33".
    names.code += std::to_string(chain);
  }
  return names;
}

void write_chain(const sequence& seq, std::int32_t chain, bool chop, std::string_view atom_file,
                 std::string_view code, trv_file* fh, std::span<const std::int32_t> resnum,
                 std::span<const FixedText<1>> inscode, std::string_view comment, std::string_view format,
                 const libraries& libs)
{
  // The format is parsed before the extent is read or anything is written.
  const bool fasta = parse_format(format);
  const chain_extent extent = get_chain_extent(seq, chain, chop);
  write_entry(fh, seq, chain, extent, rtrim_blanks(atom_file), rtrim_blanks(code), resnum, inscode, comment, fasta,
              libs);
}

void make_chains(std::span<const std::int32_t> resnum, std::span<const FixedText<1>> inscode, const sequence& seq,
                 std::string_view atom_file, const chain_filter& filter, std::string_view format,
                 const libraries& libs)
{
  // Parsing before the loop makes a bad format fail before any file is opened.
  const bool fasta = parse_format(format);
  // The set holds the names written in this run. A second chain mapping to the same name is
  // refused and ends the run, and earlier files stay.
  std::set<std::string> written;
  for (std::int32_t c = 1; c <= seq.nseg; ++c) {
    chain_extent extent;
    std::int32_t standard = 0;
    if (!filter_chain(seq, c, filter, extent, standard)) continue;
    const chain_names names = get_chain_names_from_file(seq, c, atom_file);
    check_file_name(c, seq.segid(c).view(), names.code);
    const std::string file = names.code + ".chn";
    if (!written.insert(file).second) {
      const std::string why = "the file " + file + " was written for an earlier chain; it is not overwritten";
      refuse(c, seq.segid(c).view(), why.c_str());
    }

    float resolution = seq.resolution;
    // The negated test also catches NaN, which becomes -9. The log then shows resolutions from -9
    // to 20 only.
    if (!(resolution >= -9.0f)) resolution = -9.0f;
    resolution = std::min(resolution, 20.0f);
    // The code and type fields are cut or blank-padded to 7 and 10 columns, so log columns line
    // up.
    FixedText<7> code_field = std::string_view(names.code);
    FixedText<10> type_field = text_of(seq.prottyp);
    const std::int32_t length = extent.length();
    log_routines::logout("make_c " + std::string(code_field.padded()) + "  " + std::string(type_field.padded()) +
                         "  " + string_routines::i_str(length, 6) + string_routines::i_str(standard, 6) +
                         string_routines::i_str(length - standard, 6) + string_routines::r_str(resolution, 7, 2) +
                         string_routines::i_str(extent.first, 6));

    // The file is opened only after the name checks, so a refused chain leaves no empty file.
    OpenFile fh(file, "w");
    // The entry's atom-file field is the root without directories or extension, not the path
    // given.
    write_entry(fh, seq, c, extent, names.atom_file_root, names.code, resnum, inscode, produced_by, fasta, libs);
    fh.close();
  }
}

}  // namespace trv::make_chains_module
