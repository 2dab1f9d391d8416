// Creation, sizing, release and measurement of `model` records, and the
// growth of a model to its counts.
#include "objects/memory_model.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/model_data.hpp"
#include "objects/restr_common.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <algorithm>

namespace trv::memory_model {
namespace {

// Sets a one-step schedule: istep and nstep 1, step 1 with method 1 and residue span 0 to 1000000,
// and every restraint group scaled by 1 at step 1.
void init_schedule(model& m)
{
  m.istep = 1;
  m.nstep = 1;
  // Steps 2 to 50 hold 0 until a schedule is read or built.
  std::fill(std::begin(m.method), std::end(m.method), 0);
  for (auto& range : m.rsrrng) range[0] = range[1] = 0;
  m.method[0] = 1;
  // Step 1's span is written after the loop above clears all 50 ranges; swapping the order would
  // leave step 1 at 0 to 0.
  m.rsrrng[0][0] = 0;
  m.rsrrng[0][1] = 1000000;
  // The scale-factor table is laid out as (group, step) and gets one row per restraint group known
  // at creation. keep is false, so nothing from an earlier schedule is carried over.
  m.scaln.resize({{{1, restr_common::maxphycns}, {1, max_schedule_steps}}}, false, "init_model", "scaln");
  // Every factor is cleared first, then column 1 is set to 1 for each group, so steps 2 to 50
  // scale every group by 0 until a schedule is read or built.
  std::fill(m.scaln.elements().begin(), m.scaln.elements().end(), 0.0f);
  for (std::int32_t group = 1; group <= restr_common::maxphycns; ++group) m.scaln(group, 1) = 1.0f;
}

// Adds the schedule, the pseudo atoms and a fixed 28 in every case. The parts sized by alloc_model
// count only once the model has been sized. Symmetry and topology are always added.
std::int64_t model_bytes(const model& m)
{
  using memory_array::mem;
  std::int64_t bytes = mem(m.scaln, "", 0) + sizeof(m.method) + sizeof(m.rsrrng) +
                       memory_pseudo_atoms::mem1pseudo_atoms(m.psd, "", 0) + 28;
  // alloc_model sizes charge together with the other per-atom arrays, so this one check stands for
  // the whole block. A model that was never sized adds none of these parts.
  if (m.charge.allocated()) {
    bytes += memory_coordinates::mem1coordinates(m.cd, "", 0) + mem(m.charge, "", 0) + mem(m.vx, "", 0) +
             mem(m.vy, "", 0) + mem(m.vz, "", 0) + mem(m.dvx, "", 0) + mem(m.dvy, "", 0) + mem(m.dvz, "", 0) +
             mem(m.iatta, "", 0) + mem(m.iatttyp, "", 0) + mem(m.idihres, "", 0) +
             memory_sequence::mem1sequence(m.seq, "", 0) + mem(m.natngh, "", 0) +
             memory_restraints::mem1restraints(m.rsr, "", 0) + memory_hash_contacts::mem1hash_contacts(m.hashc, "", 0) +
             mem(m.iss, "", 0) + memory_rigid_body::mem1rigid_body(m.rigid_bodies, "", 0);
  }
  // alloc_model never sizes intcoor, so it counts only once patching has built it.
  if (m.intcoor.array.allocated()) bytes += memory_vector::mem1intcoor(m.intcoor, "", 0);
  bytes += memory_symmetry::mem1symmetry(m.sym, "", 0) + memory_model_topology::mem1model_topology(m.topo, "", 0);
  return bytes;
}

// The model's own per-atom and per-residue arrays (not those of its parts).
void release_model_arrays(model& m)
{
  // The seven float arrays share one type, so a single pointer loop releases them; the integer
  // arrays differ in type or rank and are released one by one.
  for (auto* a : {&m.charge, &m.vx, &m.vy, &m.vz, &m.dvx, &m.dvy, &m.dvz}) a->release();
  m.iatta.release();
  m.iatttyp.release();
  m.idihres.release();
  m.natngh.release();
  m.iss.release();
}

}  // namespace

void new_model(model*& out)
{
  alloc_routines::require_initialized();
  // A start-up that failed before the feature library leaves no restraint
  // groups to size the schedule's scale factors by: refused, not ended.
  if (restr_common::maxphycns < 1) io_routines::wrtmsg_fail(939, "new_model");
  // new_record creates the record, runs init_model on it and links it at the head of first_model.
  out = alloc_routines::new_record(dynmem_common::first_model, init_model);
}

void init_model(model& m)
{
  memory_coordinates::init_coordinates(m.cd);
  // The model's own arrays are released before anything is sized, so the keep-contents sizing in
  // alloc_model starts from nothing.
  release_model_arrays(m);
  m.gprsr = nullptr;
  m.rigid_bodies = nullptr;
  m.owner = nullptr;
  m.prev = nullptr;
  m.next = nullptr;
  m.nss = 0;
  // With maxss 1, iss gets a single (1:2) column even though nss is 0.
  m.maxss = 1;
  m.seqid = -999.0f;
  m.last_energy = -999.0f;
  m.trace_file = nullptr;
  dstr_new_(m.remark);
  dstr_new_(m.header);
  // Needs restr_common::maxphycns of at least 1, which new_model checks before the record is
  // created.
  init_schedule(m);
  memory_pseudo_atoms::init_pseudo_atoms(m.psd);
  memory_hash_contacts::init_hash_contacts(m.hashc);
  memory_symmetry::init_symmetry(m.sym);
  memory_restraints::init_restraints(m.rsr);
  memory_model_topology::init_model_topology(m.topo);
  memory_sequence::init_sequence(m.seq);
  // intcoor is only prepared here; alloc_model leaves it unsized.
  memory_vector::init1intcoor(m.intcoor, "init_model");
  trv_model_init_extra_data_(m);
  // Runs last because it reads cd.maxatm and seq.maxres, which init_coordinates and init_sequence
  // set above; calling it earlier would size every array from stale capacities.
  alloc_model(m);
}

// Shared by init_model and amaxmodel. Every resize keeps contents, so growing a filled model loses
// no atoms, residues or bonded terms.
void alloc_model(model& m)
{
  constexpr std::string_view routine = "alloc_model";
  const std::int32_t maxatm = m.cd.maxatm;
  const std::int32_t maxres = m.seq.maxres;
  m.charge.resize(1, maxatm, true, routine, "charge");
  m.vx.resize(1, maxatm, true, routine, "vx");
  m.vy.resize(1, maxatm, true, routine, "vy");
  m.vz.resize(1, maxatm, true, routine, "vz");
  m.dvx.resize(1, maxatm, true, routine, "dvx");
  m.dvy.resize(1, maxatm, true, routine, "dvy");
  m.dvz.resize(1, maxatm, true, routine, "dvz");
  m.iatta.resize(1, maxatm, true, routine, "iatta");
  m.iatttyp.resize(1, maxatm, true, routine, "iatttyp");
  // Only the residue dimension grows. For example, maxres 100 gives 4 × 9 × 100 = 3600 entries.
  m.idihres.resize({{{1, 4}, {1, 9}, {1, maxres}}}, true, routine, "idihres");
  m.natngh.resize(1, maxatm, true, routine, "natngh");
  // The column count follows maxss, which amaxmodel raises to nss before this call.
  m.iss.resize({{{1, 2}, {1, m.maxss}}}, true, routine, "iss");
  memory_coordinates::alloc_coordinates(m.cd, maxres);
  memory_sequence::alloc_sequence(m.seq);
  memory_pseudo_atoms::alloc_pseudo_atoms(m.psd);
  memory_hash_contacts::alloc_hash_contacts(m.hashc);
  memory_symmetry::alloc_symmetry(m.sym);
  memory_restraints::alloc_restraints(m.rsr);
  // The topology part holds no atom capacity of its own, so the model's maxatm is passed in for
  // natc and iatc.
  memory_model_topology::alloc_model_topology(m.topo, maxatm);
}

// Unlike init_model, this also releases scaln, intcoor and the rigid-body nodes, which alloc_model
// never sizes.
void dealloc_model(model& m)
{
  trv_model_free_extra_data_(m);
  memory_coordinates::dealloc_coordinates(m.cd);
  memory_sequence::dealloc_sequence(m.seq);
  release_model_arrays(m);
  m.scaln.release();
  m.intcoor.array.release();
  memory_pseudo_atoms::dealloc_pseudo_atoms(m.psd);
  memory_hash_contacts::dealloc_hash_contacts(m.hashc);
  memory_symmetry::dealloc_symmetry(m.sym);
  memory_restraints::dealloc_restraints(m.rsr);
  memory_model_topology::dealloc_model_topology(m.topo);
  memory_rigid_body::dealloc_rigid_body(m.rigid_bodies);
  dstr_free_(m.remark);
  dstr_free_(m.header);
  if (m.trace_file != nullptr) {
    // The model is going away whatever the close reports; a failure must
    // not be left behind as the pending error of the caller's next step.
    int ierr = 0;
    closef_(m.trace_file, ierr);
    if (ierr != 0) trv_error_clear();
  }
}

void free_model(model* m)
{
  alloc_routines::free_record(dynmem_common::first_model, m, dealloc_model);
}

// mem1list walks the list from first and takes each model's bytes from model_bytes.
std::int64_t mem1model(const model* first, std::string_view row, int level)
{
  return alloc_routines::mem1list(first, row, level, model_bytes);
}

}  // namespace trv::memory_model

namespace trv::alloc_routines {

void amaxmodel(model& m)
{
  // Pseudo atoms share the per-atom arrays with real atoms. For example, natm 100, npsd 10 and
  // natmtot 105 need room for 110 atoms.
  raise_capacity(m.cd.maxatm, std::max(m.cd.natmtot, m.cd.natm + m.psd.npsd));
  raise_capacity(m.seq.maxres, m.seq.nres);
  raise_capacity(m.seq.maxseg, m.seq.nseg);
  raise_capacity(m.maxss, m.nss);
  raise_capacity(m.topo.maxangle, m.topo.nangle);
  raise_capacity(m.topo.maxbond, m.topo.nbond);
  raise_capacity(m.topo.maxdihe, m.topo.ndihe);
  raise_capacity(m.topo.maximpr, m.topo.nimpr);
  // Runs once, after every capacity has been raised, so a single pass sizes the model's arrays and
  // every part, topo's per-atom arrays included.
  memory_model::alloc_model(m);
  report_growth("amaxmodel");
}

}  // namespace trv::alloc_routines
