// Models: creation values, sizing to the atom and residue capacities,
// growth to the counts, release of everything a model owns, and the bytes
// the memory report counts.
#include "objects/memory_model.hpp"

#include "model_records_fixture.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/model_data.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace trv;

namespace {

// Starts the library and creates one model per test. free_now sets m to null so that TearDown does
// not free the same model twice.
class Model : public test::StartedLibrary {
protected:
  void SetUp() override
  {
    StartedLibrary::SetUp();
    memory_model::new_model(m);
  }
  void TearDown() override
  {
    if (m != nullptr) memory_model::free_model(m);
  }
  // Frees the model under test now.
  void free_now()
  {
    memory_model::free_model(m);
    m = nullptr;
  }

  // These are the per-atom arrays whose extent follows cd.maxatm, grouped so that extent and
  // preservation checks can loop over them.
  std::vector<Array<float, 1>*> real_atom_arrays()
  {
    return {&m->charge, &m->vx, &m->vy, &m->vz, &m->dvx, &m->dvy, &m->dvz,
            &m->cd.occ, &m->cd.biso, &m->cd.x, &m->cd.y, &m->cd.z, &m->cd.atmacc};
  }
  std::vector<Array<std::int32_t, 1>*> integer_atom_arrays()
  {
    return {&m->iatta, &m->iatttyp, &m->natngh, &m->cd.iresatm, &m->topo.natc};
  }

  model* m = nullptr;
};

TEST_F(Model, NewModelHasTheCreationValues)
{
  EXPECT_EQ(dynmem_common::first_model, m);
  EXPECT_EQ(m->owner, nullptr);
  EXPECT_EQ(m->nss, 0);
  EXPECT_EQ(m->maxss, 1);
  EXPECT_EQ(m->seqid, -999.0f);
  EXPECT_EQ(m->last_energy, -999.0f);
  EXPECT_EQ(m->trace_file, nullptr);
  ASSERT_NE(m->remark, nullptr);
  ASSERT_NE(m->header, nullptr);
  EXPECT_EQ(m->remark->len, 0u);
  EXPECT_EQ(m->header->len, 0u);
  EXPECT_NE(m->extra_data, nullptr);
  EXPECT_EQ(m->gprsr, nullptr);
  EXPECT_EQ(m->rigid_bodies, nullptr);

  // A one-step schedule: method 1 over residue spans 0 to 1000000.
  EXPECT_EQ(m->nstep, 1);
  EXPECT_EQ(m->istep, 1);
  EXPECT_EQ(m->method[0], 1);
  EXPECT_EQ(m->rsrrng[0][0], 0);
  EXPECT_EQ(m->rsrrng[0][1], 1000000);
  ASSERT_EQ(m->scaln.extent(1), test::physical_groups);
  ASSERT_EQ(m->scaln.extent(2), 50);
  // Only step 1 is set, to 1 for every physical group; all 49 later steps start at 0.
  for (std::int32_t step = 1; step <= 50; ++step)
    for (std::int32_t group = 1; group <= test::physical_groups; ++group)
      EXPECT_EQ(m->scaln(group, step), step == 1 ? 1.0f : 0.0f) << group << ", " << step;

  // Capacities 1, every per-atom array of extent 1.
  EXPECT_EQ(m->cd.maxatm, 1);
  EXPECT_EQ(m->seq.maxres, 1);
  for (auto* a : real_atom_arrays()) EXPECT_EQ(a->extent(), 1);
  for (auto* a : integer_atom_arrays()) EXPECT_EQ(a->extent(), 1);
  EXPECT_EQ(m->cd.atmnam.extent(), 1);
  EXPECT_EQ(m->topo.iatc.extent(2), 1);
  // iss has a fixed first extent of 2, and its second extent follows maxss.
  EXPECT_EQ(m->iss.extent(1), 2);
  EXPECT_EQ(m->iss.extent(2), 1);
  EXPECT_EQ(m->idihres.extent(3), 1);
  // intcoor starts empty and unallocated, and only grows through setdim1intcoor.
  EXPECT_EQ(m->intcoor.size, 0);
  EXPECT_FALSE(m->intcoor.array.allocated());
}

// Setting maxphycns to 33 before new_model gives a 33-row schedule. The new model is pushed ahead
// of m on the live list.
TEST_F(Model, TheScheduleFollowsTheNumberOfPhysicalGroups)
{
  restr_common::maxphycns = 33;
  model* other = nullptr;
  memory_model::new_model(other);
  EXPECT_EQ(other->scaln.extent(1), 33);
  EXPECT_EQ(other->scaln.extent(2), 50);
  EXPECT_EQ(other->scaln(33, 1), 1.0f);
  EXPECT_EQ(other->next, m);
  memory_model::free_model(other);
}

TEST_F(Model, RaisingTheAtomCapacityKeepsTheFirstAtoms)
{
  for (auto* a : real_atom_arrays()) (*a)(1) = 2.5f;
  for (auto* a : integer_atom_arrays()) (*a)(1) = 7;
  m->cd.atmnam(1) = "CA";
  m->idihres(4, 9, 1) = 12;

  // Raising maxatm and calling alloc_model resizes every per-atom array to 100 but keeps entry 1.
  // New numbers are zero and new names are four blanks.
  m->cd.maxatm = 100;
  memory_model::alloc_model(*m);
  for (auto* a : real_atom_arrays()) {
    ASSERT_EQ(a->ubound(), 100);
    EXPECT_EQ((*a)(1), 2.5f);
    EXPECT_EQ((*a)(2), 0.0f);
    EXPECT_EQ((*a)(100), 0.0f);
  }
  for (auto* a : integer_atom_arrays()) {
    ASSERT_EQ(a->ubound(), 100);
    EXPECT_EQ((*a)(1), 7);
    EXPECT_EQ((*a)(100), 0);
  }
  EXPECT_EQ(m->cd.atmnam(1), "CA");
  EXPECT_EQ(m->cd.atmnam(100).padded(), "    ");
  EXPECT_EQ(m->topo.iatc.extent(2), 100);
  EXPECT_EQ(m->psd.iatpsd.extent(), 1);  // pseudo atoms have their own capacities
  // Per-residue arrays follow seq.maxres only.
  EXPECT_EQ(m->idihres.extent(3), 1);
  EXPECT_EQ(m->cd.iatmr1.extent(), 1);
  // Per-residue arrays such as idihres, resnum and irestyp grow only when seq.maxres is raised;
  // idihres(4, 9, 1) must survive the move to 3.
  m->seq.maxres = 3;
  memory_model::alloc_model(*m);
  EXPECT_EQ(m->idihres.extent(3), 3);
  EXPECT_EQ(m->idihres(4, 9, 1), 12);
  EXPECT_EQ(m->idihres(1, 1, 3), 0);
  EXPECT_EQ(m->cd.resnum.ubound(), 3);
  EXPECT_EQ(m->seq.irestyp.ubound(), 3);
}

// maxatm becomes the larger of natmtot and natm + npsd. First, 120 against 100 + 20 gives 120,
// above 110; then 90 against 110 + 20 gives 130.
TEST_F(Model, GrowthTakesTheLargerAtomRequirement)
{
  m->cd.natm = 100;
  m->psd.npsd = 20;
  m->cd.natmtot = 120;
  m->cd.maxatm = 110;
  alloc_routines::amaxmodel(*m);
  EXPECT_EQ(m->cd.maxatm, 120);
  EXPECT_EQ(m->charge.ubound(), 120);
  EXPECT_EQ(m->topo.natc.ubound(), 120);

  m->cd.natmtot = 90;  // fewer than natm + npsd
  m->cd.natm = 110;
  alloc_routines::amaxmodel(*m);
  EXPECT_EQ(m->cd.maxatm, 130);
}

TEST_F(Model, GrowthRaisesEachCountAboveItsCapacityExactly)
{
  m->cd.maxatm = 4;
  m->seq.maxres = 4;
  memory_model::alloc_model(*m);
  m->iss(2, 1) = 8;
  // The data pointer is kept to show that no reallocation happens while every count stays within
  // its capacity.
  const void* charge = m->charge.data();

  // Counts at or below the capacities, or negative: nothing changes.
  m->cd.natm = 4;
  m->seq.nres = 2;
  // Negative counts are treated like counts within capacity and change nothing.
  m->nss = -1;
  m->topo.nbond = -5;
  alloc_routines::amaxmodel(*m);
  EXPECT_EQ(m->cd.maxatm, 4);
  EXPECT_EQ(m->maxss, 1);
  EXPECT_EQ(m->topo.maxbond, 1);
  EXPECT_EQ(m->charge.data(), charge);

  // Each count above its capacity becomes the new capacity exactly: maxss 2, maxres 5, maxseg 2,
  // and each bonded list's second extent equals its count, while iss(2, 1) keeps 8.
  m->nss = 2;
  m->seq.nres = 5;
  m->seq.nseg = 2;
  m->topo.nangle = 2;
  m->topo.nbond = 3;
  m->topo.ndihe = 4;
  m->topo.nimpr = 5;
  alloc_routines::amaxmodel(*m);
  EXPECT_EQ(m->maxss, 2);
  EXPECT_EQ(m->iss.extent(2), 2);
  EXPECT_EQ(m->iss(2, 1), 8);
  EXPECT_EQ(m->iss(1, 2), 0);
  EXPECT_EQ(m->seq.maxres, 5);
  EXPECT_EQ(m->seq.maxseg, 2);
  EXPECT_EQ(m->idihres.extent(3), 5);
  EXPECT_EQ(m->topo.iata.extent(2), 2);
  EXPECT_EQ(m->topo.iatb.extent(2), 3);
  EXPECT_EQ(m->topo.iatd.extent(2), 4);
  EXPECT_EQ(m->topo.iati.extent(2), 5);
}

// File-scope counters, because the callbacks are plain function pointers and cannot capture test
// locals.
int destroyed = 0;
void count_destroy(void*) { ++destroyed; }
int closed = 0;
void count_close(gpointer) { ++closed; }

TEST_F(Model, FreeingRunsEachExtraDataCallbackOnce)
{
  destroyed = 0;
  // Two statics with different addresses serve as two separate keys; their values play no part.
  static const int key1 = 0, key2 = 0;
  trv_model_set_data(m, &key1, nullptr, count_destroy);
  trv_model_set_data(m, &key2, nullptr, count_destroy);
  free_now();
  EXPECT_EQ(destroyed, 2);
}

TEST_F(Model, FreeingClosesTheTraceFileAndDropsAFailedClose)
{
  test::LogCapture log;
  closed = 0;
  // The stream carries only a close callback, so the count shows whether free_model closed the
  // trace file.
  m->trace_file = trv_file_open_stream(nullptr, nullptr, nullptr, count_close, nullptr);
  store_error(*m->trace_file, EIO);  // makes the close fail
  // free_model still completes and closes once; the failed close shows up only in the log and in
  // the error code checked below.
  free_now();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(log.contains("encountered an error")) << log.text();  // the close did fail
  EXPECT_EQ(test::current_error().code, -1);
}

TEST_F(Model, FreeingReleasesTheRigidBodiesAndLeavesTheGroupRestraints)
{
  // Builds three bodies as a doubly linked list at the head of rigid_bodies, each with two arrays,
  // for free_model to release.
  for (int i = 0; i < 3; ++i) {
    auto* body = new rigid_body();
    body->indatm.resize(1, 5, false, "append_rigid_body", "indatm");
    body->bodypos.resize({{{1, 3}, {1, 5}}}, false, "append_rigid_body", "bodypos");
    body->next = m->rigid_bodies;
    if (m->rigid_bodies != nullptr) m->rigid_bodies->prev = body;
    m->rigid_bodies = body;
  }
  // The group restraints are attached but not owned: after the model is freed, they remain on
  // their live list with their values and are freed here.
  group_restraints* gr = nullptr;
  memory_group_restraints::new_group_restraints(gr);
  m->gprsr = gr;

  free_now();  // the sanitizer build checks that the bodies went with it
  EXPECT_EQ(dynmem_common::first_model, nullptr);
  EXPECT_EQ(dynmem_common::first_group_restraints, gr);
  EXPECT_EQ(gr->classes.maxcls, 1);
  memory_group_restraints::free_group_restraints(gr);
}

// dealloc_model releases the arrays, extra_data and remark but keeps capacities such as maxatm.
TEST_F(Model, DeallocReleasesArraysAndKeepsCapacities)
{
  m->cd.maxatm = 10;
  memory_model::alloc_model(*m);
  memory_vector::setdim1intcoor(m->intcoor, 3, "addics");
  memory_model::dealloc_model(*m);
  EXPECT_EQ(m->cd.maxatm, 10);
  EXPECT_EQ(m->extra_data, nullptr);
  EXPECT_EQ(m->remark, nullptr);
  EXPECT_FALSE(m->charge.allocated());
  EXPECT_FALSE(m->scaln.allocated());
  EXPECT_FALSE(m->intcoor.array.allocated());
  EXPECT_FALSE(m->psd.iatpsd.allocated());
  EXPECT_FALSE(m->rsr.arrays.allocated());
  EXPECT_FALSE(m->topo.iatc.allocated());
}

TEST_F(Model, MemoryReportCountsWhatTheModelHolds)
{
  // Schedule 4 x 50 reals, method, rsrrng, pseudo atoms (7 x 4 + 24), 28.
  const std::int64_t always = 800 + 200 + 400 + 52 + 28;
  // With the per-atom arrays: coordinates (9 x 4 + 4 + 2 + 1 + 16), charge
  // to dvz (7 x 4), iatta, iatttyp, idihres (36 x 4), sequence (120 + 20 +
  // 3 x 4), natngh, restraints (11 x 4 + 60 + 4), hash table (4 + 2 x 16 +
  // 12), iss (2 x 4), no rigid bodies.
  const std::int64_t sized = 59 + 28 + 4 + 4 + 144 + 152 + 4 + 108 + 48 + 8;
  // Symmetry (4 x 4 + 16) and topology (19 x 4 + 32).
  const std::int64_t parts = 32 + 108;
  const std::int64_t fresh = always + sized + parts;
  EXPECT_EQ(memory_model::mem1model(m, "models", 0), fresh);

  // Three internal coordinates add 3 x 40 bytes to this model's figure.
  memory_vector::setdim1intcoor(m->intcoor, 3, "addics");
  EXPECT_EQ(memory_model::mem1model(m, "models", 0), fresh + 3 * 40);

  // With two models on the list, the level-2 measurement of the newer one totals both: fresh for
  // it plus fresh + 120 for m.
  model* other = nullptr;
  memory_model::new_model(other);
  trv_log_set(4, 2);
  test::LogCapture log;
  EXPECT_EQ(memory_model::mem1model(other, "models", 2), 2 * fresh + 120);
  ASSERT_EQ(log.records().size(), 1u);
  // Exactly one report row is written. It is labelled "models" with kind 's' and bounds 1 to 2,
  // and it carries fresh + 120 and the total 2 * fresh + 120.
  EXPECT_EQ(log.records()[0],
            memory_array::report_row("models", 's', std::vector<Bounds>{{1, 2}}, fresh + 120, 2 * fresh + 120));
  memory_model::free_model(other);
}

}  // namespace
