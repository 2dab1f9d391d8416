// Residue topology file writer (see write_topology_model_module.hpp).
#include "topology/write_topology_model_module.hpp"

#include "residues/residues_common.hpp"
#include "runtime/info_routines.hpp"
#include "runtime/io_routines.hpp"

#include <cstdio>
#include <string>

namespace trv::write_topology_model_module {

namespace {

// The leftmost w characters of the text, blank-padded.
std::string name_field(std::string_view text, std::size_t w)
{
  // The text is cut and then padded: "HN" at w 4 gives "HN  ", and "ABCDEF" at w 4 gives "ABCD".
  std::string out(text.substr(0, std::min(w, text.size())));
  out.resize(w, ' ');
  return out;
}

std::string trim_both(std::string_view text)
{
  // Leading blanks go through find_first_not_of and trailing ones through rtrim_blanks; an
  // all-blank or empty text gives an empty string.
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(rtrim_blanks(text.substr(first)));
}

// A real in fixed point, right-aligned in w columns with d decimals; a
// value that fills the field or needs more is written in full after a
// blank, so that it never runs into the field before it.
std::string fixed_field(double value, int w, int d)
{
  char buffer[64];
  // Example: 12.011 at w 9, d 3 gives "   12.011", which starts with a blank and is kept.
  // -123.45678 at w 10, d 5 fills all ten columns, so a blank is inserted in front of it.
  const int n = std::snprintf(buffer, sizeof buffer, "%*.*f", w, d, value);
  std::string out(buffer, static_cast<std::size_t>(std::max(n, 0)));
  if (out.empty() || out.front() != ' ') out.insert(out.begin(), ' ');
  return out;
}

std::string int_field(int value, int w)
{
  char buffer[32];
  // Same rule as fixed_field. A submodel of 2 at w 3 gives "  2"; a number of four digits gets a
  // blank in front.
  const int n = std::snprintf(buffer, sizeof buffer, "%*d", w, value);
  std::string out(buffer, static_cast<std::size_t>(std::max(n, 0)));
  if (out.empty() || out.front() != ' ') out.insert(out.begin(), ' ');
  return out;
}

// Every line loses its trailing blanks, so a padded name that ends a line leaves no spaces after
// it, and "" writes an empty line.
void write_line(trv_file* fh, std::string_view line) { io_routines::writelinef(fh, rtrim_blanks(line)); }

// The name of an id in a pool, trimmed.
std::string pool_name(const strpool* pool, int id)
{
  FixedText<80> text;
  strpool_get_strn_(pool, id, text);
  return text.str();
}

}  // namespace

void write_topology_model_command(trv_file* fh, const topology& top, const libraries& libs)
{
  // Checked before anything is written, so a topology with no submodels produces no file content.
  if (top.nsubmodels < 1) io_routines::wrtmsg_fail(589, "trv_topology_model_write_f");
  // The smaller of natmtyp and the number of chmatm names, so the span never reaches past either
  // of them.
  const auto ntypes = static_cast<std::size_t>(std::min(libs.natmtyp, libs.chmatm.extent()));
  write_topology_model(fh, libs.chmatm.elements().first(ntypes), top);
}

void write_topology_model(trv_file* fh, std::span<const FixedText<4>> types, const topology& top)
{
  FixedText<200> version;
  get_trv_long_version_(std::span<char>(version.data(), version.length()));
  write_line(fh, std::string("* CHARMM 22 residue topology file created by ").append(version.view()));
  write_line(fh, "* Atom type index does not correspond to original CHARMM atom type index.");
  write_line(fh, "* Other features might also differ from the original CHARMM.");
  // This title line carries the submodel number that the reader picks up from a "* TARVESSE
  // topology.submodel =" line.
  write_line(fh, "* TARVESSE topology.submodel = " + int_field(top.submodel, 3));

  // Also limited by the extent of amrt. types is zero-based while amrt and element are one-based,
  // which is why type t takes types[i - 1]; a type with zero mass gets no MASS line.
  const auto ntypes = std::min<std::size_t>(types.size(), static_cast<std::size_t>(std::max(top.amrt.extent(), 0)));
  for (std::size_t i = 1; i <= ntypes; ++i) {
    const auto t = static_cast<std::int32_t>(i);
    if (top.amrt(t) == 0.0f) continue;
    write_line(fh, "MASS  " + int_field(t, 4) + " " + name_field(types[i - 1].padded(), 4) + " " +
                       fixed_field(top.amrt(t), 9, 3) + " " + name_field(top.element(t).padded(), 2));
  }
  // These six DECL lines are written verbatim, whatever the topology holds.
  for (const std::string_view decl : {"DECL -CA", "DECL -C", "DECL -O", "DECL +N", "DECL +HN", "DECL +CA"})
    write_line(fh, decl);
  // The file defaults are always NONE, so each residue's own PATC line alone gives its patches
  // when the file is read back.
  write_line(fh, "DEFA FIRS NONE LAST NONE");
  write_line(fh, "AUTO ANGLES DIHE");
  write_line(fh, "");

  const strpool* names = residues_common::strpool;
  // Residue types are written first and patches after all of them; write_residue_type skips
  // undefined entries of either kind.
  for (std::int32_t t = 1; t <= std::min(top.maxrestop, top.restyp.ubound()); ++t)
    write_residue_type(fh, names, top.restyp(t), nullptr);
  for (std::int32_t p = 1; p <= top.npatchtyp; ++p) write_residue_type(fh, names, top.patchtyp(p), &top.patchtyp(p));
}

void write_residue_type(trv_file* fh, const strpool* names, const residue_type& entry, const patch_type* patch)
{
  if (!entry.defined) return;
  // Patch atom names get 6 columns and residue atom names 4; the reader keeps up to 6 characters
  // of an atom name.
  const std::size_t atom_width = patch != nullptr ? 6 : 4;
  write_line(fh, std::string(patch != nullptr ? "PRES " : "RESI ") + name_field(pool_name(names, entry.iname), 4) +
                     "   " + fixed_field(entry.totchg, 9, 5));
  for (std::int32_t a = 1; a <= entry.natm; ++a)
    write_line(fh, "ATOM " + name_field(entry.atiuprt(a).padded(), atom_width) + " " +
                       name_field(entry.atresrt(a).padded(), 4) + " " + fixed_field(entry.charge(a), 10, 5));
  // For a patch, its deletions (atoms first, then bonds, angles, dihedrals, impropers) come before
  // the entry's own record lists.
  if (patch != nullptr) {
    for (std::int32_t k = 1; k <= patch->ndelart; ++k)
      write_line(fh, "DELE ATOM " + name_field(pool_name(names, patch->delart(k)), 6));
    wrrtln(fh, "DELE BOND", patch->delbnd, 2, patch->ndelbnd);
    wrrtln(fh, "DELE ANGL", patch->delang, 3, patch->ndelang);
    wrrtln(fh, "DELE DIHE", patch->deldih, 4, patch->ndeldih);
    wrrtln(fh, "DELE IMPR", patch->delimp, 4, patch->ndelimp);
  }
  wrrtln(fh, "BOND", entry.bndrt, 2, entry.nbnd);
  wrrtln(fh, "ANGL", entry.angrt, 3, entry.nang);
  wrrtln(fh, "DIHE", entry.dihrt, 4, entry.ndih);
  wrrtln(fh, "IMPR", entry.imprt, 4, entry.nimp);
  for (std::int32_t k = 1; k <= entry.nic; ++k) {
    std::string line = "IC ";
    // Each of the four IC names is padded to 5 columns plus a blank, followed by the five values
    // in F10.4.
    for (std::int32_t i = 1; i <= 4; ++i) line += name_field(entry.icart(i, k).padded(), 5) + " ";
    for (std::int32_t i = 1; i <= 5; ++i) line += fixed_field(entry.ricrt(i, k), 10, 4);
    write_line(fh, line);
  }
  // Only residue types get a PATC line: patchrt[0] is the first patch and patchrt[1] the last.
  if (patch == nullptr)
    write_line(fh, "PATC FIRS " + name_field(entry.patchrt[0].padded(), 4) + " LAST " +
                       name_field(entry.patchrt[1].padded(), 4));
  // A blank line closes every block.
  write_line(fh, "");
}

void wrrtln(trv_file* fh, std::string_view keyword, const Array<FixedText<7>, 2>& records, int per,
            std::int32_t count)
{
  // Twelve names per line: 6 bonds, 4 angles, or 3 dihedrals or impropers. For example, 7 bonds
  // give one line with records 1..6 and one with record 7; a count of 0 writes no line at all.
  const int per_line = 12 / per;
  for (std::int32_t first = 1; first <= count; first += per_line) {
    std::string line(keyword);
    for (std::int32_t k = first; k <= std::min(count, first + per_line - 1); ++k)
      for (int i = 1; i <= per; ++i) line.append(" ").append(trim_both(records(i, k).padded()));
    write_line(fh, line);
  }
}

}  // namespace trv::write_topology_model_module
