/* The residue-type family: conversions between the residue types of a
 * libraries record and their names, and their flags and groups.
 *
 * Residue types are values numbered from 1, not indices: they pass
 * unchanged in both directions. Strings returned are new, without trailing
 * blanks and never NULL; free them with g_free. The libraries handle comes
 * last. The type need not be in the table: out of range the names are the
 * placeholders "BLK" and ".". */
#ifndef TARVESSE_RESIDUE_TYPE_H
#define TARVESSE_RESIDUE_TYPE_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* The 4-character CHARMM name ("BLK" out of range). */
TRV_API char *trv_residue_name_from_type(int type, void *libraries);
/* The first PDB name ("BLK" out of range). */
TRV_API char *trv_residue_pdbnam_from_type(int type, void *libraries);
/* The one-letter code ("." out of range). */
TRV_API char *trv_residue_code_from_type(int type, void *libraries);
/* The class (from 1) of grouping `grouping` (0-based, as in the residue
 * group library) whose member text holds the type's one-letter code; 0
 * when no class does. `grouping` must be below the number of groupings;
 * one outside the table's five gives 0 with message 214 in the error
 * record. */
TRV_API int trv_residue_group_from_type(int type, int grouping, void *libraries);
/* -1 when residues of the type are HETATM records, else 0 (type 1 ..
 * number of types; a type outside the table's storage gives 0 with message
 * 214 in the error record, as for trv_residue_standard_type). */
TRV_API int trv_residue_is_hetatm(int type, void *libraries);
/* The standard residue type that the type stands for (a type of its own
 * for a standard residue; type 1 .. number of types). */
TRV_API int trv_residue_standard_type(int type, void *libraries);
/* The lowest type of a CHARMM name, of a PDB name, or of a one-letter code;
 * 0 when there is none. A code is looked up only when it is exactly one
 * character once trailing blanks are dropped ("" and "AB" give 0). */
TRV_API int trv_residue_type_from_name(const char *name, void *libraries);
TRV_API int trv_residue_type_from_pdbnam(const char *name, void *libraries);
TRV_API int trv_residue_type_from_code(const char *code, void *libraries);

TRV_END_C

#endif
