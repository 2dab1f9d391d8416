// Reading a PSSM database.
#include "profiles/read_pssmdb_module.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/token_routines.hpp"

#include <array>
#include <string>
#include <vector>

namespace trv::read_pssmdb_module {

namespace {

// Releases the matrices of slots first..end of the entry array.
void release_pssm_slots(pssmdbobj& db, std::int32_t first)
{
  if (!db.ipssm.allocated()) return;
  for (std::int32_t k = std::max(first, 1); k <= db.ipssm.ubound(); ++k) {
    db.ipssm(k).wmat = Array<std::int16_t, 2>();
    db.ipssm(k).npos = 0;
  }
}

// The next line whatever it holds; 261 at the end of the file.
void read_pssmdb_line(trv_file* fh, GString* line)
{
  if (!dstr_readline_(fh, line)) io_routines::wrtmsg_fail(261, "read_pssmdb", {.S = {io_routines::get_filename(fh)}});
}

void read_pssm_entry(trv_file* fh, GString* line, pssmobj& entry)
{
  read_pssmdb_line(fh, line);
  entry.title = std::string_view(line->str, line->len).substr(0, 600);
  std::array<int, 1> length{};
  token_routines::dstr_readintsline(fh, line, length);
  if (length[0] < 0 || length[0] > max_pssm_length)
    io_routines::wrtmsg_fail(852, "read_pssmdb",
                             {.I = {length[0], trv_file_linenum_get_(fh), max_pssm_length},
                              .S = {io_routines::get_filename(fh)}});
  entry.wmat = Array<std::int16_t, 2>();
  entry.npos = 0;
  const std::int32_t npos = length[0];
  // The rows are gathered as they are read and the matrix sized after the
  // last one: a declared length alone never sizes it.
  std::vector<std::int16_t> rows;
  std::array<std::int16_t, 20> values{};
  for (std::int32_t p = 1; p <= npos; ++p) {
    token_routines::dstr_readshortsline(fh, line, values);
    rows.insert(rows.end(), values.begin(), values.end());
  }
  if (npos > 0) {
    entry.wmat.resize({Bounds{1, npos}, Bounds{1, 20}}, false, "read_pssmdb", "pssmdb%ipssm%wmat",
                      alloc_failure::report);
    for (std::int32_t p = 1; p <= npos; ++p)
      for (int c = 1; c <= 20; ++c)
        entry.wmat(p, c) = rows[static_cast<std::size_t>(p - 1) * 20 + static_cast<std::size_t>(c - 1)];
  }
  read_pssmdb_line(fh, line);  // the terminator
  entry.npos = npos;
}

}  // namespace

void read_pssmdb(std::string_view file, std::string_view format, pssmdbobj& db)
{
  if (!string_routines::strgin(format, "TEXT"))
    io_routines::wrtmsg_fail(851, "read_pssmdb", {.S = {format}});
  OpenFile fh(file, "r");
  GString* line = g_string_new(nullptr);
  try {
    read_pssmdb_text(fh, db, line);
  } catch (...) {
    g_string_free(line, TRUE);
    throw;
  }
  g_string_free(line, TRUE);
  fh.close();
}

void read_pssmdb_text(trv_file* fh, pssmdbobj& db, GString* line)
{
  std::fpos_t* start = getposf_(fh);
  const std::int32_t start_line = fh->line_number;  // the counting pass must not shift read-error lines
  std::int32_t count = 0;
  while (dstr_readline_(fh, line))
    if (line->len >= 2 && line->str[0] == '/' && line->str[1] == '/') ++count;
  setposf_(fh, start);
  fh->line_number = start_line;

  db.npssm = count;
  memory_pssmdbobj::alloc_pssmdbobj(db);
  for (std::int32_t i = 1; i <= count; ++i) {
    try {
      read_pssm_entry(fh, line, db.ipssm(i));
    } catch (...) {
      db.npssm = i - 1;
      release_pssm_slots(db, i);
      throw;
    }
  }
  release_pssm_slots(db, count + 1);
}

}  // namespace trv::read_pssmdb_module
