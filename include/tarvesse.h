/* Public C interface of libtarvesse.
 *
 * Conventions: every function that can fail takes `int *ierr` as its last
 * argument and sets it to 0 on success and 1 on failure; the reason is then
 * in the process-wide error record (trv_error_get). Strings returned are new
 * copies that the caller releases with g_free.
 *
 * Index bases: a position that an accessor takes (an array element; the
 * atom, residue, chain or alignment entry that a get or set function
 * reaches) is 0-based. Atom and residue numbers that the library keeps or
 * hands on (selections, restraint, rigid-body, pseudo-atom and feature
 * atoms, atom lists of the optimizers, trajectories and energy terms,
 * residue ranges of the restraint makers) are 1-based and pass unchanged,
 * and so are the answers of the atom and residue lookups, 0 meaning none.
 * Each family header says which base its arguments use. */
#ifndef TARVESSE_H
#define TARVESSE_H

#include <tarvesse/export.h>
#include <tarvesse/log.h>
#include <tarvesse/serialize.h>
#include <tarvesse/selection.h>
#include <tarvesse/file.h>
#include <tarvesse/hdf5.h>
#include <tarvesse/libs.h>
#include <tarvesse/arrays.h>
#include <tarvesse/model_data.h>
#include <tarvesse/startup.h>
#include <tarvesse/timer.h>
#include <tarvesse/objects.h>
#include <tarvesse/libraries.h>
#include <tarvesse/legacy.h>
#include <tarvesse/features.h>
#include <tarvesse/mdt.h>
#include <tarvesse/records.h>
#include <tarvesse/model.h>
#include <tarvesse/alignment.h>
#include <tarvesse/residue_type.h>
#include <tarvesse/topology.h>
#include <tarvesse/sequence.h>
#include <tarvesse/energy_term.h>
#include <tarvesse/model_commands.h>
#include <tarvesse/evaluation.h>
#include <tarvesse/pseudo_atom.h>
#include <tarvesse/coordinates.h>
#include <tarvesse/analysis.h>
#include <tarvesse/assess.h>
#include <tarvesse/trajectory.h>
#include <tarvesse/restraints.h>
#include <tarvesse/optimizer.h>
#include <tarvesse/alignment_commands.h>
#include <tarvesse/density.h>
#include <tarvesse/clustering.h>
#include <tarvesse/sequence_db.h>
#include <tarvesse/profile.h>
#include <tarvesse/saxs.h>

#endif
