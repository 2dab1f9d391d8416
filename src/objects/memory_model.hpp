// One molecular model: its atoms and residues, topology, per-atom data of
// the force field and the optimisers, restraints, schedule of optimisation
// steps and the auxiliary parts the energy code keeps per model. The
// `model` record and its lifecycle.
//
// A model is a top-level record: the embedding program holds it by handle
// and reads and writes its members in place, so their order, widths and
// bounds are fixed below. The model owns every part, array, growable string,
// its extra-data table, its rigid-body nodes and its open trace file. It
// does not own the group restraints it refers to (`gprsr`): the caller keeps
// them alive while they are attached and detaches them before freeing them.
//
// Invariants after every sizing: per-atom arrays of the model and its parts
// run to cd.maxatm, per-residue arrays to seq.maxres, iss to maxss.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_coordinates.hpp"
#include "objects/memory_hash_contacts.hpp"
#include "objects/memory_model_topology.hpp"
#include "objects/memory_pseudo_atoms.hpp"
#include "objects/memory_restraints.hpp"
#include "objects/memory_rigid_body.hpp"
#include "objects/memory_sequence.hpp"
#include "objects/memory_symmetry.hpp"
#include "objects/memory_vector.hpp"
#include "runtime/cstring_routines.hpp"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

struct trv_file;

namespace trv {

struct group_restraints;

// Schedule: at most this many steps (members scaln, method, rsrrng).
inline constexpr std::int32_t max_schedule_steps = 50;

struct model {
  std::int32_t nss = 0;                // disulfide-candidate residue pairs in iss
  std::int32_t maxss = 1;              // pair capacity of iss
  trv_file* trace_file = nullptr;      // attached trace file; null when none
  float seqid = -999.0f;               // highest sequence identity with the templates, percent
  float last_energy = -999.0f;         // objective function at the last evaluation or optimisation
  dstr remark = nullptr;               // written verbatim ahead of the atom records of PDB output
  coordinates cd;                      // atoms
  sequence seq;                        // residues and chains
  dstr header = nullptr;               // header text of the model file
  GHashTable* extra_data = nullptr;    // per-model extra data (model_data.hpp)
  Array<float, 1> charge;              // (1:maxatm) partial charge
  Array<float, 1> vx, vy, vz;          // (1:maxatm) velocity
  Array<float, 1> dvx, dvy, dvz;       // (1:maxatm) derivative of the objective function
  Array<std::int32_t, 1> iatta;        // (1:maxatm) atom class in the attached group restraints
  Array<std::int32_t, 1> iatttyp;      // (1:maxatm) atom type (0 for pseudo atoms)
  Array<std::int32_t, 3> idihres;      // (1:4, 1:9, 1:maxres) atoms of dihedral type t of residue r
  Array<std::int32_t, 1> natngh;       // (1:maxatm) neighbour count of the dynamic pair list
  Array<std::int32_t, 2> iss;          // (1:2, 1:maxss) residues of each disulfide candidate
  pseudo_atoms psd;                    // pseudo atoms
  hash_contacts hashc;                 // hashed pair table
  trv::intcoor intcoor;                // internal coordinates built by patching
  // Schedule of optimisation steps s = 1..nstep: scale factor of group g in
  // scaln(g, s); method code in method[s-1]; residue-span range (low, high)
  // in rsrrng[s-1][0], rsrrng[s-1][1] (the record's rsrrng(1..2, s)).
  Array<float, 2> scaln;               // (1:restr_common::maxphycns, 1:50)
  std::int32_t method[max_schedule_steps] = {};
  std::int32_t rsrrng[max_schedule_steps][2] = {};
  std::int32_t nstep = 1;              // number of schedule steps
  std::int32_t istep = 1;              // current schedule step
  symmetry sym;                        // symmetry restraint definition
  restraints rsr;                      // the model's restraints
  group_restraints* gprsr = nullptr;   // attached group restraints; not owned
  model_topology topo;                 // bonds, angles, dihedrals, impropers, bond partners
  rigid_body* rigid_bodies = nullptr;  // first rigid-body node
  void* owner = nullptr;               // the embedding program's object
  model* prev = nullptr;               // live list: next newer model
  model* next = nullptr;               // live list: next older model
};

static_assert(std::is_standard_layout_v<model>);
static_assert(offsetof(model, trace_file) == 8 && offsetof(model, seqid) == 16 && offsetof(model, remark) == 24);
static_assert(offsetof(model, cd) == 32 && offsetof(model, seq) == 912 && offsetof(model, header) == 1328);
static_assert(offsetof(model, extra_data) == 1336 && offsetof(model, charge) == 1344);
static_assert(offsetof(model, iatta) == 1848 && offsetof(model, idihres) == 1992 && offsetof(model, iss) == 2184);
static_assert(offsetof(model, psd) == 2280 && offsetof(model, hashc) == 2808 && offsetof(model, intcoor) == 3088);
static_assert(offsetof(model, scaln) == 3168 && offsetof(model, method) == 3264 && offsetof(model, rsrrng) == 3464);
static_assert(offsetof(model, nstep) == 3864 && offsetof(model, sym) == 3872 && offsetof(model, rsr) == 4176);
static_assert(offsetof(model, gprsr) == 5016 && offsetof(model, topo) == 5024);
static_assert(offsetof(model, rigid_bodies) == 5608 && offsetof(model, owner) == 5616);
static_assert(offsetof(model, next) == 5632 && sizeof(model) == 5640);

namespace memory_model {

// A new empty model, linked at the head of dynmem_common::first_model: no
// atoms or residues, capacities 1, a one-step schedule, no restraints, no
// trace file. Refuses to run before start-up, and fails with 939 when no
// restraint feature library was read (a failed start-up). `owner` stays null.
void new_model(model*& out);
// The creation steps on a record that holds no live arrays, strings or
// table: every part at its creation values, the schedule, `scaln` sized to
// (1:restr_common::maxphycns, 1:50), a new extra-data table, then sizing.
void init_model(model& m);
// Sizes every array of the model and its parts to the current capacities
// (cd.maxatm and seq.maxres read once at the start), keeping contents.
// scaln and intcoor are not touched.
void alloc_model(model& m);
// The release steps of free_model without unlinking or releasing the
// record; counts and capacities stay.
void dealloc_model(model& m);
// Unlinks the model, releases everything it owns and the record. An open
// trace file is closed; a failing close leaves no pending error record.
void free_model(model* m);
// Bytes of every model from `first` on; at level 2 or more the row "name s
// 1 <models> Size=<largest> Bytes=<total>".
std::int64_t mem1model(const model* first, std::string_view row, int level);

}  // namespace memory_model

namespace alloc_routines {
// Raises cd.maxatm to the larger of cd.natmtot and cd.natm + psd.npsd,
// seq.maxres and seq.maxseg to their counts, maxss to nss and the four
// bonded-list capacities of topo to theirs, then sizes the model; then the
// memory report when memory logging is on.
void amaxmodel(model& m);
}  // namespace alloc_routines

}  // namespace trv
