// The residue-number cross-reference report (see write_pdb_xref_module.hpp).
#include "modelio/write_pdb_xref_module.hpp"

#include "modelio/record_line.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <string>

namespace trv::write_pdb_xref_module {

namespace {

constexpr std::string_view file_label = "Cross-referencing residue numbers in MODEL     : ";
constexpr std::string_view first_label = "Beginning residue index (int), PDB number (str): ";
constexpr std::string_view last_label = "Ending    residue index (int), PDB number (str): ";
constexpr std::string_view length_label = "Length [residues]                              : ";
constexpr std::string_view residue_label = "INT_RESNUM PDB_RESNUM RESNAM: ";
// Each label must exactly fill the 49- or 30-column field it is written to, so the numbers line
// up.
static_assert(file_label.size() == 49 && first_label.size() == 49 && last_label.size() == 49 &&
              length_label.size() == 49 && residue_label.size() == 30);

// The residue that `text` names; `fallback` when it names none (then the
// text becomes that residue's identifier). Returns the index and the
// identifier as shown on the report's range lines (7 characters).
std::pair<int, FixedText<7>> range_end(std::string_view text, int fallback, const model& mdl)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  std::string id(text);
  // iresind2 returns 0 when the text names no residue.
  int r = atom_residue_routines::iresind2(id, cd, seq, seq.nres);
  // A fallback of 0, from a model without residues, leaves r at 0 and keeps the text as the
  // identifier.
  if (r == 0 && fallback >= 1) {
    r = fallback;
    id = atom_residue_routines::rnumchn(cd.resnum(r), cd.inscode(r)[0], r, seq).str();
  }
  return {r, atom_residue_routines::resind(id, cd, seq, seq.nres)};
}

}  // namespace

void write_pdb_xref(std::string_view file, const model& mdl, std::string_view first, std::string_view last,
                    const libraries& libs)
{
  OpenFile fh(file, "w");
  const int nres = mdl.seq.nres;
  // The first end falls back to residue 1 and the last to nres; in an empty model both become 0.
  const auto [ifirst, first_id] = range_end(first, nres >= 1 ? 1 : 0, mdl);
  const auto [ilast, last_id] = range_end(last, nres, mdl);

  io_routines::writelinef(fh, rtrim_blanks(std::string(file_label) + std::string(rtrim_blanks(file))));
  record_line line;
  const auto range_line = [&](std::string_view label, int index, const FixedText<7>& id) {
    line.clear();
    line.text(1, 49, label);
    line.integer(50, 55, index);
    line.text(57, 70, id.padded());
    io_routines::writelinef(fh, line.view());
  };
  range_line(first_label, ifirst, first_id);
  range_line(last_label, ilast, last_id);
  line.clear();
  line.text(1, 49, length_label);
  // Example: first 5 and last 9 give 9 - 5 + 1 = 5. An unresolved end (index 0) gives 0.
  line.integer(50, 55, ifirst == 0 || ilast == 0 ? 0 : ilast - ifirst + 1);
  io_routines::writelinef(fh, line.view());

  // Starting at max(ifirst, 1) keeps index 0 out of the loop when the first end did not resolve;
  // the last end bounds it.
  for (int r = std::max(ifirst, 1); r <= ilast; ++r) {
    line.clear();
    line.text(1, 30, residue_label);
    line.integer(31, 36, r);
    line.text(38, 49, atom_residue_routines::rnumchn(mdl.cd.resnum(r), mdl.cd.inscode(r)[0], r, mdl.seq).padded());
    line.text(51, 53, atom_residue_routines::int2str(mdl.seq.irestyp(r), libs).padded());
    io_routines::writelinef(fh, line.view());
  }
  fh.close();
}

}  // namespace trv::write_pdb_xref_module
