/* Plug-in energy terms: contributions to the objective function that the
 * embedding program (or the library's own solvation and statistical terms)
 * supplies through callbacks, kept as a list in evaluation order whose
 * head is the first member of an `energy_data` (pass its address as
 * `list`).
 *
 * A term's eval callback gets (data, model, derivatives flag, the atom list
 * (1-based model atoms), its count n, the unscaled energy (out), dx, dy, dz
 * (n entries each: the unscaled gradient of the listed atoms in list order;
 * when the flag is set the term must write all n entries of each, and must
 * not touch them otherwise), a profile accumulator (NULL in ordinary
 * evaluations), the energy_data, the libraries). It returns 0 on success;
 * any other status stops the evaluation and is passed on unchanged. The
 * energy and gradient are weighed by the schedule scale of the term's
 * physical group (from 1); a term whose group scale is 0.0 is skipped. Its
 * cutoff (Angstrom, 0 for none) is the largest distance it looks at: a
 * positive cutoff switches the dynamic pair list on at the next set-up and
 * serves as its contact shell when none is set. */
#ifndef TARVESSE_ENERGY_TERM_H
#define TARVESSE_ENERGY_TERM_H

#include <tarvesse/export.h>

TRV_BEGIN_C

typedef int (*trv_energy_term_eval)(void *data, void *model, int deriv, const int *atoms, int n, float *energy,
                                    float *dx, float *dy, float *dz, void *accumulator, void *energy_data,
                                    void *libraries);
typedef void (*trv_energy_term_free)(void *data);

/* One term of the list, read in place. */
typedef struct trv_energy_term {
  trv_energy_term_eval eval;
  trv_energy_term_free free_data; /* may be NULL */
  void *data;                     /* owned by the term */
  float cutoff;                   /* Angstrom; 0: no pair list needed */
  int group;                      /* physical restraint group, from 1 */
  struct trv_energy_term *next;   /* NULL at the tail */
} trv_energy_term;

/* Creates a term and links it as element `position` (from 0) of the list:
 * a position of 0 or less, or an empty list, puts it at the head; one at
 * or beyond the length appends it. The term owns `data` and releases it
 * with `free_data` (may be NULL) when it is deleted. Returns the term. */
TRV_API void *trv_energy_term_new(void **list, int position, trv_energy_term_eval eval,
                                  trv_energy_term_free free_data, void *data, int group, float cutoff);

/* Unlinks element `position` (from 0; a negative position means the head,
 * one at or beyond the length the last term), releases its data through
 * its free function and the term. An empty list is left alone. */
TRV_API void trv_energy_term_del(void **list, int position);

/* Inside a profiling call of eval: adds one contribution on the n atoms of
 * `atoms` (0-based) with its energy, two RMS deviations and its relative
 * violation, all unscaled. */
TRV_API void trv_energy_term_add_profile(void *accumulator, const int *atoms, int n, float energy, float rms1,
                                         float rms2, float relative_violation);

/* The library's own terms. Each creator links a term as element `position`
 * of the list (as trv_energy_term_new) weighed by physical group `group`
 * and returns it.
 *
 * GBSA solvation: `library` is a solvation library (trvlib/solvation.lib:
 * per atom type of the radii library its radius and parameter sets),
 * `column` the parameter set (from 1), `cutoff` (Angstrom) the neighbour
 * distance of the Born radii and the term's cutoff; the parameters are
 * read at the first evaluation. The pair energies run over the dynamic
 * pair list up to the start of COULOMB_JONES_SWITCH.
 *
 * SOAP statistical potentials from HDF5 libraries, shared between terms of
 * one kind that name the same file: the pair (distance) and the
 * orientation-dependent terms read their library at once (status 1 and
 * NULL, nothing linked, when it cannot be read; the term's cutoff is the
 * library's); the accessibility term reads it at its first evaluation. */
TRV_API void *trv_gbsa_create(void **list, int position, int group, const char *library, int column, float cutoff);
TRV_API void *trv_soap_pair_create(void **list, int position, int group, const char *library, int *status);
TRV_API void *trv_soap_od_create(void **list, int position, int group, const char *library, int *status);
TRV_API void *trv_soap_access_create(void **list, int position, int group, const char *library);

TRV_END_C

#endif
