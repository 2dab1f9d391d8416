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
#include <cstdio>

namespace trv::test {

Libraries::Libraries()
{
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
  if (entry > aln.nseq) {
    aln.nseq = entry;
    alloc_routines::amaxalignment(aln);
  }
  set_sequence(aln.seq(entry), codes, libs);
  cstring_assign_from_fixed_(aln.alnseq(entry).code, code);
  cstring_assign_from_fixed_(aln.alnseq(entry).atom_file, code + ".pdb");
}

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
  mdl.cd.natmtot = mdl.cd.natm + psd.npsd;
  alloc_routines::amaxmodel(mdl);
  mdl.cd.iresatm(mdl.cd.natm + k) = mdl.cd.iresatm(defining.front());
  return k;
}

rigid_body& add_rigid_body(model& mdl, const std::vector<int>& atoms)
{
  auto* body = new rigid_body();
  const int n = static_cast<int>(atoms.size());
  body->natm = body->maxatm = n;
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
  TempDir dir;
  return read_restyp_file(libs, dir.write("restyp.lib", text).string());
}

int read_shipped_restyp(libraries& libs) { return read_restyp_file(libs, (trvlib_dir() / "restyp.lib").string()); }

void build_model(model& mdl, const std::vector<ChainSpec>& chains)
{
  static constexpr std::array<const char*, 4> names = {"CA", "CB", "CG", "CD"};
  coordinates& cd = mdl.cd;
  sequence& seq = mdl.seq;
  int nres = 0, natm = 0;
  for (const auto& c : chains) {
    nres += c.count;
    natm += c.count * c.atoms_per_residue;
  }
  seq.nres = nres;
  seq.nseg = static_cast<int>(chains.size());
  cd.natm = cd.natmtot = natm;
  alloc_routines::amaxmodel(mdl);

  int r = 0, a = 0, s = 0;
  for (const auto& c : chains) {
    ++s;
    seq.segid(s) = c.segid;
    seq.iress1(s) = r + 1;
    for (int k = 0; k < c.count; ++k) {
      ++r;
      seq.irestyp(r) = c.type;
      cd.resnum(r) = c.first_number + k;
      cd.inscode(r) = " ";
      cd.iatmr1(r) = a + 1;
      for (int j = 0; j < c.atoms_per_residue; ++j) {
        ++a;
        cd.iresatm(a) = r;
        cd.atmnam(a) = names[static_cast<std::size_t>(j) % names.size()];
      }
    }
    seq.iress2(s) = r;
  }
}

void build_two_chain_model(model& mdl) { build_model(mdl, {{"A", 1, 100}, {"B", 1, 50}}); }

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
