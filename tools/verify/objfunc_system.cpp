// Developer tool of tools/verify/objfunc_vs_openmm.py and bench_objfunc.py:
// reads a molecular system with its topology and restraints, evaluates the
// objective function (all atoms selected, the soft sphere over the dynamic
// pair list when asked) and writes F and its gradient, or the time per
// evaluation.
//
//   objfunc_system SYSTEM                  F and the gradient
//   objfunc_system SYSTEM time REPEATS     F and the median time of one
//                                          evaluation with gradient
//
// SYSTEM is text:
//   natm ntypes sphere_stdv shell          (sphere_stdv 0: no soft sphere)
//   ntypes radii
//   natm lines "x y z residue type"        (residues 1, 2, ... in atom order)
//   nbond, then lines "i j"; nangle, lines "i j k"; ndihe, lines "i j k l"
//                                          (the topology: exclusions 1-2, 1-3, 1-4)
//   nrsr, then lines "form modality type group natm npar atoms... params..."
//                                          (one-feature restraints)
// Output: "F value" (and "seconds S pairs N" when timing, S in CPU time of
// the process), then, without timing, one line "dF/dx dF/dy dF/dz" per
// atom.
//
// Not part of the library or its tests.
#include "energy/objective_function_routines.hpp"

#include "modelio/selection_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "objects/selections.hpp"
#include "objects/special_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/message_library.hpp"
#include "runtime/top_common.hpp"

#include <tarvesse/log.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace of = trv::objective_function_routines;

namespace {

[[noreturn]] void bad(const char* what)
{
  std::fprintf(stderr, "objfunc_system: bad %s\n", what);
  std::exit(2);
}

template <class T>
T next(std::istream& in, const char* what)
{
  T v{};
  if (!(in >> v)) bad(what);
  return v;
}

// CPU time of the process: robust on a shared machine.
double cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The message library of this source tree, log records dropped.
void start()
{
  namespace tc = trv::top_common;
  trv_set_log_handler_();
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  const auto messages = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "trvlib" /
                        "messages.lib";
  int ierr = 0;
  trv::rdmsg_(messages.string(), tc::max_messages, tc::max_message_chars, tc::msg_level, tc::msg_err_type,
              tc::msg_i1, tc::msgs, tc::msg_len, ierr);
  if (ierr != 0) bad("message library");
  trv::special_common::tarvesse_initialized = true;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: objfunc_system SYSTEM [time REPEATS]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  const int natm = next<int>(in, "header"), ntypes = next<int>(in, "header");
  const float stdv = next<float>(in, "header"), shell = next<float>(in, "header");
  if (natm < 1 || ntypes < 1) bad("header");

  start();
  trv::special_common::iatund = ntypes + 1;
  trv::restr_common::nphycns = trv::restr_common::maxphycns = 39;
  trv::libraries* libs = nullptr;
  trv::memory_libraries::new_libraries(libs);
  libs->natmtyp = ntypes;
  trv::memory_array::alloc2real(libs->vdwcnt, 1, ntypes, 1, 11, false, "objfunc_system", "vdwcnt");
  for (int t = 1; t <= ntypes; ++t) libs->vdwcnt(t, 1) = next<float>(in, "radius");

  trv::model* mdl = nullptr;
  trv::memory_model::new_model(mdl);
  trv::model& m = *mdl;
  m.cd.natm = m.cd.natmtot = natm;
  trv::alloc_routines::amaxmodel(m);
  std::vector<int> first_atom;
  for (int a = 1; a <= natm; ++a) {
    m.cd.x(a) = next<float>(in, "atom"), m.cd.y(a) = next<float>(in, "atom"), m.cd.z(a) = next<float>(in, "atom");
    const int r = next<int>(in, "atom");
    m.iatttyp(a) = next<int>(in, "atom");
    if (r != static_cast<int>(first_atom.size()) && r != static_cast<int>(first_atom.size()) + 1) bad("residue");
    if (r == static_cast<int>(first_atom.size()) + 1) first_atom.push_back(a);
    m.cd.iresatm(a) = r;
  }
  m.seq.nres = static_cast<int>(first_atom.size());
  trv::alloc_routines::amaxmodel(m);
  for (int r = 1; r <= m.seq.nres; ++r) m.cd.iatmr1(r) = first_atom[static_cast<std::size_t>(r - 1)];

  trv::model_topology& t = m.topo;
  const auto read_topology = [&](std::int32_t& count, trv::Array<std::int32_t, 2>& table, int width, const char* what) {
    count = next<int>(in, what);
    trv::alloc_routines::amaxmodel(m);
    for (int k = 1; k <= count; ++k)
      for (int w = 1; w <= width; ++w) table(w, k) = next<int>(in, what);
  };
  read_topology(t.nbond, t.iatb, 2, "bond");
  read_topology(t.nangle, t.iata, 3, "angle");
  read_topology(t.ndihe, t.iatd, 4, "dihedral");

  // The restraints, gathered first and then stored in pools of their size.
  trv::restraints& rsr = m.rsr;
  const int nrsr = next<int>(in, "restraint count");
  std::vector<int> blocks, atoms;
  std::vector<float> params;
  for (int i = 0; i < nrsr; ++i) {
    int block[7];
    for (int& w : block) w = next<int>(in, "restraint");
    blocks.insert(blocks.end(), block, block + 7);
    for (int k = 0; k < block[4]; ++k) atoms.push_back(next<int>(in, "restraint atom"));
    for (int k = 0; k < block[5]; ++k) params.push_back(next<float>(in, "restraint parameter"));
  }
  rsr.ncsr = rsr.npick = rsr.maxcsr = nrsr;
  rsr.nitcsr = static_cast<int>(blocks.size());
  rsr.nindatm = static_cast<int>(atoms.size());
  rsr.npcsr = static_cast<int>(params.size());
  trv::alloc_routines::amaxrestraints(rsr);
  std::copy(blocks.begin(), blocks.end(), &rsr.itcsr(1));
  if (!atoms.empty()) std::copy(atoms.begin(), atoms.end(), &rsr.indatm(1));
  if (!params.empty()) std::copy(params.begin(), params.end(), &rsr.pcsr(1));
  for (int i = 1, a = 1, p = 1; i <= nrsr; ++i) {
    rsr.ispec(i) = 7 * (i - 1) + 1, rsr.iatm(i) = a, rsr.ipcsr(i) = p, rsr.indcsr(i) = i;
    a += rsr.itcsr(7 * (i - 1) + 5), p += rsr.itcsr(7 * (i - 1) + 6);
  }
  rsr.span_range[0] = 0;
  rsr.span_range[1] = 1000000;

  trv::energy_data ed;
  ed.dynamic_sphere = stdv > 0.0f;
  ed.sphere_stdv = stdv;
  ed.radii_factor = 1.0f;
  ed.contact_shell = shell;
  ed.update_dynamic = 0.39f;
  ed.nonbonded_sel_atoms = 1;
  ed.nlogn_use = 15;
  ed.max_grid_cells = 100000000;
  ed.excl_pairs[0] = ed.excl_pairs[1] = ed.excl_pairs[2] = true;
  ed.lennard_jones_switch[0] = ed.coulomb_switch[0] = 6.0f;
  ed.lennard_jones_switch[1] = ed.coulomb_switch[1] = 8.0f;
  std::vector<float> scales(39, 1.0f), groups(39, 0.0f);
  std::vector<int> all(static_cast<std::size_t>(natm));
  std::iota(all.begin(), all.end(), 1);
  trv::energy_selection sel;
  float f = 0.0f;
  try {
    trv::selection_routines::new_energy_selection(m, all, sel);
    const int routine = of::preppdf(m, sel, ed, *libs, scales);
    of::objfunc(true, false, groups, sel, ed, routine, m, scales, *libs, f);
    std::printf("F %.9g\n", static_cast<double>(f));
    if (argc == 4) {
      const int repeats = std::max(std::atoi(argv[3]), 1);
      std::vector<double> seconds;
      for (int r = 0; r < repeats; ++r) {
        const double t0 = cpu_seconds();
        of::objfunc(true, false, groups, sel, ed, routine, m, scales, *libs, f);
        seconds.push_back(cpu_seconds() - t0);
      }
      std::sort(seconds.begin(), seconds.end());
      std::printf("seconds %.6e pairs %d\n", seconds[seconds.size() / 2], m.rsr.npairs);
    } else {
      for (int a = 1; a <= natm; ++a)
        std::printf("%.9g %.9g %.9g\n", static_cast<double>(m.dvx(a)), static_cast<double>(m.dvy(a)),
                    static_cast<double>(m.dvz(a)));
    }
  } catch (const trv::Failure&) {
    std::fprintf(stderr, "objfunc_system: the evaluation failed\n");
    return 1;
  }
  trv::selection_routines::free_energy_selection(sel);
  trv::memory_model::free_model(mdl);
  return 0;
}
