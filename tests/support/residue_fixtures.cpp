// Test fixtures for residue types and residue identifiers.
#include "support/residue_fixtures.hpp"

#include "objects/memory_pseudo_atoms.hpp"
#include "objects/memory_restraints.hpp"
#include "objects/memory_rigid_body.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace trv::test {

Libraries::Libraries()
{
  // Each holder marks the program as started before allocating its record, and its destructor
  // frees that same record.
  special_common::tarvesse_initialized = true;
  memory_libraries::new_libraries(libs_);
}

Libraries::~Libraries() { memory_libraries::free_libraries(libs_); }

Model::Model()
{
  special_common::tarvesse_initialized = true;
  // The schedule of a model needs the physical restraint groups, which
  // start-up reads; one group is enough here.
  if (restr_common::maxphycns < 1) restr_common::maxphycns = 1;
  memory_model::new_model(model_);
}

Model::~Model() { memory_model::free_model(model_); }

Alignment::Alignment()
{
  special_common::tarvesse_initialized = true;
  memory_alignment::new_alignment(aln_);
}

Alignment::~Alignment() { memory_alignment::free_alignment(aln_); }

// Counts residues and '/' separators first so that amaxsequence sizes the arrays once; for example
// "AC/D" gives nres 3, nseg 2, segment A with residues 1 to 2 and segment B with residue 3.
void set_sequence(sequence& seq, const std::string& codes, const libraries& libs)
{
  int nres = 0, nseg = 1;
  for (char c : codes) (c == '/' ? nseg : nres) += 1;
  seq.nres = nres;
  seq.nseg = nseg;
  alloc_routines::amaxsequence(seq);
  int r = 0, s = 1;
  seq.iress1(1) = 1;
  for (char c : codes) {
    if (c == '/') {
      seq.iress2(s) = r;
      seq.segid(s) = std::string(1, static_cast<char>('A' + s - 1));
      // The next segment starts at the residue after the last one stored.
      seq.iress1(++s) = r + 1;
    } else {
      seq.irestyp(++r) = atom_residue_routines::ichr2int(c, libs);
    }
  }
  seq.iress2(s) = r;
  seq.segid(s) = std::string(1, static_cast<char>('A' + s - 1));
}

void set_alignment_entry(alignment& aln, int entry, const std::string& code, const std::string& codes,
                         const libraries& libs)
{
  // An entry past nseq grows the alignment and reallocates it; an existing entry is overwritten in
  // place.
  if (entry > aln.nseq) {
    aln.nseq = entry;
    alloc_routines::amaxalignment(aln);
  }
  set_sequence(aln.seq(entry), codes, libs);
  cstring_assign_from_fixed_(aln.alnseq(entry).code, code);
  cstring_assign_from_fixed_(aln.alnseq(entry).atom_file, code + ".pdb");
}

// Appends pseudo atom k, whose defining atoms are stored contiguously at the end of indpsd; for a
// first pseudo atom on {3, 4, 5}, ipsd(1) is 1, npsdef(1) is 3 and indpsd(1..3) holds 3, 4, 5.
int add_pseudo_atom(model& mdl, const std::vector<int>& defining)
{
  pseudo_atoms& psd = mdl.psd;
  const int k = ++psd.npsd;
  const int first = psd.nindpsd + 1;
  psd.nindpsd += static_cast<int>(defining.size());
  alloc_routines::amaxpseudo_atoms(psd);
  psd.ipsd(k) = first;
  psd.npsdef(k) = static_cast<int>(defining.size());
  psd.ipstyp(k) = 1;
  for (std::size_t j = 0; j < defining.size(); ++j) psd.indpsd(first + static_cast<int>(j)) = defining[j];
  // Pseudo atoms are counted after the real atoms, so pseudo atom k takes model atom index natm +
  // k and the residue of its first defining atom.
  mdl.cd.natmtot = mdl.cd.natm + psd.npsd;
  alloc_routines::amaxmodel(mdl);
  mdl.cd.iresatm(mdl.cd.natm + k) = mdl.cd.iresatm(defining.front());
  return k;
}

// Builds the body on the heap and links it at the tail of the model's list by walking the next
// pointers; prev is the old tail, or nullptr for the first body.
rigid_body& add_rigid_body(model& mdl, const std::vector<int>& atoms)
{
  auto* body = new rigid_body();
  const int n = static_cast<int>(atoms.size());
  body->natm = body->maxatm = n;
  // The arrays get at least one column, so a body with no atoms still has allocated storage.
  body->indatm.resize(1, std::max(n, 1), false, "add_rigid_body", "indatm");
  body->bodypos.resize({{{1, 3}, {1, std::max(n, 1)}}}, false, "add_rigid_body", "bodypos");
  for (int k = 1; k <= n; ++k) body->indatm(k) = atoms[static_cast<std::size_t>(k - 1)];
  rigid_body** tail = &mdl.rigid_bodies;
  rigid_body* prev = nullptr;
  while (*tail) {
    prev = *tail;
    tail = &(*tail)->next;
  }
  body->prev = prev;
  *tail = body;
  return *body;
}

// Appends restraint i, whose block, atoms and parameters go at the ends of the flat arrays, and
// ispec, iatm and ipcsr record where each slice starts; two-atom restraints get iatm 1 and then 3.
int add_restraint(restraints& rsr, const std::vector<int>& block, const std::vector<int>& atoms,
                  const std::vector<float>& params)
{
  const int i = ++rsr.ncsr;
  const int s = rsr.nitcsr + 1, a = rsr.nindatm + 1, p = rsr.npcsr + 1;
  rsr.nitcsr += static_cast<int>(block.size());
  rsr.nindatm += static_cast<int>(atoms.size());
  rsr.npcsr += static_cast<int>(params.size());
  alloc_routines::amaxrestraints(rsr);
  rsr.ispec(i) = s;
  rsr.iatm(i) = a;
  rsr.ipcsr(i) = p;
  for (std::size_t k = 0; k < block.size(); ++k) rsr.itcsr(s + static_cast<int>(k)) = block[k];
  for (std::size_t k = 0; k < atoms.size(); ++k) rsr.indatm(a + static_cast<int>(k)) = atoms[k];
  for (std::size_t k = 0; k < params.size(); ++k) rsr.pcsr(p + static_cast<int>(k)) = params[k];
  return i;
}

namespace {
// The file is closed whether or not the read fails, and the failure flag from flag_of is returned.
int read_restyp_file(libraries& libs, const std::string& path)
{
  trv_file* fh = openf_(path, "r");
  const int ierr = flag_of([&] { read_restyp_lib_module::read_restyp_lib(fh, libs); });
  closef_(fh);
  return ierr;
}
}  // namespace

int read_restyp_text(libraries& libs, const std::string& text)
{
  // The text is written into a TempDir that is local to this call.
  TempDir dir;
  return read_restyp_file(libs, dir.write("restyp.lib", text).string());
}

int read_shipped_restyp(libraries& libs) { return read_restyp_file(libs, (trvlib_dir() / "restyp.lib").string()); }

void build_model(model& mdl, const std::vector<ChainSpec>& chains)
{
  // Atom names cycle through these four, so a residue with five atoms gets CA, CB, CG, CD and CA,
  // all at the origin.
  static constexpr std::array<const char*, 4> names = {"CA", "CB", "CG", "CD"};
  std::vector<ChainAtoms> atoms;
  for (const auto& c : chains) {
    ChainAtoms chain{c.segid, {}, c.first_number};
    for (int k = 0; k < c.count; ++k) {
      ResidueSpec r{c.type, {}};
      for (int j = 0; j < c.atoms_per_residue; ++j)
        r.atoms.push_back({names[static_cast<std::size_t>(j) % names.size()], {0.0f, 0.0f, 0.0f}});
      chain.residues.push_back(std::move(r));
    }
    atoms.push_back(std::move(chain));
  }
  build_atom_model(mdl, atoms);
}

void build_two_chain_model(model& mdl) { build_model(mdl, {{"A", 1, 100}, {"B", 1, 50}}); }

namespace {
// Atom a of residue r: name, element and position.
void store_atom(coordinates& cd, int a, int r, const AtomSpec& atom)
{
  cd.iresatm(a) = r;
  cd.atmnam(a) = atom.name;
  cd.element(a) = atom.element;
  cd.x(a) = atom.xyz[0];
  cd.y(a) = atom.xyz[1];
  cd.z(a) = atom.xyz[2];
}
}  // namespace

// A first pass counts residues and atoms so that amaxmodel allocates once; a second pass fills
// chains in order, numbering residues consecutively from each chain's first_number with a blank
// insertion code.
void build_atom_model(model& mdl, const std::vector<ChainAtoms>& chains)
{
  coordinates& cd = mdl.cd;
  sequence& seq = mdl.seq;
  int nres = 0, natm = 0;
  for (const auto& c : chains)
    for (const auto& r : c.residues) {
      ++nres;
      natm += static_cast<int>(r.atoms.size());
    }
  seq.nres = nres;
  seq.nseg = static_cast<int>(chains.size());
  // natmtot equals natm because no pseudo atoms exist yet.
  cd.natm = cd.natmtot = natm;
  alloc_routines::amaxmodel(mdl);
  int r = 0, a = 0, s = 0;
  for (const auto& c : chains) {
    seq.segid(++s) = c.segid;
    seq.iress1(s) = r + 1;
    int number = c.first_number;
    for (const auto& res : c.residues) {
      ++r;
      seq.irestyp(r) = res.type;
      cd.resnum(r) = number++;
      cd.inscode(r) = " ";
      cd.iatmr1(r) = a + 1;
      for (const auto& atom : res.atoms) store_atom(cd, ++a, r, atom);
    }
    seq.iress2(s) = r;
  }
}

// Places atom d bonded to c with length bond, angle b-c-d and torsion a-b-c-d given in degrees,
// using the orthonormal frame bc, m and n; a, b and c must not be collinear, or the normal has
// zero length.
Point place_atom(const Point& a, const Point& b, const Point& c, float bond, float angle, float torsion)
{
  const auto sub = [](const Point& p, const Point& q) { return Point{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
  const auto cross = [](const Point& p, const Point& q) {
    return Point{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
  };
  const auto unit = [](Point p) {
    const double n = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
    for (float& v : p) v = static_cast<float>(v / n);
    return p;
  };
  const double th = angle * M_PI / 180.0, ph = torsion * M_PI / 180.0;
  const Point bc = unit(sub(c, b));
  const Point n = unit(cross(sub(b, a), bc));
  const Point m = cross(n, bc);
  const double d0 = -bond * std::cos(th), d1 = bond * std::sin(th) * std::cos(ph), d2 = bond * std::sin(th) * std::sin(ph);
  Point d;
  for (int i = 0; i < 3; ++i) d[i] = static_cast<float>(c[i] + d0 * bc[i] + d1 * m[i] + d2 * n[i]);
  return d;
}

std::vector<ResidueSpec> build_backbone(const std::vector<int>& types, float phi, float psi, float omega,
                                        const Point& origin)
{
  std::vector<ResidueSpec> residues;
  // The first residue has N at the origin and CA 1.458 along x, and a dummy point one unit along y
  // fixes the frame for its C.
  Point n = origin, ca = {origin[0] + 1.458f, origin[1], origin[2]};
  Point c = place_atom({origin[0], origin[1] + 1.0f, origin[2]}, n, ca, 1.525f, 111.2f, -60.0f);
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Each later residue is chained from the previous N, CA and C at indices 0 to 2, so the atom
    // order below must stay N, CA, C; psi places N, omega places CA and phi places C.
    if (i > 0) {
      const Point prev_n = residues.back().atoms[0].xyz, prev_ca = residues.back().atoms[1].xyz;
      const Point prev_c = residues.back().atoms[2].xyz;
      n = place_atom(prev_n, prev_ca, prev_c, 1.329f, 116.2f, psi);
      ca = place_atom(prev_ca, prev_c, n, 1.458f, 121.7f, omega);
      c = place_atom(prev_c, n, ca, 1.525f, 111.2f, phi);
    }
    ResidueSpec r{types[i], {{"N", n, "N"}, {"CA", ca, "C"}, {"C", c, "C"}}};
    // CB is added for every type except 6, with angle N-CA-CB 110.5 and torsion C-N-CA-CB -122.6.
    if (types[i] != 6) r.atoms.push_back({"CB", place_atom(c, n, ca, 1.53f, 110.5f, -122.6f), "C"});
    residues.push_back(std::move(r));
  }
  return residues;
}

void build_model(model& mdl, const std::vector<ResidueSpec>& residues) { build_atom_model(mdl, {{"A", residues}}); }

// naln comes from the first entry's column length, and every entry's column is read to that
// length; column {1, 0, 2} gives ialn 1, 0, 2 and invaln(1) = 1, invaln(2) = 3.
void build_alignment(alignment& aln, const std::vector<EntrySpec>& entries)
{
  aln.nseq = static_cast<int>(entries.size());
  aln.naln = entries.empty() ? 0 : static_cast<int>(entries.front().column.size());
  alloc_routines::amaxalignment(aln);
  for (int k = 1; k <= aln.nseq; ++k) {
    const EntrySpec& e = entries[static_cast<std::size_t>(k - 1)];
    sequence& seq = aln.seq(k);
    seq.nres = static_cast<int>(e.types.size());
    alloc_routines::amaxsequence(seq);
    for (int i = 1; i <= seq.nres; ++i) seq.irestyp(i) = e.types[static_cast<std::size_t>(i - 1)];
    cstring_assign_from_fixed_(aln.alnseq(k).code, e.code);
    for (int i = 1; i <= aln.naln; ++i) {
      const int r = e.column[static_cast<std::size_t>(i - 1)];
      aln.ialn(i, k) = r;
      // Column values outside 1..maxaln, such as 0, leave invaln untouched.
      if (r >= 1 && r <= aln.maxaln) aln.invaln(r, k) = i;
    }
  }
}

// Replaces the entry's residues and atoms and sets struc_read, so the entry counts as having a
// read structure.
void set_template_structure(alignment& aln, int entry, const std::vector<ResidueSpec>& residues)
{
  structure& struc = aln.struc(entry);
  coordinates& cd = struc.cd;
  sequence& seq = aln.seq(entry);
  seq.nres = static_cast<int>(residues.size());
  cd.natm = 0;
  for (const auto& r : residues) cd.natm += static_cast<int>(r.atoms.size());
  cd.natmtot = cd.natm;
  alloc_routines::amaxstructure(struc, seq);
  int a = 0;
  for (int r = 1; r <= seq.nres; ++r) {
    const ResidueSpec& res = residues[static_cast<std::size_t>(r - 1)];
    seq.irestyp(r) = res.type;
    cd.iatmr1(r) = a + 1;
    for (const auto& atom : res.atoms) store_atom(cd, ++a, r, atom);
  }
  struc.struc_read = true;
}

std::vector<int> residue_types(const model& mdl)
{
  std::vector<int> types;
  for (int r = 1; r <= mdl.seq.nres; ++r) types.push_back(mdl.seq.irestyp(r));
  return types;
}


// A missing element defaults to the first non-blank character of the name, so " CA " gives "C";
// the serial number is always 1, and the fixed widths follow the PDB columns, with snprintf
// cutting the line to the buffer.
std::string pdb_atom_line(const PdbAtom& a)
{
  std::string element = a.element;
  if (element.empty()) {
    const auto first = a.name.find_first_not_of(' ');
    element = first == std::string::npos ? "" : a.name.substr(first, 1);
  }
  char line[96];
  std::snprintf(line, sizeof line, "%-6.6s%5d %-4.4s%c%3.3s%2.2s%4.4s%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2.2s",
                a.record.c_str(), 1, a.name.c_str(), a.altloc, a.resname.c_str(), a.chain.c_str(), a.resnum.c_str(),
                a.inscode, static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z),
                static_cast<double>(a.occ), static_cast<double>(a.biso), element.c_str());
  return line;
}

}  // namespace trv::test
