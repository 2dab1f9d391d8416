// Reading profile files in the text and binary forms.
#include "profiles/read_profile_module.hpp"

#include "profiles/profile_hdf5.hpp"
#include "profiles/profile_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/hdf5_files.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/token_routines.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace trv::read_profile_module {

namespace {

// The text form's count fields hold six columns with a blank in front.
constexpr int most_text_count = 99999;

// Columns (from 1, inclusive) of the numeric fields of a row line.
struct row_field {
  int first, last;
};
// The seven integer fields in the order iter, nres, i1res, i2res, j1res, j2res, neqv, matching
// values[0] to values[6] in read_profile_row.
constexpr row_field profile_int_fields[7] = {{50, 54}, {56, 60}, {62, 66}, {68, 72}, {74, 78}, {80, 84}, {86, 90}};
constexpr row_field profile_fid_field{92, 96};
constexpr row_field profile_evalue_field{98, 107};

// Callers pass the line padded to 108 columns, so every field, the last ending at column 107, lies
// inside it; first and last are 1-based and inclusive, so {50, 54} becomes offset 49, width 5.
std::string_view row_columns(std::string_view padded, row_field f)
{
  return padded.substr(static_cast<std::size_t>(f.first - 1), static_cast<std::size_t>(f.last - f.first + 1));
}

// Message 845 names the line number and the field's first and last columns, then control never
// comes back to the caller.
[[noreturn]] void bad_profile_number(trv_file* fh, row_field f)
{
  io_routines::wrtmsg_fail(845, "read_profile_text",
                           {.I = {trv_file_linenum_get_(fh), f.first, f.last}, .S = {io_routines::get_filename(fh)}});
}

// The next line that is neither a "#" comment nor blank; message 261 at
// the end of the file.
void read_profile_row_line(trv_file* fh, GString* line)
{
  // A line holding only spaces, tabs or carriage returns goes round again; the end flag is tested
  // first, so running out of lines fails with 261.
  for (;;) {
    bool end = false;
    io_routines::dstr_readdataline(fh, line, &end);
    if (end) io_routines::wrtmsg_fail(261, "dstr_readdataline", {.S = {io_routines::get_filename(fh)}});
    const std::string_view text(line->str, line->len);
    if (text.find_first_not_of(" \t\r") != std::string_view::npos) return;
  }
}

void read_profile_row(trv_file* fh, const GString* line, profile& prof, std::int32_t k, const libraries& libs)
{
  const std::string_view text(line->str, line->len);
  // The fixed fields: the first 108 columns, blank-padded.
  std::string padded(text.substr(0, 108));
  // Padding with blanks lets a short line still yield every fixed field, read as blanks instead of
  // running past the end.
  padded.resize(108, ' ');

  int values[7] = {};
  for (int f = 0; f < 7; ++f)
    if (!format_fields::read_integer(row_columns(padded, profile_int_fields[f]), values[f]))
      bad_profile_number(fh, profile_int_fields[f]);
  double fid = 0.0, evalue = 0.0;
  if (!format_fields::read_real(row_columns(padded, profile_fid_field), fid)) bad_profile_number(fh, profile_fid_field);
  if (!format_fields::read_real(row_columns(padded, profile_evalue_field), evalue))
    bad_profile_number(fh, profile_evalue_field);

  // Column 6 and column 47 are separators: the code takes columns 7-46 (offset 6, 40 characters),
  // the protein type column 48.
  prof.code(k) = std::string_view(padded).substr(6, 40);
  prof.prottyp(k) = std::string_view(padded).substr(47, 1);
  prof.iter(k) = values[0];
  prof.nres(k) = values[1];
  prof.i1res(k) = values[2];
  prof.i2res(k) = values[3];
  prof.j1res(k) = values[4];
  prof.j2res(k) = values[5];
  prof.neqv(k) = values[6];
  prof.fid(k) = static_cast<float>(fid);
  prof.evalue(k) = evalue;
  for (std::int32_t j = 1; j <= prof.npos; ++j) {
    // Residues come from the unpadded text, since padded stops at column 108; for j = 1 the index
    // is 108, column 109, and any position past the line's end is stored as a gap.
    const std::size_t column = 107 + static_cast<std::size_t>(j);  // 0-based index of column 108 + j
    const char c = text.size() > column ? text[column] : residues_common::gap1;
    prof.sprofile(j, k) = atom_residue_routines::ichr2int(c, libs);
  }
}

}  // namespace

int read_profile_value_from_line(trv_file* fh, GString* line)
{
  // Uses the plain line reader, so here a comment or blank line is not skipped as it is between
  // rows.
  if (!dstr_readline_(fh, line))
    io_routines::wrtmsg_fail(261, "read_profile_value_from_line", {.S = {io_routines::get_filename(fh)}});
  // A count of six digits would begin in column 24, and reading from
  // column 25 would take another number.
  if (line->len >= 24 && line->str[23] != ' ')
    io_routines::wrtmsg_fail(846, "read_profile_value_from_line",
                             {.I = {trv_file_linenum_get_(fh), most_text_count}, .S = {io_routines::get_filename(fh)}});
  // Reading starts at index 24, column 25, just after the blank tested above.
  int pos = 24;
  int ierr = 0;
  const int value = dstr_token_int_(line, pos, ierr);
  if (ierr != 0) fail();
  return value;
}

void read_profile_text(trv_file* fh, GString* line, profile& prof, const libraries& libs)
{
  const int rows = read_profile_value_from_line(fh, line);
  const int positions = read_profile_value_from_line(fh, line);
  const std::string file = io_routines::get_filename(fh);
  // The counts are checked before size_profile, so an oversized declaration is refused before any
  // storage grows.
  profile_routines::check_profile_size(rows, positions, file, "read_profile_text", most_text_count);
  profile_routines::size_profile(prof, rows, positions);
  for (std::int32_t k = 1; k <= prof.nseq; ++k) {
    read_profile_row_line(fh, line);
    read_profile_row(fh, line, prof, k, libs);
  }
  // Runs only after every row is read, checking the codes of the whole profile.
  profile_routines::check_profile_codes(prof, libs, "read_profile_text");
}

void read_profile_binary(std::string_view file, profile& prof, const libraries& libs)
{
  // Trailing blanks are trimmed before the open; the same trimmed name is what read_profile stores
  // as filename.
  const std::string name(rtrim_blanks(file));
  read_profile_c_(name, prof, libs);
  profile_routines::check_profile_codes(prof, libs, "read_profile_binary");
}

void read_profile(std::string_view file, profile& prof, std::string_view format, const libraries& libs)
{
  if (string_routines::strgin(format, "BINARY")) {
    read_profile_binary(file, prof, libs);
    cstring_assign_(prof.filename, std::string(rtrim_blanks(file)).c_str());
    return;
  }
  OpenFile fh(file, "r");
  // The buffer is freed on both paths: the catch frees it and rethrows the failure unchanged.
  GString* line = g_string_new(nullptr);
  try {
    read_profile_text(fh, line, prof, libs);
  } catch (...) {
    g_string_free(line, TRUE);
    throw;
  }
  g_string_free(line, TRUE);
  // The filename is set only after the whole text read succeeded, so after a failure it keeps its
  // earlier value.
  set_profile_filename_(prof, fh);
  fh.close();
}

void set_profile_filename_(profile& prof, const trv_file* fh)
{
  cstring_assign_(prof.filename, std::string(trv_file_name_get_(fh)).c_str());
}

}  // namespace trv::read_profile_module
