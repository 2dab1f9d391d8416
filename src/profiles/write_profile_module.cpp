// Writing profile files in the text and binary forms.
#include "profiles/write_profile_module.hpp"

#include "profiles/profile_hdf5.hpp"
#include "profiles/profile_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"

#include <vector>

namespace trv::write_profile_module {

namespace {

// 99999 is the largest value a 5-column integer field can hold. Each row prints its index k and
// its counts in such fields, so a larger profile would break the fixed columns.
constexpr int most_profile_text_count = 99999;

}  // namespace

std::string profile_row_line(const profile& prof, std::int32_t k, const libraries& libs)
{
  using format_fields::integer;
  // The row index comes first, in 5 columns and followed by a blank; the code and protein type
  // follow as padded fixed-width texts.
  std::string line = integer(k, 5) + ' ';
  line += prof.code(k).padded();
  line += ' ';
  line += prof.prottyp(k).padded();
  // Each entry points to a per-row array member, and (*field)(k) reads row k. The seven columns
  // come out in this order, each as a blank and 5 columns.
  for (const auto* field : {&prof.iter, &prof.nres, &prof.i1res, &prof.i2res, &prof.j1res, &prof.j2res, &prof.neqv})
    line += ' ' + integer((*field)(k), 5);
  line += ' ' + format_fields::fixed(prof.fid(k), 5, 0);
  // Cuts the padded columns back to their last non-blank before the e-value piece is appended, so
  // the residues always begin 12 columns after that point.
  line.resize(rtrim_blanks(line).size());
  line += ' ' + format_fields::general(prof.evalue(k), 10, 2) + ' ';
  // Residue types outside the library table come out as "." through int2chr.
  for (std::int32_t j = 1; j <= prof.npos; ++j) line += atom_residue_routines::int2chr(prof.sprofile(j, k), libs);
  return line;
}

void write_profile_text(trv_file* fh, const profile& prof, const libraries& libs)
{
  // The check comes before the header lines, so a refused profile writes nothing to the handle.
  if (prof.nseq > most_profile_text_count || prof.npos > most_profile_text_count)
    io_routines::wrtmsg_fail(848, "write_profile_text", {.I = {prof.nseq, prof.npos, most_profile_text_count}});
  profile_routines::check_profile_codes(prof, libs, "write_profile_text");
  using format_fields::fixed;
  using format_fields::integer;
  io_routines::writelinef(fh, "# Number of sequences: " + integer(prof.nseq, 6));
  io_routines::writelinef(fh, "# Length of profile  : " + integer(prof.npos, 6));
  io_routines::writelinef(fh, "# N_PROF_ITERATIONS  : " + integer(prof.n_prof_iterations, 6));
  io_routines::writelinef(fh, "# GAP_PENALTIES_1D   : " + fixed(prof.gap_penalties_1d[0], 8, 1) +
                                  fixed(prof.gap_penalties_1d[1], 8, 1));
  io_routines::writelinef(fh, "# MATRIX_OFFSET      : " + fixed(prof.matrix_offset, 6, 1));
  // A null rr_file writes the label with nothing after it.
  io_routines::writelinef(fh, "# RR_FILE            : " + std::string(rtrim_blanks(prof.rr_file ? std::string_view(prof.rr_file) : std::string_view())));
  for (std::int32_t k = 1; k <= prof.nseq; ++k) io_routines::writelinef(fh, profile_row_line(prof, k, libs));
  // The handle's error state is checked once, after the last row.
  iserrorf_(fh);
}

void write_profile_binary(std::string_view file, const profile& prof, const libraries& libs)
{
  profile_routines::check_profile_codes(prof, libs, "write_profile_binary");
  // The product is taken in size_t, so a large nseq * npos does not overflow int.
  std::vector<char> residues(static_cast<std::size_t>(prof.nseq) * static_cast<std::size_t>(prof.npos));
  std::size_t i = 0;
  for (std::int32_t k = 1; k <= prof.nseq; ++k)
    for (std::int32_t j = 1; j <= prof.npos; ++j) residues[i++] = atom_residue_routines::int2chr(prof.sprofile(j, k), libs);
  // The blank-trimmed name is passed on, so "out.h5  " creates "out.h5".
  write_profile_c_(std::string(rtrim_blanks(file)), prof, residues);
}

}  // namespace trv::write_profile_module
