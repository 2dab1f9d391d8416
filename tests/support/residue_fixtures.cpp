// Test fixtures for residue types and residue identifiers.
#include "support/residue_fixtures.hpp"

#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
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
