// The exported creation and release of the top-level records and the
// density reference of an energy_data record (<tarvesse/objects.h>).
//
// Each create forwards to its wrapper (its name + "_f"), which calls the
// record type's constructor and, for the types that keep an owner, stores
// the caller's owner in the new record. Each release runs the type's
// destructor behind the same fence; a null handle is ignored.
#include <tarvesse/objects.h>

#include "objects/memory_alignment.hpp"
#include "objects/memory_density.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_profile.hpp"
#include "objects/memory_saxsdata.hpp"
#include "objects/memory_sequence_db.hpp"
#include "runtime/failure.hpp"
#include "seqdb/sequence_db_routines.hpp"

namespace trv {
namespace {

// A new record of a type that keeps an owner, with the caller's owner.
template <class R>
void* new_owned(const char* routine, void (*make)(R*&), void* owner)
{
  // The constructor fills rec through the reference, and the caller's owner is written into the
  // new record only after make returns, so a record reaches the caller already holding its owner;
  // the owner pointer is stored as given and never dereferenced here.
  return c_boundary_value<void*>(routine, nullptr, [&] {
    R* rec = nullptr;
    make(rec);
    rec->owner = owner;
    return rec;
  });
}

// A new record of a type without an owner.
template <class R>
void* new_plain(const char* routine, void (*make)(R*&))
{
  // The same path as new_owned for the record types without an owner field: make fills rec, and
  // its pointer becomes the untyped handle.
  return c_boundary_value<void*>(routine, nullptr, [&] {
    R* rec = nullptr;
    make(rec);
    return rec;
  });
}

// R is deduced from the release function's parameter, so the handle is cast to exactly the type
// that release expects; a handle must therefore come from the matching create.
template <class R>
void free_handle(const char* routine, void (*release)(R*), void* handle)
{
  // No error slot is passed to the fence, so the release reports no code to the caller.
  c_boundary(routine, nullptr, [&] { release(static_cast<R*>(handle)); });
}

// The owner arrives as a reference to the caller's pointer, and only that pointer value is stored
// in the record.
void* trv_alignment_new_f(void* const& owner)
{
  return new_owned("trv_alignment_new", memory_alignment::new_alignment, owner);
}
void* trv_density_new_f(void* const& owner) { return new_owned("trv_density_new", memory_density::new_density, owner); }
// energy_data, io_data and saxsdata are the types created without an owner argument.
void* trv_energy_data_new_f() { return new_plain("trv_energy_data_new", memory_energy_data::new_energy_data); }
void* trv_group_restraints_new_f(void* const& owner)
{
  return new_owned("trv_group_restraints_new", memory_group_restraints::new_group_restraints, owner);
}
void* trv_io_data_new_f() { return new_plain("trv_io_data_new", memory_io_data::new_io_data); }
void* trv_libraries_new_f(void* const& owner)
{
  return new_owned("trv_libraries_new", memory_libraries::new_libraries, owner);
}
void* trv_model_new_f(void* const& owner) { return new_owned("trv_model_new", memory_model::new_model, owner); }
void* trv_profile_new_f(void* const& owner) { return new_owned("trv_profile_new", memory_profile::new_profile, owner); }
void* trv_saxsdata_new_f() { return new_plain("trv_saxsdata_new", memory_saxsdata::new_saxsdata); }
void* trv_pssmdbobj_new_f(void* const& owner)
{
  return new_owned("trv_pssmdbobj_new", memory_pssmdbobj::new_pssmdbobj, owner);
}
void* trv_sequence_db_new_f(void* const& owner)
{
  return new_owned("trv_sequence_db_new", memory_sequence_db::new_sequence_db, owner);
}

// A window is made from a database, so the database must already exist; the returned window
// pointer becomes the handle.
void* trv_sequence_db_window_new_f(sequence_db& db)
{
  return c_boundary_value<void*>("trv_sequence_db_window_new", nullptr,
                                 [&] { return sequence_db_routines::new_sequence_db_window(db); });
}
// Releasing a window also needs the database it was made from, passed read-only.
void trv_sequence_db_window_free_f(sequence_db_window* window, const sequence_db& db)
{
  c_boundary("trv_sequence_db_window_free", nullptr,
             [&] { sequence_db_routines::free_sequence_db_window(window, db); });
}

// Only the pointer is stored, so the density map stays a separate record with its own release; ed
// reaches the map through this pointer.
void trv_edata_density_set_f(energy_data& ed, density* map) { ed.density = map; }
// Clears the reference alone and leaves the map itself untouched.
void trv_edata_density_unset_f(energy_data& ed) { ed.density = nullptr; }

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// Each free must receive a handle from the matching new, since free_handle casts it to that record
// type without checking.
void* trv_alignment_new(void* owner) { return trv_alignment_new_f(owner); }
void trv_alignment_free(void* aln) { free_handle("trv_alignment_free", memory_alignment::free_alignment, aln); }
void* trv_density_new(void* owner) { return trv_density_new_f(owner); }
void trv_density_free(void* map) { free_handle("trv_density_free", memory_density::free_density, map); }
void* trv_energy_data_new(void) { return trv_energy_data_new_f(); }
void trv_energy_data_free(void* ed)
{
  free_handle("trv_energy_data_free", memory_energy_data::free_energy_data, ed);
}
void* trv_group_restraints_new(void* owner) { return trv_group_restraints_new_f(owner); }
void trv_group_restraints_free(void* gr)
{
  free_handle("trv_group_restraints_free", memory_group_restraints::free_group_restraints, gr);
}
void* trv_io_data_new(void) { return trv_io_data_new_f(); }
void trv_io_data_free(void* io) { free_handle("trv_io_data_free", memory_io_data::free_io_data, io); }
void* trv_libraries_new(void* owner) { return trv_libraries_new_f(owner); }
void trv_libraries_free(void* libs) { free_handle("trv_libraries_free", memory_libraries::free_libraries, libs); }
void* trv_model_new(void* owner) { return trv_model_new_f(owner); }
void trv_model_free(void* mdl) { free_handle("trv_model_free", memory_model::free_model, mdl); }
void* trv_profile_new(void* owner) { return trv_profile_new_f(owner); }
void trv_profile_free(void* prof) { free_handle("trv_profile_free", memory_profile::free_profile, prof); }
void* trv_saxsdata_new(void) { return trv_saxsdata_new_f(); }
void trv_saxsdata_free(void* sx) { free_handle("trv_saxsdata_free", memory_saxsdata::free_saxsdata, sx); }
void* trv_pssmdbobj_new(void* owner) { return trv_pssmdbobj_new_f(owner); }
void trv_pssmdbobj_free(void* db) { free_handle("trv_pssmdbobj_free", memory_pssmdbobj::free_pssmdbobj, db); }
void* trv_sequence_db_new(void* owner) { return trv_sequence_db_new_f(owner); }
void trv_sequence_db_free(void* db)
{
  free_handle("trv_sequence_db_free", memory_sequence_db::free_sequence_db, db);
}

// The database handle is dereferenced here, outside the fence, so it must name a live sequence_db.
void* trv_sequence_db_window_new(void* db) { return trv_sequence_db_window_new_f(*static_cast<sequence_db*>(db)); }
void trv_sequence_db_window_free(void* window, void* db)
{
  if (window == nullptr) return;  // nothing to free; the database is not looked at
  trv_sequence_db_window_free_f(static_cast<sequence_db_window*>(window), *static_cast<const sequence_db*>(db));
}

// Both handles are dereferenced or cast without a check, so ed must be an energy_data handle and
// map a density handle; the map must remain alive for as long as ed refers to it, or be unset
// before trv_density_free.
void trv_energy_data_density_set(void* ed, void* map)
{
  trv_edata_density_set_f(*static_cast<energy_data*>(ed), static_cast<density*>(map));
}
// After this, ed refers to no map until the next set.
void trv_energy_data_density_unset(void* ed) { trv_edata_density_unset_f(*static_cast<energy_data*>(ed)); }

}  // extern "C"
