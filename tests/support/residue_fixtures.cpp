// Test fixtures for residue types and residue identifiers.
#include "support/residue_fixtures.hpp"

#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <array>
#include <cmath>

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
      for (const auto& atom : res.atoms) {
        ++a;
        cd.iresatm(a) = r;
        cd.atmnam(a) = atom.name;
        cd.element(a) = atom.element;
        cd.x(a) = atom.xyz[0];
        cd.y(a) = atom.xyz[1];
        cd.z(a) = atom.xyz[2];
      }
    }
    seq.iress2(s) = r;
  }
}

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
  Point n = origin, ca = {origin[0] + 1.458f, origin[1], origin[2]};
  Point c = place_atom({origin[0], origin[1] + 1.0f, origin[2]}, n, ca, 1.525f, 111.2f, -60.0f);
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) {
      const Point prev_n = residues.back().atoms[0].xyz, prev_ca = residues.back().atoms[1].xyz;
      const Point prev_c = residues.back().atoms[2].xyz;
      n = place_atom(prev_n, prev_ca, prev_c, 1.329f, 116.2f, psi);
      ca = place_atom(prev_ca, prev_c, n, 1.458f, 121.7f, omega);
      c = place_atom(prev_c, n, ca, 1.525f, 111.2f, phi);
    }
    ResidueSpec r{types[i], {{"N", n, "N"}, {"CA", ca, "C"}, {"C", c, "C"}}};
    if (types[i] != 6) r.atoms.push_back({"CB", place_atom(c, n, ca, 1.53f, 110.5f, -122.6f), "C"});
    residues.push_back(std::move(r));
  }
  return residues;
}

void build_model(model& mdl, const std::vector<ResidueSpec>& residues) { build_atom_model(mdl, {{"A", residues}}); }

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


}  // namespace trv::test
