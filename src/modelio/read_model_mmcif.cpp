// Reading mmCIF atom files: the category handlers of a model's header, the
// `_atom_site` row handlers, the three reading entries and the model
// reader's row step (the share of read_model_module declared in
// modelio/read_model_module.hpp).
#include "modelio/mmcif_reader.hpp"
#include "modelio/read_model_module.hpp"

#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string>

namespace trv {

namespace {

// ---- _atom_site ------------------------------------------------------------------

enum class atom_site_mode { model, sequence };

// The `_atom_site` keywords and the first-model and stop rules.
struct atom_site_rows {
  // Pointers into the _atom_site category that register_atom_site creates; the reader owns these
  // keywords, so they are valid only while that reader lives.
  mmcif_keyword *group_PDB, *label_atom_id, *label_comp_id, *label_asym_id, *auth_asym_id, *label_seq_id,
      *type_symbol, *label_alt_id, *Cartn_x, *Cartn_y, *Cartn_z, *pdbx_PDB_model_num, *auth_seq_id,
      *pdbx_PDB_ins_code, *occupancy, *B_iso_or_equiv;
  // Set through the callback; once true, every later row is skipped, though the reader itself goes
  // on reading.
  bool stop = false;
  // The model number of the first row seen; only rows of that model reach the callback.
  int model_number = -1;
  bool first_row = true;
  atom_site_mode mode = atom_site_mode::model;
  const mmcif_row_callback* callback = nullptr;

  void handle();
};

// A file whose rows carry model numbers 1, 1, 2 hands only the first two rows to the callback.
void atom_site_rows::handle()
{
  const int number = pdbx_PDB_model_num->int_value;
  if (first_row) {
    model_number = number;
    first_row = false;
  }
  if (number != model_number || stop) return;
  mmcif_atom_row row;
  row.record = string_of(*group_PDB);
  row.atom_name = string_of(*label_atom_id);
  row.resname = string_of(*label_comp_id);
  row.element = string_of(*type_symbol);
  row.altloc = string_of(*label_alt_id);
  if (mode == atom_site_mode::model) {
    // The author's number wins when it has a value: with auth_seq_id "?" and label_seq_id 12 the
    // residue number is 12.
    row.resnum = has_value(*auth_seq_id) ? auth_seq_id->int_value : label_seq_id->int_value;
    row.chain = has_value(*auth_asym_id) ? string_of(*auth_asym_id) : string_of(*label_asym_id);
    // An absent, "." or "?" insertion code becomes a single blank.
    row.inscode = has_value(*pdbx_PDB_ins_code) ? string_of(*pdbx_PDB_ins_code) : std::string_view(" ");
    row.x = Cartn_x->float_value;
    row.y = Cartn_y->float_value;
    row.z = Cartn_z->float_value;
    row.occ = occupancy->float_value;
    row.biso = B_iso_or_equiv->float_value;
  } else {
    // In sequence mode auth_seq_id is used as is (0 when absent) and no coordinates, occupancy or
    // B are copied.
    row.resnum = auth_seq_id->int_value;
    // The chain the model reader finds (author's, else label), so that
    // ranges and structure headers name chains the same way in both modes.
    row.chain = has_value(*auth_asym_id) ? string_of(*auth_asym_id) : string_of(*label_asym_id);
    // Unlike model mode, an absent insertion code stays empty here.
    row.inscode = string_of(*pdbx_PDB_ins_code);
  }
  (*callback)(row, stop);
}

void register_atom_site(mmcif_reader& reader, atom_site_rows& rows, const mmcif_row_callback& callback,
                        atom_site_mode mode)
{
  // The callback is kept by address and rows by reference in the handler, so both must outlive
  // read_file.
  rows.callback = &callback;
  rows.mode = mode;
  // The handler runs once per _atom_site loop row, or once after reading when the category is
  // given as plain items.
  mmcif_category& c = reader.category_new("_atom_site", [&rows](mmcif_reader&) { rows.handle(); });
  // Optional as in the PDBx dictionary (some writers leave it out): rows
  // without it are ATOM records.
  rows.group_PDB = &mmcif_keyword_string_new(c, "group_PDB", false, "ATOM");
  // These keywords are registered as required; the others are optional with the defaults given
  // here.
  rows.label_atom_id = &mmcif_keyword_string_new(c, "label_atom_id", true, "");
  rows.label_comp_id = &mmcif_keyword_string_new(c, "label_comp_id", true, "");
  rows.label_asym_id = &mmcif_keyword_string_new(c, "label_asym_id", true, "");
  rows.auth_asym_id = &mmcif_keyword_string_new(c, "auth_asym_id", false, "");
  rows.label_seq_id = &mmcif_keyword_int_new(c, "label_seq_id", true, 0);
  rows.type_symbol = &mmcif_keyword_string_new(c, "type_symbol", false, "");
  rows.label_alt_id = &mmcif_keyword_string_new(c, "label_alt_id", false, "");
  rows.Cartn_x = &mmcif_keyword_float_new(c, "Cartn_x", true, 0.0f);
  rows.Cartn_y = &mmcif_keyword_float_new(c, "Cartn_y", true, 0.0f);
  rows.Cartn_z = &mmcif_keyword_float_new(c, "Cartn_z", true, 0.0f);
  // Default 1, so a file without model numbers reads as a single model 1.
  rows.pdbx_PDB_model_num = &mmcif_keyword_int_new(c, "pdbx_PDB_model_num", false, 1);
  rows.auth_seq_id = &mmcif_keyword_int_new(c, "auth_seq_id", false, 0);
  rows.pdbx_PDB_ins_code = &mmcif_keyword_string_new(c, "pdbx_PDB_ins_code", false, "");
  // Occupancy is 1.0 when the column is absent or holds "." or "?".
  rows.occupancy = &mmcif_keyword_float_new(c, "occupancy", false, 1.0f);
  rows.B_iso_or_equiv = &mmcif_keyword_float_new(c, "B_iso_or_equiv", false, 0.0f);
}

// ---- Header categories -------------------------------------------------------------

// Appends "; " (when the text is not empty), the label and the value.
void add_seq_info(std::string& text, std::string_view label, std::string_view value)
{
  // Text "MOLECULE X" with label "EC " and value "1.1" becomes "MOLECULE X; EC 1.1".
  if (!text.empty()) text += "; ";
  text += label;
  text += value;
}

void add_seq_info(std::string& text, std::string_view label, const mmcif_keyword* k)
{
  // A null keyword (the category has no such key) or one without a value adds nothing.
  if (k && has_value(*k)) add_seq_info(text, label, string_of(*k));
}

// ":" become blanks; the text replaces `target`.
void fix_seq_info(std::string& text, cstring& target)
{
  // "MOLECULE A:B" becomes "MOLECULE A B" before it replaces the target.
  std::replace(text.begin(), text.end(), ':', ' ');
  cstring_assign_(target, text.c_str());
}

// A null text reads as empty, so the first piece added gets no "; " before it.
std::string text_of(const cstring s) { return s ? std::string(s) : std::string(); }

// Matching is by case-sensitive substring in table order, first hit winning: "SOLUTION NMR" gives
// structureN, "NEUTRON; X-RAY" gives structureX because X-RAY is checked first, and a method with
// none of the words gives structureM. Each call overwrites prottyp, so with several rows the last
// one wins.
void handle_mmcif_exptl_data(model& mdl, const mmcif_keyword& method)
{
  struct word_type {
    const char* word;
    const char* prottyp;
  };
  static constexpr std::array<word_type, 5> methods = {{{"NMR", "structureN"},
                                                        {"X-RAY", "structureX"},
                                                        {"ELECTRON", "structureE"},
                                                        {"FIBER", "structureF"},
                                                        {"NEUTRON", "structureU"}}};
  const std::string_view text = string_of(method);
  const char* prottyp = "structureM";
  for (const word_type& m : methods) {
    if (text.find(m.word) != std::string_view::npos) {
      prottyp = m.prottyp;
      break;
    }
  }
  cstring_assign_(mdl.seq.prottyp, prottyp);
}

// Source texts: a label and its keyword in _entity_src_nat, _entity_src_gen
// and _pdbx_entity_src_syn (null where the category has none).
struct source_key {
  // Labels end in a blank so that label and value read "LABEL value"; keys[i] is the keyword in
  // source category i, in the order of source_categories.
  const char* label;
  const char* keys[3];
};
// The entry count must match the inner size of model_handlers::source, whose index i refers to
// entry i here.
constexpr std::array<source_key, 33> mmcif_source_keys = {{
    {"FRAGMENT ", {"pdbx_fragment", "pdbx_gene_src_fragment", nullptr}},
    {"ORGANISM_SCIENTIFIC ", {"pdbx_organism_scientific", "pdbx_gene_src_scientific_name", "organism_scientific"}},
    {"ORGANISM_COMMON ", {"common_name", "gene_src_common_name", "organism_common_name"}},
    {"ORGANISM_TAXID ", {"pdbx_ncbi_taxonomy_id", "pdbx_gene_src_ncbi_taxonomy_id", "ncbi_taxonomy_id"}},
    {"STRAIN ", {"strain", "gene_src_strain", nullptr}},
    {"VARIANT ", {"pdbx_variant", "pdbx_gene_src_variant", nullptr}},
    {"CELL_LINE ", {"pdbx_cell_line", "pdbx_gene_src_cell_line", nullptr}},
    {"ATCC ", {"pdbx_atcc", "pdbx_gene_src_atcc", nullptr}},
    {"ORGAN ", {"pdbx_organ", "pdbx_gene_src_organ", nullptr}},
    {"TISSUE ", {"tissue", "gene_src_tissue", nullptr}},
    {"CELL ", {"pdbx_cell", "pdbx_gene_src_cell", nullptr}},
    {"ORGANELLE ", {"pdbx_organelle", "pdbx_gene_src_organelle", nullptr}},
    {"SECRETION ", {"pdbx_secretion", nullptr, nullptr}},
    {"CELLULAR_LOCATION ", {"pdbx_cellular_location", "pdbx_gene_src_cellular_location", nullptr}},
    {"PLASMID ", {"pdbx_plasmid_name", nullptr, nullptr}},
    {"GENE ", {nullptr, "pdbx_gene_src_gene", nullptr}},
    {"EXPRESSION_SYSTEM ", {nullptr, "pdbx_host_org_scientific_name", nullptr}},
    {"EXPRESSION_SYSTEM_COMMON ", {nullptr, "host_org_common_name", nullptr}},
    {"EXPRESSION_SYSTEM_TAXID ", {nullptr, "pdbx_host_org_ncbi_taxonomy_id", nullptr}},
    {"EXPRESSION_SYSTEM_STRAIN ", {nullptr, "pdbx_host_org_strain", nullptr}},
    {"EXPRESSION_SYSTEM_VARIANT ", {nullptr, "pdbx_host_org_variant", nullptr}},
    {"EXPRESSION_SYSTEM_CELL_LINE ", {nullptr, "pdbx_host_org_cell_line", nullptr}},
    {"EXPRESSION_SYSTEM_ATCC_NUMBER ", {nullptr, "pdbx_host_org_atcc", nullptr}},
    {"EXPRESSION_SYSTEM_ORGAN ", {nullptr, "pdbx_host_org_organ", nullptr}},
    {"EXPRESSION_SYSTEM_TISSUE ", {nullptr, "pdbx_host_org_tissue", nullptr}},
    {"EXPRESSION_SYSTEM_CELL ", {nullptr, "pdbx_host_org_cell", nullptr}},
    {"EXPRESSION_SYSTEM_ORGANELLE ", {nullptr, "pdbx_host_org_organelle", nullptr}},
    {"EXPRESSION_SYSTEM_CELLULAR_LOCATION ", {nullptr, "pdbx_host_org_cellular_location", nullptr}},
    {"EXPRESSION_SYSTEM_VECTOR_TYPE ", {nullptr, "pdbx_host_org_vector_type", nullptr}},
    {"EXPRESSION_SYSTEM_VECTOR ", {nullptr, "pdbx_host_org_vector", nullptr}},
    {"EXPRESSION_SYSTEM_PLASMID ", {nullptr, "plasmid_name", nullptr}},
    {"EXPRESSION_SYSTEM_GENE ", {nullptr, "pdbx_host_org_gene", nullptr}},
    {"OTHER_DETAILS ", {"details", "pdbx_description", "details"}},
}};

// The handler records of one model read; they live as long as the reader.
struct model_handlers {
  // The keyword pointers below stay null until register_model_categories sets them, and the
  // handlers dereference them unchecked, so registration must come before reading.
  model& mdl;
  strset blk;
  mmcif_keyword* method = nullptr;
  mmcif_keyword *objective_function = nullptr, *best_template_pct_seq_id = nullptr;
  mmcif_keyword *ls_d_res_high = nullptr, *ls_R_factor_R_work = nullptr, *ls_R_factor_obs = nullptr;
  std::array<mmcif_keyword*, 4> pdbx_r_factors{};
  mmcif_keyword* pdbx_keywords = nullptr;
  mmcif_keyword *pdbx_description = nullptr, *pdbx_fragment = nullptr, *pdbx_ec = nullptr, *pdbx_mutation = nullptr,
                *details = nullptr, *src_method = nullptr;
  // Indexed [source category][entry of mmcif_source_keys]; left null where that category has no
  // keyword for the label.
  std::array<std::array<mmcif_keyword*, 33>, 3> source{};
  mmcif_keyword* resid = nullptr;

  // Only given values overwrite; "." or "?" keeps the model's previous value.
  void handle_tarvesse()
  {
    if (has_value(*objective_function)) mdl.last_energy = objective_function->float_value;
    if (has_value(*best_template_pct_seq_id)) mdl.seqid = best_template_pct_seq_id->float_value;
  }
  void handle_refine()
  {
    // ls_R_factor_obs is preferred; ls_R_factor_R_work is used only when the former has no value.
    if (has_value(*ls_d_res_high)) mdl.seq.resolution = ls_d_res_high->float_value;
    if (has_value(*ls_R_factor_obs)) mdl.seq.rfactor = ls_R_factor_obs->float_value;
    else if (has_value(*ls_R_factor_R_work)) mdl.seq.rfactor = ls_R_factor_R_work->float_value;
  }
  void handle_pdbx_refine()
  {
    // Runs only while rfactor is still -1, so a value already set, as by handle_refine, is kept;
    // otherwise the first of the four keys with a value wins.
    if (mdl.seq.rfactor != -1.0f) return;
    for (const mmcif_keyword* k : pdbx_r_factors) {
      if (has_value(*k)) {
        mdl.seq.rfactor = k->float_value;
        return;
      }
    }
  }
  void handle_entity()
  {
    // Water entities (any case) add nothing.
    if (has_value(*pdbx_description) && g_ascii_strcasecmp(pdbx_description->string_value, "water") == 0) return;
    // Appends to the existing name, so each entity row adds its own pieces: description "LYSOZYME"
    // with src_method "man" adds "MOLECULE LYSOZYME; ENGINEERED YES".
    std::string text = text_of(mdl.seq.name);
    add_seq_info(text, "MOLECULE ", pdbx_description);
    add_seq_info(text, "FRAGMENT ", pdbx_fragment);
    add_seq_info(text, "EC ", pdbx_ec);
    if (has_value(*src_method)) {
      // Only "nat" (any case) gives NO; any other given method gives YES.
      add_seq_info(text, "ENGINEERED ", g_ascii_strcasecmp(src_method->string_value, "nat") == 0 ? "NO" : "YES");
    }
    add_seq_info(text, "MUTATION ", pdbx_mutation);
    add_seq_info(text, "OTHER_DETAILS ", details);
    fix_seq_info(text, mdl.seq.name);
  }
  void handle_source(int which)
  {
    // Appends to the existing source text, so each row of each source category adds its pieces in
    // mmcif_source_keys order.
    std::string text = text_of(mdl.seq.source);
    for (std::size_t i = 0; i < mmcif_source_keys.size(); ++i) {
      add_seq_info(text, mmcif_source_keys[i].label, source[static_cast<std::size_t>(which)][i]);
    }
    fix_seq_info(text, mdl.seq.source);
  }
};

void register_model_categories(mmcif_reader& reader, model_handlers& h)
{
  // Every header keyword is optional with "" or 0 as default; has_value tells a real value from
  // that default.
  auto string_key = [](mmcif_category& c, const char* name) { return &mmcif_keyword_string_new(c, name, false, ""); };
  auto float_key = [](mmcif_category& c, const char* name) { return &mmcif_keyword_float_new(c, name, false, 0.0f); };

  mmcif_category& exptl =
      reader.category_new("_exptl", [&h](mmcif_reader&) { handle_mmcif_exptl_data(h.mdl, *h.method); });
  h.method = string_key(exptl, "method");

  mmcif_category& tarvesse = reader.category_new("_tarvesse", [&h](mmcif_reader&) { h.handle_tarvesse(); });
  h.objective_function = float_key(tarvesse, "objective_function");
  h.best_template_pct_seq_id = float_key(tarvesse, "best_template_pct_seq_id");

  mmcif_category& refine = reader.category_new("_refine", [&h](mmcif_reader&) { h.handle_refine(); });
  h.ls_d_res_high = float_key(refine, "ls_d_res_high");
  h.ls_R_factor_R_work = float_key(refine, "ls_R_factor_R_work");
  h.ls_R_factor_obs = float_key(refine, "ls_R_factor_obs");

  mmcif_category& pdbx_refine = reader.category_new("_pdbx_refine", [&h](mmcif_reader&) { h.handle_pdbx_refine(); });
  // This order is the order in which handle_pdbx_refine tries them.
  h.pdbx_r_factors = {float_key(pdbx_refine, "R_factor_all_no_cutoff"),
                      float_key(pdbx_refine, "R_factor_obs_no_cutoff"),
                      float_key(pdbx_refine, "R_factor_all_4sig_cutoff"),
                      float_key(pdbx_refine, "R_factor_obs_4sig_cutoff")};

  mmcif_category& keywords = reader.category_new("_struct_keywords", [&h](mmcif_reader&) {
    dstr_assign_(h.mdl.header, string_of(*h.pdbx_keywords));
  });
  h.pdbx_keywords = string_key(keywords, "pdbx_keywords");

  mmcif_category& entity = reader.category_new("_entity", [&h](mmcif_reader&) { h.handle_entity(); });
  h.pdbx_description = string_key(entity, "pdbx_description");
  h.pdbx_fragment = string_key(entity, "pdbx_fragment");
  h.pdbx_ec = string_key(entity, "pdbx_ec");
  h.pdbx_mutation = string_key(entity, "pdbx_mutation");
  h.details = string_key(entity, "details");
  h.src_method = string_key(entity, "src_method");

  static constexpr const char* source_categories[3] = {"_entity_src_nat", "_entity_src_gen", "_pdbx_entity_src_syn"};
  // which is captured by value so that each handler keeps its own category index after the loop
  // moves on.
  for (int which = 0; which < 3; ++which) {
    mmcif_category& c =
        reader.category_new(source_categories[which], [&h, which](mmcif_reader&) { h.handle_source(which); });
    for (std::size_t i = 0; i < mmcif_source_keys.size(); ++i) {
      const char* key = mmcif_source_keys[i].keys[which];
      // Only keywords the category has are registered; the other slots stay null, which
      // add_seq_info skips.
      if (key) h.source[static_cast<std::size_t>(which)][i] = string_key(c, key);
    }
  }

  // A blank identifier names no residue: skipped with the PDB reader's warning.
  mmcif_category& blk = reader.category_new("_tarvesse_blk", [&h](mmcif_reader& r) {
    // An absent, "." or "?" resid is ignored; one of only blanks and tabs draws message 973 with
    // the current line number and file name; anything else joins blk.
    if (!has_value(*h.resid)) return;
    const std::string_view id = string_of(*h.resid);
    if (id.find_first_not_of(" \t") == std::string_view::npos)
      io_routines::wrtmsg(973, "rdmmcif",
                          {.I = {trv_file_linenum_get_(r.file())}, .S = {io_routines::get_filename(r.file())}});
    else
      blkhash_add_(h.blk, id);
  });
  h.resid = string_key(blk, "resid");
}

}  // namespace

// ---- The reading entries --------------------------------------------------------------

void mmcif_read_file_model_(trv_file* fh, model& mdl, const mmcif_row_callback& row, strset blk)
{
  // The reader is declared first, so handlers and rows, which its category handlers reference, are
  // destroyed before it and live through read_file.
  mmcif_reader reader(fh);
  model_handlers handlers{.mdl = mdl, .blk = blk};
  register_model_categories(reader, handlers);
  atom_site_rows rows;
  register_atom_site(reader, rows, row, atom_site_mode::model);
  reader.read_file();
}

// Only _atom_site is registered, so header categories are skipped with their values.
void mmcif_read_file_coord_(trv_file* fh, const mmcif_row_callback& row)
{
  mmcif_reader reader(fh);
  atom_site_rows rows;
  register_atom_site(reader, rows, row, atom_site_mode::model);
  reader.read_file();
}

// Sequence mode: rows carry names and residue numbers but no coordinates.
void mmcif_read_sequence_(trv_file* fh, const mmcif_row_callback& row)
{
  mmcif_reader reader(fh);
  atom_site_rows rows;
  register_atom_site(reader, rows, row, atom_site_mode::sequence);
  reader.read_file();
}

namespace read_model_module {

// Insertion code and alternate location keep only their first character, a blank when empty: "AB"
// gives 'A'.
atom_fields atom_fields_of(const mmcif_atom_row& row)
{
  atom_fields f;
  f.record = row.record;
  f.atom_name = row.atom_name;
  f.resname = row.resname;
  f.resnum = row.resnum;
  f.inscode = row.inscode.empty() ? ' ' : row.inscode[0];
  f.chain = row.chain;
  f.element = row.element;
  f.altloc = row.altloc.empty() ? ' ' : row.altloc[0];
  f.x = row.x;
  f.y = row.y;
  f.z = row.z;
  f.occ = row.occ;
  f.biso = row.biso;
  return f;
}

void handle_mmcif_atom_record(trv_file* fh, const mmcif_atom_row& row, coordinates& cd, sequence& seq,
                              const io_data& io, libraries& libs, pdb_read_state& state, bool& stop)
{
  // Reset for each row, so it is true only when this row leaves state.stop set.
  stop = false;
  atom_fields f = atom_fields_of(row);
  // A row pdblin rejects is skipped without touching the line number or the stop flag.
  if (!pdblin(f, state, io, libs)) return;
  // The file's current line number is recorded for this atom before its coordinates are read.
  state.line_number = trv_file_linenum_get_(fh);
  read_pdb_atom_coordinates(f, state, cd, seq, libs);
  stop = state.stop;
}

int rdmmcif(trv_file* fh, const io_data& io, coordinates& cd, sequence& seq, bool form_chains,
            const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2], libraries& libs, model* mdl)
{
  pdb_read_state state;
  start_pdb_read(fh, state, cd, seq, form_chains, res_range, chain_range, mdl);

  // Captures the locals by reference, which holds because the read ends before rdmmcif returns.
  const mmcif_row_callback row = [&](const mmcif_atom_row& r, bool& stop) {
    handle_mmcif_atom_record(fh, r, cd, seq, io, libs, state, stop);
  };
  // On any exception the atom total and model arrays are still brought in line with the atoms read
  // so far before it is rethrown.
  try {
    if (mdl) mmcif_read_file_model_(fh, *mdl, row, state.blk);
    else mmcif_read_file_coord_(fh, row);
  } catch (...) {
    // As in the PDB reader: the last residue stays untyped.
    cd.natmtot = cd.natm;
    size_model_arrays(mdl);
    throw;
  }
  // pdb_finish_up's code is returned after the same atom total and array sizing as on the failure
  // path.
  const int ierr = pdb_finish_up(state, cd, seq, libs, "rdmmcif", "MMCIF", res_range, chain_range);
  cd.natmtot = cd.natm;
  size_model_arrays(mdl);
  return ierr;
}

int rdpdb_or_mmcif(trv_file* fh, const io_data& io, coordinates& cd, sequence& seq, bool form_chains,
                   const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2], libraries& libs,
                   model* mdl)
{
  // A file file_is_mmcif_ accepts goes to the mmCIF reader; any other goes to the PDB reader.
  if (file_is_mmcif_(fh)) return rdmmcif(fh, io, cd, seq, form_chains, res_range, chain_range, libs, mdl);
  return rdpdb(fh, io, cd, seq, form_chains, res_range, chain_range, libs, mdl);
}

}  // namespace read_model_module
}  // namespace trv
