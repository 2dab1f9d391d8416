/* Creation and release of the top-level records, and the density reference
 * of an energy_data record.
 *
 * A handle is the address of a record; it stays valid from its `new` to its
 * `free`. `new` links the record at the head of the live list of its type
 * and stores the caller's `owner` where the type keeps one; the library
 * never reads the owner.
 *
 * Records can be created when the latest trv_start came as far as reading
 * the start-up libraries. Otherwise a `new` writes " FATAL ERROR: Tarvesse
 * not initialized" to standard output and ends the process with status 1:
 * before any trv_start, and after a trv_start that failed sooner, for want
 * of the library-path file (neither LIBS_LIB10v6 nor ROZOVEDAVO10v6 set, or
 * the file unreadable) or of a readable message library (failures that
 * every later trv_start repeats), or because the library-path file gives
 * no LIB_TARVESSE directory (message 576). Storage refused for a new record
 * or for one of its arrays also ends the process with status 1 (for an
 * array after message 215).
 *
 * A `new` that returns NULL has put the reason in the error record:
 * - trv_model_new while no trv_start has read the restraint feature
 *   library: after a start-up that came as far as the start-up libraries
 *   and failed on TRVPRM_LIB, MDT_LIB, ATMEQV_LIB or FEATS_LIB (read in
 *   this order), with message 939 (TarvesseError); start the library
 *   again. The other types are still made after such a start-up.
 * - any `new` when an unexpected internal failure escapes the setting-up
 *   of the record (MemoryError or TarvesseError).
 *
 * Freeing a record frees everything it owns, not the records it refers to.
 * Every `free` of NULL does nothing, so what a `new` returned can always be
 * freed. */
#ifndef TARVESSE_OBJECTS_H
#define TARVESSE_OBJECTS_H

#include <tarvesse/export.h>

TRV_BEGIN_C

TRV_API void *trv_alignment_new(void *owner);
TRV_API void trv_alignment_free(void *alignment);
TRV_API void *trv_density_new(void *owner);
TRV_API void trv_density_free(void *density);
TRV_API void *trv_energy_data_new(void);
TRV_API void trv_energy_data_free(void *energy_data);
TRV_API void *trv_group_restraints_new(void *owner);
TRV_API void trv_group_restraints_free(void *group_restraints);
TRV_API void *trv_io_data_new(void);
TRV_API void trv_io_data_free(void *io_data);
TRV_API void *trv_libraries_new(void *owner);
TRV_API void trv_libraries_free(void *libraries);
TRV_API void *trv_model_new(void *owner);
TRV_API void trv_model_free(void *model);
TRV_API void *trv_profile_new(void *owner);
TRV_API void trv_profile_free(void *profile);
TRV_API void *trv_saxsdata_new(void);
TRV_API void trv_saxsdata_free(void *saxsdata);
TRV_API void *trv_pssmdbobj_new(void *owner);
TRV_API void trv_pssmdbobj_free(void *pssmdb);
TRV_API void *trv_sequence_db_new(void *owner);
TRV_API void trv_sequence_db_free(void *sequence_db);

/* A window over the database: the database's own window when it was read
 * from text (the same one every time), otherwise a new empty one (made as
 * the records above, NULL on the same unexpected failures). Always pair it
 * with trv_sequence_db_window_free, which frees only a window that is not
 * the database's own; call it before the database is closed, read again or
 * freed. A NULL window is ignored, whatever the database. */
TRV_API void *trv_sequence_db_window_new(void *sequence_db);
TRV_API void trv_sequence_db_window_free(void *window, void *sequence_db);

/* The density map that the EM density term of the energy data scores
 * against. The energy data does not own it: keep the density alive while it
 * is set, and unset it before freeing the density. */
TRV_API void trv_energy_data_density_set(void *energy_data, void *density);
TRV_API void trv_energy_data_density_unset(void *energy_data);

TRV_END_C

#endif
