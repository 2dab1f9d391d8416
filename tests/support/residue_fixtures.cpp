// Test fixtures for residue types and residue identifiers.
#include "support/residue_fixtures.hpp"

#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <array>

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

void build_model(model& mdl, const std::vector<ResidueSpec>& residues)
{
  coordinates& cd = mdl.cd;
  sequence& seq = mdl.seq;
  int natm = 0;
  for (const auto& r : residues) natm += static_cast<int>(r.atoms.size());
  seq.nres = static_cast<int>(residues.size());
  seq.nseg = 1;
  cd.natm = cd.natmtot = natm;
  alloc_routines::amaxmodel(mdl);
  seq.segid(1) = "A";
  seq.iress1(1) = 1;
  seq.iress2(1) = seq.nres;
  int a = 0, r = 0;
  for (const auto& res : residues) {
    ++r;
    seq.irestyp(r) = res.type;
    cd.resnum(r) = r;
    cd.inscode(r) = " ";
    cd.iatmr1(r) = a + 1;
    for (const auto& atom : res.atoms) {
      ++a;
      cd.iresatm(a) = r;
      cd.atmnam(a) = atom.name;
      cd.x(a) = atom.x;
      cd.y(a) = atom.y;
      cd.z(a) = atom.z;
    }
  }
}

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
    for (int i = 1; i <= aln.naln; ++i) aln.ialn(i, k) = e.column[static_cast<std::size_t>(i - 1)];
  }
}

std::vector<int> residue_types(const model& mdl)
{
  std::vector<int> types;
  for (int r = 1; r <= mdl.seq.nres; ++r) types.push_back(mdl.seq.irestyp(r));
  return types;
}

void build_two_chain_model(model& mdl) { build_model(mdl, {{"A", 1, 100}, {"B", 1, 50}}); }

}  // namespace trv::test
