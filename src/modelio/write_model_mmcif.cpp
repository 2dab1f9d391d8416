// Writing models as mmCIF files: wrmmcif and its sections (the share of
// write_model_module declared in modelio/write_model_module.hpp). What is
// written here reads back through the "_tarvesse", "_tarvesse_blk",
// "_refine", "_exptl" and "_atom_site" categories of the model reader.
// A blank chain is written "." (no name) wherever a chain is a value:
// `_atom_site`, `_struct_asym`, `_struct_conn` and the strand list of
// `_entity_poly`; every value taken from the model goes through the
// quoting rule of mmcif_writer.hpp.
#include "modelio/mmcif_writer.hpp"
#include "modelio/write_model_module.hpp"

#include "modelio/sequence_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/info_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <charconv>
#include <string>

namespace trv::write_model_module {

namespace {

// Blanks are trimmed at both ends; an all-blank string gives an empty view.
std::string_view trim(std::string_view s)
{
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : rtrim_blanks(s.substr(first));
}

void line(trv_file* fh, std::string_view text) { io_routines::writelinef(fh, text); }

// The residue name of type t as the mmCIF rows give it (trimmed).
std::string residue_name(int t, const libraries& libs)
{
  // Used for chem_comp ids, entity_poly_seq monomers, bracketed sequence codes and atom_site
  // residue names, so these all agree.
  return std::string(trim(atom_residue_routines::int2str_long(t, libs).padded()));
}

// "key" followed by the value right-aligned in `width` columns with
// `decimals` decimals ("." as the point; a wider number is not cut).
std::string fixed_item(std::string_view key, float value, int width, int decimals)
{
  char number[64];
  // to_chars always uses "." and the given decimals. If the buffer is too small, "?" is written
  // instead. For example, fixed_item("_refine.ls_d_res_high", 2.5, 7, 3) gives the key, a blank,
  // then "  2.500".
  const auto [end, ec] =
      std::to_chars(number, number + sizeof number, static_cast<double>(value), std::chars_format::fixed, decimals);
  const std::string_view digits = ec == std::errc() ? std::string_view(number, end - number) : "?";
  std::string text(key);
  text += ' ';
  const auto w = static_cast<std::size_t>(width);
  if (digits.size() < w) text.append(w - digits.size(), ' ');
  text += digits;
  return text;
}

void write_loop_header(trv_file* fh, std::string_view category, std::initializer_list<std::string_view> keys)
{
  // For example, category "_entity" with keys {"id", "type"} writes loop_, _entity.id and
  // _entity.type, one per line.
  line(fh, "loop_");
  std::string name;
  for (const std::string_view k : keys) {
    name.assign(category);
    name += '.';
    name += k;
    line(fh, name);
  }
}

// The position of residue r within chain c (1 for its first residue).
int position_in_chain(const sequence& seq, int c, int r) { return c >= 1 ? r - seq.iress1(c) + 1 : r; }

// A blank name or no chain gives an empty view, which callers write as ".".
std::string_view chain_of(const sequence& seq, int c) { return c >= 1 ? trim(seq.segid(c).padded()) : ""; }

}  // namespace

cif_entities get_cif_entity_mapping(const sequence& seq)
{
  cif_entities e;
  // One entity number per chain, indexed by chain-1.
  e.of_chain.assign(static_cast<std::size_t>(std::max(seq.nseg, 0)), 0);
  for (int c = 1; c <= seq.nseg; ++c) {
    // A chain joins the entity of the earliest chain with the same residue types; otherwise it
    // opens a new entity. For example, chains 1, 2 and 3, with 3 matching 1, get entities 1, 2 and
    // 1, and first_chain is {1, 2}.
    const int previous = sequence_routines::find_matching_previous_chain(seq, c);
    if (previous > 0) {
      e.of_chain[static_cast<std::size_t>(c) - 1] = e.of_chain[static_cast<std::size_t>(previous) - 1];
    } else {
      e.first_chain.push_back(c);
      e.of_chain[static_cast<std::size_t>(c) - 1] = e.count();
    }
  }
  return e;
}

void write_mmcif_citations(trv_file* fh)
{
  // "?" is the mmCIF mark for an unknown value in each column not filled.
  write_loop_header(fh, "_citation", {"id", "title", "journal_abbrev", "journal_volume", "page_first", "page_last",
                                      "year", "pdbx_database_id_PubMed", "pdbx_database_id_DOI"});
  // No publication yet: the library's name and purpose as the title.
  line(fh, "primary 'libtarvesse: comparative modelling of protein structure' ? ? ? ? ? ? ?");
  line(fh, "#");
  write_loop_header(fh, "_citation_author", {"citation_id", "name", "ordinal"});
  line(fh, "primary 'libtarvesse developers' 1");
  line(fh, "primary ? 2");
  line(fh, "#");
}

void write_mmcif_software(trv_file* fh)
{
  write_loop_header(fh, "_software",
                    {"pdbx_ordinal", "name", "classification", "description", "version", "type", "location",
                     "citation_id"});
  std::string text = "1 TARVESSE 'model building' 'comparative modelling of protein structure' ";
  // The version string has its trailing blanks trimmed before it is added.
  text += rtrim_blanks(info_routines::short_version);
  text += " program ? primary";
  line(fh, text);
  line(fh, "#");
}

void write_mmcif_chem_comp(trv_file* fh, const sequence& seq, const libraries& libs)
{
  // used is indexed by type 1..nrestyp, with slot 0 unused. Types outside that range are skipped,
  // so a sequence with none in range writes no chem_comp loop.
  std::vector<bool> used(static_cast<std::size_t>(std::max(libs.nrestyp, 0)) + 1, false);
  bool any = false;
  for (int r = 1; r <= seq.nres; ++r) {
    const int t = seq.irestyp(r);
    if (t < 1 || t > libs.nrestyp) continue;
    used[static_cast<std::size_t>(t)] = true;
    any = true;
  }
  if (!any) return;
  line(fh, "loop_");
  line(fh, "_chem_comp.id");
  line(fh, "_chem_comp.type");
  mmcif_row_buffer row;
  for (int t = 1; t <= libs.nrestyp; ++t) {
    if (!used[static_cast<std::size_t>(t)]) continue;
    // Names come from the files read: they go through the value rule, so
    // one starting with "_" or a quote, or holding a blank, reads back.
    mmcif_write_chem_comp_(row.s, residue_name(t, libs));
    line(fh, row.view());
  }
  line(fh, "#");
}

void write_mmcif_entity(trv_file* fh, const cif_entities& entities)
{
  // A sequence without chains has no entities, so no entity loop is written.
  if (entities.count() == 0) return;
  line(fh, "loop_");
  line(fh, "_entity.id");
  line(fh, "_entity.type");
  // Every entity is typed polymer.
  for (int e = 1; e <= entities.count(); ++e) line(fh, std::to_string(e) + " polymer");
  line(fh, "#");
}

void write_mmcif_struct_asym(trv_file* fh, const sequence& seq, const cif_entities& entities)
{
  if (seq.nseg < 1) return;
  write_loop_header(fh, "_struct_asym", {"id", "entity_id", "details"});
  mmcif_row_buffer row;
  for (int c = 1; c <= seq.nseg; ++c) {
    // Each chain row carries its name and its entity number from get_cif_entity_mapping.
    mmcif_write_struct_asym_(row.s, chain_of(seq, c), entities.of_chain[static_cast<std::size_t>(c) - 1]);
    line(fh, row.view());
  }
  line(fh, "#");
}

void write_mmcif_sequence(trv_file* fh, const sequence& seq, const cif_entities& entities, const libraries& libs)
{
  if (entities.count() == 0) return;
  write_loop_header(fh, "_entity_poly", {"entity_id", "type", "pdbx_strand_id", "pdbx_seq_one_letter_code"});
  std::string strands, code;
  mmcif_row_buffer row;
  for (int e = 1; e <= entities.count(); ++e) {
    // A blank chain among others is "." in the list, as in `_atom_site`.
    strands.clear();
    // For example, entity 1 held by chains "A" and "C" gives the strand list "A,C".
    for (int c = 1; c <= seq.nseg; ++c) {
      if (entities.of_chain[static_cast<std::size_t>(c) - 1] != e) continue;
      if (!strands.empty()) strands += ',';
      const std::string_view chain = chain_of(seq, c);
      strands += chain.empty() ? std::string_view(".") : chain;
    }
    code.clear();
    // The sequence is taken from the entity's first chain; its other chains have the same residue
    // types by construction of the mapping.
    const int c = entities.first_chain[static_cast<std::size_t>(e) - 1];
    for (int r = seq.iress1(c); r <= seq.iress2(c); ++r) {
      const int t = seq.irestyp(r);
      // '.' means the type has no one-letter code, so its full residue name is written in
      // parentheses.
      const char letter = atom_residue_routines::int2chr(t, libs);
      if (letter != '.') {
        code += letter;
        continue;
      }
      code += '(';
      code += residue_name(t, libs);
      code += ')';
    }
    mmcif_write_entity_poly_(row.s, e, strands, code);
    line(fh, row.view());
  }
  line(fh, "#");
  write_loop_header(fh, "_entity_poly_seq", {"entity_id", "num", "mon_id"});
  for (int e = 1; e <= entities.count(); ++e) {
    const int c = entities.first_chain[static_cast<std::size_t>(e) - 1];
    for (int r = seq.iress1(c); r <= seq.iress2(c); ++r) {
      // num restarts at 1 for each entity's first residue.
      mmcif_write_seq_(row.s, e, r - seq.iress1(c) + 1, residue_name(seq.irestyp(r), libs));
      line(fh, row.view());
    }
  }
  line(fh, "#");
}

void write_mmcif_ssbond(trv_file* fh, const model& mdl, const std::vector<int>& chain_index)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  mmcif_row_buffer row;
  bool any = false;
  for (int k = 1; k <= mdl.nss; ++k) {
    // A pair without both SG atoms has no distance to give: it is left out.
    const auto sg = disulfide_atoms(mdl, k, "write_mmcif_ssbond");
    // A zero first SG index marks a pair without both atoms.
    if (sg[0] == 0) continue;
    // The header is written only before the first kept pair, so a model with none writes no
    // _struct_conn block.
    if (!any) {
      write_loop_header(fh, "_struct_conn",
                        {"id", "conn_type_id", "ptnr1_label_asym_id", "ptnr1_label_comp_id", "ptnr1_label_seq_id",
                         "ptnr1_auth_seq_id", "pdbx_ptnr1_PDB_ins_code", "ptnr1_label_atom_id", "ptnr1_symmetry",
                         "ptnr2_label_asym_id", "ptnr2_label_comp_id", "ptnr2_label_seq_id", "ptnr2_auth_seq_id",
                         "pdbx_ptnr2_PDB_ins_code", "ptnr2_label_atom_id", "ptnr2_symmetry", "pdbx_dist_value"});
    }
    any = true;
    mmcif_ssbond_partner p[2];
    for (int j = 0; j < 2; ++j) {
      const int r = mdl.iss(j + 1, k);
      // chain_index is indexed by the residue number itself, without the -1 used for of_chain.
      const int c = chain_index[static_cast<std::size_t>(r)];
      p[j] = {chain_of(seq, c), position_in_chain(seq, c, r), cd.resnum(r), cd.inscode(r).padded()};
    }
    const float distance = algebra_routines::dist1(cd.x(sg[0]), cd.y(sg[0]), cd.z(sg[0]), cd.x(sg[1]), cd.y(sg[1]),
                                                   cd.z(sg[1]));
    mmcif_write_ssbond_(row.s, k, p[0], p[1], distance);
    line(fh, row.view());
  }
  if (!any) return;
  line(fh, "#");
  // The single disulf type row is written only after at least one bond row.
  line(fh, "_struct_conn_type.id          disulf");
  line(fh, "_struct_conn_type.criteria    ?");
  line(fh, "_struct_conn_type.reference   ?");
  line(fh, "#");
}

void wrmmcif(trv_file* fh, const model& mdl, std::span<const int> atoms, std::string_view extra_header,
             const libraries& libs)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  mmcif_row_buffer row;

  line(fh, "data_model");
  line(fh, "#");
  line(fh, "_entry.id model");
  line(fh, "#");
  line(fh, "_exptl.entry_id model");
  line(fh, "_exptl.method \"THEORETICAL MODEL\"");
  line(fh, "#");

  const std::string_view version = rtrim_blanks(info_routines::short_version);
  mmcif_write_value_(row.s, "_tarvesse.version", version);
  line(fh, row.view());
  FixedText<24> now;
  dattim_(std::span<char>(now.data(), now.length()));
  mmcif_write_value_(row.s, "_tarvesse.produced_by",
                     "TARVESSE Version " + std::string(version) + " " + std::string(trim(now.padded())));
  line(fh, row.view());
  // The energy line is written only for a defined value, and the sequence identity only when it is
  // not negative.
  if (algebra_routines::defined_r(mdl.last_energy)) {
    line(fh, fixed_item("_tarvesse.objective_function", mdl.last_energy, 15, 4));
  }
  if (mdl.seqid >= 0.0f) line(fh, fixed_item("_tarvesse.best_template_pct_seq_id", mdl.seqid, 7, 3));
  if (!extra_header.empty()) line(fh, extra_header);
  line(fh, "#");

  write_mmcif_citations(fh);
  write_mmcif_software(fh);
  // Residue block data go before chem_comp and the entity sections.
  write_pdb_blk_residues(fh, true, cd, seq, libs);
  write_mmcif_chem_comp(fh, seq, libs);
  const cif_entities entities = get_cif_entity_mapping(seq);
  write_mmcif_entity(fh, entities);
  write_mmcif_struct_asym(fh, seq, entities);
  write_mmcif_sequence(fh, seq, entities, libs);
  // A negative resolution or an R factor of exactly -1 leaves that item out.
  if (seq.resolution >= 0.0f) line(fh, fixed_item("_refine.ls_d_res_high", seq.resolution, 7, 3));
  if (seq.rfactor != -1.0f) line(fh, fixed_item("_refine.ls_R_factor_obs", seq.rfactor, 7, 3));
  // The stream is checked once, after all header sections.
  iserrorf_(fh);

  // Computed once and shared by the disulfide rows and every atom row.
  const std::vector<int> chain_index = chains_of_residues(seq);
  write_mmcif_ssbond(fh, mdl, chain_index);

  mmcif_elements elements;
  // Only the listed atoms are written, in list order; an empty list writes no _atom_site loop.
  if (!atoms.empty()) {
    write_loop_header(fh, "_atom_site",
                      {"group_PDB", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id", "label_asym_id",
                       "auth_asym_id", "label_seq_id", "auth_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y",
                       "Cartn_z", "occupancy", "B_iso_or_equiv", "label_entity_id", "id", "pdbx_PDB_model_num"});
    // Residue names are looked up once per residue.
    int last_residue = 0;
    // The cached name is refreshed whenever an atom's residue differs from the previous atom's, so
    // the cache saves lookups only for consecutive atoms of one residue.
    std::string resname;
    for (const int i : atoms) {
      const int r = cd.iresatm(i);
      // A residue number outside 1..nres gets chain 0, type 0, residue number 0 and a blank
      // insertion code.
      const int c = r >= 1 && r <= seq.nres ? chain_index[static_cast<std::size_t>(r)] : 0;
      const int t = r >= 1 && r <= seq.nres ? seq.irestyp(r) : 0;
      if (r != last_residue) {
        resname = residue_name(t, libs);
        last_residue = r;
      }
      mmcif_atom_values a;
      a.hetatm = t >= 1 && t <= libs.nrestyp && atom_residue_routines::is_hetatm(t, libs);
      a.element = trim(cd.element(i).padded());
      a.atom_name = trim(cd.atmnam(i).padded());
      a.resname = resname;
      a.chain = chain_of(seq, c);
      // With chain 0, position_in_chain returns r itself.
      a.position = position_in_chain(seq, c, r);
      a.resnum = r >= 1 && r <= seq.nres ? cd.resnum(r) : 0;
      a.inscode = r >= 1 && r <= seq.nres ? cd.inscode(r).padded() : " ";
      a.x = cd.x(i);
      a.y = cd.y(i);
      a.z = cd.z(i);
      a.occ = cd.occ(i);
      a.biso = cd.biso(i);
      // An atom without a chain gets entity 0.
      a.entity = c >= 1 ? entities.of_chain[static_cast<std::size_t>(c) - 1] : 0;
      a.atom = i;
      // Each atom row also adds to elements, which feeds the _atom_type loop after the atoms.
      mmcif_write_atom_(row.s, a, elements);
      line(fh, row.view());
    }
  }
  // The _atom_type loop is written only when elements has entries, so an empty atom list writes
  // none.
  if (!elements.empty()) {
    line(fh, "#");
    line(fh, "loop_");
    line(fh, "_atom_type.symbol");
    mmcif_elements_write_(row.s, elements);
    line(fh, row.view());
  }
  // The message gives the residue count, the model's atom count and the number of atoms written,
  // which can be fewer.
  io_routines::wrtmsg(568, "wrmmcif", {.I = {seq.nres, cd.natm, static_cast<int>(atoms.size())}});
}

}  // namespace trv::write_model_module
