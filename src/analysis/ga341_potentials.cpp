// GA341 potentials and the reduced residue model (see ga341_potentials.hpp).
#include "analysis/ga341_potentials.hpp"

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace trv::ga341 {
namespace {

// A string the library allocated, released with g_free.
struct ga341_file_closer {
  // Deleter for unique_ptr, so the file is closed on every return path of read_table.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads `count` lines of `fields` skipped fields and a value each.
bool read_table(const std::string& path, const char* routine, int fields, std::size_t count,
                std::vector<double>& table)
{
  std::unique_ptr<std::FILE, ga341_file_closer> f(std::fopen(path.c_str(), "r"));
  if (!f) {
    trv_logerror(routine, TRV_IO_ERROR, "Cannot open file '%s' for reading", path.c_str());
    return false;
  }
  // Values go into a local vector, so table changes only when every line parses.
  std::vector<double> values(count);
  // The buffer holds 500 characters plus the terminator; longer lines are detected below.
  char line[501];
  const auto bad = [&](std::size_t n, const char* what) {
    trv_logerror(routine, TRV_FILE_FORMAT_ERROR, "File '%s', line %zu: %s", path.c_str(), n, what);
    return false;
  };
  for (std::size_t n = 0; n < count; ++n) {
    if (!std::fgets(line, sizeof line, f.get())) return bad(n + 1, "fewer lines than the table has values");
    // No newline and not at end of file means the line filled the buffer. The peeked character
    // decides the case: a newline or EOF means exactly 500 characters, anything else is an error.
    if (!std::strchr(line, '\n') && !std::feof(f.get())) {
      const int next = std::fgetc(f.get());  // a line of exactly 500 characters ends here
      if (next != '\n' && next != EOF) return bad(n + 1, "line longer than 500 characters");
    }
    const char* p = line;
    // Whitespace-separated words are skipped, so with fields = 4 the value is the fifth word.
    // Lines beyond count are never read.
    for (int k = 0; k < fields; ++k) {
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '\0' || *p == '\n' || *p == '\r') return bad(n + 1, "fewer fields than the format has");
      while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    }
    char* end = nullptr;
    // strtod skips the whitespace left after the last skipped field.
    const double v = std::strtod(p, &end);
    // The whole word is the value: "1.5abc" does not parse.
    if (end == p || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r'))
      return bad(n + 1, "the value does not parse");
    values[n] = v;
  }
  table = std::move(values);
  return true;
}

void no_standard_residues()
{
  trv_logerror("Read_PDB_File_1", TRV_TARVESSE_ERROR, "The model contains no standard amino acids - cannot assess");
}

}  // namespace

char find_aa_type(std::string_view name)
{
  // The index found in aa_3_letter is used in aa_1_letter, so the two lists must stay in the same
  // order.
  for (std::size_t i = 0; i < aa_3_letter.size(); ++i)
    if (aa_3_letter[i] == name) return aa_1_letter[i];
  // 'X' marks an unknown residue name; read_model_atoms drops such atoms.
  return 'X';
}

std::string_view aa_three_letter_code(char code)
{
  const std::size_t i = aa_1_letter.find(code);
  // "XXX" is returned for codes that are not in the list.
  return i == std::string_view::npos ? "XXX" : aa_3_letter[i];
}

int aa_type(std::string_view name)
{
  for (std::size_t i = 0; i < aa_3_letter.size(); ++i)
    if (aa_3_letter[i] == name) return static_cast<int>(i);
  // Names not in the list get 9999.
  return 9999;
}

int pair_atom_type(char code, std::string_view atom_name)
{
  const std::size_t k = pair_type_order.find(code);
  // 9998 is returned for a code not in pair_type_order or for any atom name other than CA or CB.
  if (k == std::string_view::npos || (atom_name != "CA" && atom_name != "CB")) return 9998;
  // Each code has two types: 2k for CA and 2k+1 for CB; for example, k = 3 with CB gives 7.
  return static_cast<int>(2 * k) + (atom_name == "CB" ? 1 : 0);
}

int aa_volume(char code)
{
  static constexpr std::string_view codes = "ACDEFGHIKLMNPQRSTVWY";
  static constexpr std::array<int, 20> volumes = {67, 86, 91, 109, 135, 48, 118, 124, 135, 124,
                                                  124, 96, 90, 114, 148, 73, 93, 105, 163, 141};
  const std::size_t i = codes.find(code);
  // Codes not in the list add no volume.
  return i == std::string_view::npos ? 0 : volumes[i];
}

bool read_pair_potential(const std::string& path, std::vector<double>& table)
{
  // Pair lines have four fields before the value; surface lines have two.
  return read_table(path, "Read_MFP_Pair", 4, pair_table_size, table);
}

bool read_surface_potential(const std::string& path, std::vector<double>& table)
{
  return read_table(path, "Read_MFP_Surf", 2, surface_table_size, table);
}

// ---- The reduced residue model ----------------------------------------------------

bool read_model_atoms(void* model, void* libraries, char chain, atom_list& atoms)
{
  const auto* m = static_cast<const trv::model*>(model);
  const auto& libs = *static_cast<const trv::libraries*>(libraries);
  // The list is cleared first, so assess can refill the same list for the surface term.
  atoms.clear();
  const int natm = m->cd.natm;
  std::map<int, std::string> chain_ids, residue_names;
  std::map<int, bool> hetero;
  for (int i = 0; i < natm; ++i) {
    const int r = m->cd.iresatm(i + 1);
    // Atoms whose residue index is outside the sequence are skipped.
    if (r < 1 || r > m->seq.nres) continue;
    const int type = m->seq.irestyp(r);
    auto het = hetero.find(type);
    // is_hetatm is evaluated once per residue type and cached; residues of hetero types are
    // skipped.
    if (het == hetero.end()) het = hetero.emplace(type, atom_residue_routines::is_hetatm(type, libs)).first;
    if (het->second) continue;
    const int c = atom_residue_routines::chain_for_residue(m->seq, r);
    auto id = chain_ids.find(c);
    if (id == chain_ids.end()) id = chain_ids.emplace(c, std::string(m->seq.segid(c).view())).first;
    const char first = id->second.empty() ? '\0' : id->second[0];
    // With '_', the first accepted atom fixes chain to its segment id's first character, and later
    // atoms must match it. An empty segment id compares as '\0'.
    if (chain != '_' && chain != first) continue;
    chain = first;
    auto rn = residue_names.find(type);
    if (rn == residue_names.end())
      rn = residue_names.emplace(type, std::string(atom_residue_routines::int2str_long(type, libs).view())).first;
    atom a;
    // Both fields hold the 1-based model atom index; renumber later overwrites number.
    a.number = a.model_atom = i + 1;
    a.name = std::string(m->cd.atmnam(i + 1).view());
    a.residue_name = rn->second;
    a.chain = id->second;
    a.residue = a.model_residue = r;
    a.x = m->cd.x(i + 1);
    a.y = m->cd.y(i + 1);
    a.z = m->cd.z(i + 1);
    a.occupancy = m->cd.occ(i + 1);
    a.b = m->cd.biso(i + 1);
    atoms.push_back(std::move(a));
  }
  if (atoms.empty()) {
    no_standard_residues();
    return false;
  }
  for (atom& a : atoms) {
    a.code = find_aa_type(a.residue_name);
    a.type = aa_type(a.residue_name);
  }
  // Atoms of non-standard residues are removed after the codes are set, so the list can become
  // empty a second time.
  std::erase_if(atoms, [](const atom& a) { return a.code == 'X'; });
  if (atoms.empty()) {
    no_standard_residues();
    return false;
  }
  // After renumbering, residue holds consecutive numbers and model_residue keeps the model's
  // index.
  renumber(atoms);
  return true;
}

void renumber(atom_list& atoms)
{
  // Each run of equal residue numbers becomes the next consecutive number; for example, 5,5,9,9,10
  // becomes 1,1,2,2,3. A number that recurs after a gap counts as a new residue.
  int residue = 0, previous = 0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    atoms[i].number = static_cast<int>(i + 1);
    if (i == 0 || atoms[i].residue != previous) ++residue;
    previous = atoms[i].residue;
    atoms[i].residue = residue;
  }
}

int count_residues(const atom_list& atoms)
{
  int n = 0;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (i == 0 || atoms[i].residue != atoms[i - 1].residue) ++n;
  return n;
}

// Rotates the CA->C vector by theta about the unit CA->N axis, using Rodrigues' formula, and
// places the result at CA. The virtual CB is therefore as far from CA as C is.
std::array<float, 3> virtual_cb_position(const std::array<float, 3>& n, const std::array<float, 3>& ca,
                                         const std::array<float, 3>& c)
{
  constexpr float theta = 2.0943952f;
  const auto cos_t = static_cast<float>(std::cos(static_cast<double>(theta)));
  const auto sin_t = static_cast<float>(std::sin(static_cast<double>(theta)));
  std::array<float, 3> u = {n[0] - ca[0], n[1] - ca[1], n[2] - ca[2]};
  const float length = std::sqrt((u[0] * u[0] + u[1] * u[1]) + u[2] * u[2]);
  for (float& e : u) e = e / length;
  const std::array<float, 3> v = {c[0] - ca[0], c[1] - ca[1], c[2] - ca[2]};
  const float dot = (u[0] * v[0] + u[1] * v[1]) + u[2] * v[2];
  const std::array<float, 3> cross = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  std::array<float, 3> cb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const float rotated = (cos_t * v[i] + (1.0f - cos_t) * dot * u[i]) + sin_t * cross[i];
    cb[i] = ca[i] + rotated;
  }
  return cb;
}

bool build_virtual_cb(atom_list& atoms)
{
  atom_list out;
  // Extra capacity is reserved for the inserted CB atoms.
  out.reserve(atoms.size() + atoms.size() / 4 + 1);
  std::size_t first = 0;
  while (first < atoms.size()) {
    std::size_t last = first;
    while (last < atoms.size() && atoms[last].residue == atoms[first].residue) ++last;
    const auto find = [&](std::string_view name) -> std::ptrdiff_t {
      for (std::size_t i = first; i < last; ++i)
        if (atoms[i].name == name) return static_cast<std::ptrdiff_t>(i);
      return -1;
    };
    std::ptrdiff_t o = -1;
    // Only glycine residues get a virtual CB; all other residues are copied unchanged.
    if (atoms[first].code == 'G') {
      o = find("O");
      if (o < 0) o = find("OXT");
      const std::ptrdiff_t c = find("C"), ca = find("CA"), n = find("N");
      // Any missing atom among O (or OXT), C, CA and N fails the whole build, and atoms is left
      // untouched because out is discarded.
      if (o < 0 || c < 0 || ca < 0 || n < 0) {
        trv_logerror("Insert_CB_GLY", TRV_TARVESSE_ERROR, "cannot create virtual CB for Glycine # %d",
                     atoms[first].model_residue);
        return false;
      }
      const auto at = [&](std::ptrdiff_t i) {
        const atom& a = atoms[static_cast<std::size_t>(i)];
        return std::array<float, 3>{a.x, a.y, a.z};
      };
      const auto p = virtual_cb_position(at(n), at(ca), at(c));
      // The CB copies the oxygen's remaining fields, such as chain, residue, occupancy and B, and
      // is inserted directly after that oxygen.
      atom cb = atoms[static_cast<std::size_t>(o)];
      cb.name = "CB";
      cb.residue_name = "GLY";
      cb.code = 'G';
      cb.type = 0;
      cb.x = p[0];
      cb.y = p[1];
      cb.z = p[2];
      for (std::size_t i = first; i < last; ++i) {
        out.push_back(atoms[i]);
        if (static_cast<std::ptrdiff_t>(i) == o) out.push_back(cb);
      }
    } else {
      out.insert(out.end(), atoms.begin() + static_cast<std::ptrdiff_t>(first),
                 atoms.begin() + static_cast<std::ptrdiff_t>(last));
    }
    first = last;
  }
  atoms = std::move(out);
  // Renumbering gives the inserted atoms their sequential numbers.
  renumber(atoms);
  return true;
}

namespace {

bool keep_named(atom_list& atoms, bool with_ca)
{
  // Keeps only CB atoms, plus CA atoms when with_ca is true.
  std::erase_if(atoms, [&](const atom& a) { return !(a.name == "CB" || (with_ca && a.name == "CA")); });
  if (atoms.empty()) {
    trv_logerror(with_ca ? "Keep_Only_Directly_Required_Atoms_Pair" : "Keep_Only_Directly_Required_Atoms_Surf",
                 TRV_TARVESSE_ERROR, "No %s atom in the assessed chain - cannot assess", with_ca ? "CA or CB" : "CB");
    return false;
  }
  renumber(atoms);
  return true;
}

}  // namespace

bool keep_pair_atoms(atom_list& atoms) { return keep_named(atoms, true); }
bool keep_surface_atoms(atom_list& atoms) { return keep_named(atoms, false); }

void set_pair_types(atom_list& atoms)
{
  for (atom& a : atoms) a.type = pair_atom_type(a.code, a.name);
}

void set_surface_types(atom_list& atoms)
{
  for (atom& a : atoms) a.type = aa_type(a.residue_name);
}

void thread_sequence(atom_list& atoms, const std::vector<char>& codes)
{
  std::size_t at = 0;
  for (std::size_t i = 0; i < atoms.size() && at < codes.size(); ++i) {
    // The code index advances at each residue boundary. Atoms past the last code keep their old
    // code, and surplus codes are unused.
    if (i > 0 && atoms[i].residue != atoms[i - 1].residue) ++at;
    if (at >= codes.size()) break;
    atoms[i].code = codes[at];
  }
  // Residue names are rewritten from the codes for every atom, so set_surface_types sees the
  // shuffled identity.
  for (atom& a : atoms) a.residue_name = std::string(aa_three_letter_code(a.code));
}

}  // namespace trv::ga341
