// Developer tool of tools/verify/psa_vs_freesasa: reads the ATOM and HETATM
// records of a PDB file, gives every atom the Bondi radius of its element
// (the all-atom radius set of trvlib/radii.lib), computes the surface areas
// with psa_routines and writes the atom and residue files.
//
//   psa_sol MODEL.pdb ROOT [STEP]     writes ROOT.sol and ROOT.psa
//
// Not part of the library or its tests.
#include "features/psa_routines.hpp"

#include "runtime/failure.hpp"
#include "runtime/fixed_text.hpp"

#include <tarvesse/log.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace pr = trv::psa_routines;

namespace {

// Bondi (J. Phys. Chem. 68:441, 1964).
float bondi(const std::string& element)
{
  static const std::map<std::string, float> radii = {{"H", 1.20f}, {"C", 1.70f}, {"N", 1.55f}, {"O", 1.52f},
                                                     {"S", 1.80f}, {"P", 1.80f}, {"SE", 1.90f}};
  const auto it = radii.find(element);
  return it == radii.end() ? 1.70f : it->second;
}

std::string trim(const std::string& s)
{
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: psa_sol MODEL.pdb ROOT [STEP]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<float> x, y, z, table;
  std::vector<std::int32_t> iattyp, iatmr1, irestyp, iresatm, resnum;
  std::vector<trv::FixedText<4>> atmnam, resnam;
  std::vector<trv::FixedText<1>> inscode;
  std::vector<char> chain;
  std::string last_residue;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ENDMDL", 0) == 0) break;
    if (line.size() < 54 || (line.rfind("ATOM  ", 0) != 0 && line.rfind("HETATM", 0) != 0)) continue;
    line.resize(80, ' ');
    const std::string residue = line.substr(17, 10);
    if (residue != last_residue) {
      last_residue = residue;
      iatmr1.push_back(static_cast<std::int32_t>(x.size()) + 1);
      irestyp.push_back(0);  // areas only: no residue percentages
      resnum.push_back(std::atoi(line.substr(22, 4).c_str()));
      inscode.emplace_back(line.substr(26, 1));
      resnam.emplace_back(trim(line.substr(17, 3)));
      chain.push_back(line[21]);
    }
    x.push_back(std::stof(line.substr(30, 8)));
    y.push_back(std::stof(line.substr(38, 8)));
    z.push_back(std::stof(line.substr(46, 8)));
    std::string element = trim(line.substr(76, 2));
    if (element.empty()) element = trim(line.substr(12, 2));
    table.push_back(bondi(element));
    iattyp.push_back(static_cast<std::int32_t>(table.size()));
    atmnam.emplace_back(trim(line.substr(12, 4)));
    iresatm.push_back(static_cast<std::int32_t>(iatmr1.size()));
  }
  const int natm = static_cast<int>(x.size()), nres = static_cast<int>(iatmr1.size());
  std::vector<float> radius(x.size()), area(x.size()), resacc(10 * iatmr1.size());
  float probe = 1.4f, step = argc > 3 ? std::stof(argv[3]) : 0.05f;
  const std::string root = argv[2];
  int ierr = 0;
  try {
    pr::psa(pr::surface, probe, step, {x, y, z, natm, nres, iatmr1, iattyp, irestyp, atmnam}, table, radius, area,
            resacc);
    const pr::residue_labels labels = {resnum, inscode, resnam, chain};
    pr::wrsol(root + ".sol", labels, nres, {atmnam, iresatm, x, y, z, radius, area, natm}, probe, step, pr::surface,
              1.0f);
    pr::wrpsa(root + ".psa", resacc, nres, labels, probe, step, pr::surface);
  } catch (const trv::Failure&) {
    ierr = 1;
  }
  if (ierr) std::fprintf(stderr, "psa_sol: failed\n");
  return ierr;
}
