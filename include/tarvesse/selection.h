/* Operations on the atoms of a selection of a model. */
#ifndef TARVESSE_SELECTION_H
#define TARVESSE_SELECTION_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Sets the residue type of every residue of `model` that holds one of the
 * `count` atoms (1-based indices) to the type whose CHARMM residue name is
 * `name` in `libraries`. Only residue types change. Fails, changing nothing,
 * for an unknown name or an atom index outside 1..number of atoms. */
TRV_API void trv_selection_mutate(void *model, void *libraries, const int *atoms, int count, const char *name,
                                  int *ierr);

TRV_END_C

#endif
