// The `libraries` record: everything the library files of one environment
// define (residue-type table, secondary-structure, dihedral and main-chain
// class libraries, van der Waals radii, residue groups, residue-residue
// matrix), its residue topology and force-field parameters, and the random
// state of the building and randomising commands.
//
// Members are in interface order. Per-residue-type arrays run to
// maxrestyp, atom-type arrays to maxatmtyp, the per-class dihedral tables
// to maxdihcls in their class dimension, the secondary-structure tables to
// maxsslib (and maxresss). The fixed tables are plain C arrays held in the
// record; they keep the first index fastest, so element (i, j, k) of a
// table of extents (a, b, c) is `table[k - 1][j - 1][i - 1]`:
//   ichrtab[code - 1]            residue type of one-letter code `code`
//   mnchmap[r - 1][psi - 1][phi - 1]  class of 10-degree bin (phi, psi), type r
//   resgrp[g - 1][m - 1]         member line m of residue group g
// Text arrays hold texts of their field's declared length (FixedText).
#pragma once

#include "objects/array.hpp"
#include "objects/memory_parameters.hpp"
#include "objects/memory_topology.hpp"
#include "objects/random_state.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct residue_lookup;

struct libraries {
  std::int32_t nrestyp = 0;           // residue types in the table
  std::int32_t maxrestyp = 1;         // residue-type capacity
  std::int32_t natmtyp = 0;           // CHARMM atom types of the radii library
  std::int32_t maxatmtyp = 1;         // atom-type capacity
  std::int32_t maxdihcls = 1;         // dihedral-class capacity (above every ndihopt)
  std::int32_t nsslib = 0;            // secondary-structure entries
  std::int32_t maxsslib = 1;
  std::int32_t maxresss = 1;          // capacity of one entry's length (at least every nresss)
  Array<std::int32_t, 1> nresss;      // (maxsslib) residues of each entry
  Array<std::int32_t, 1> itypss;      // (maxsslib) type code of each entry
  Array<float, 3> dstss;              // (maxresss, maxresss, maxsslib) distance matrices
  Array<float, 2> sscut;              // (6, maxsslib) cut-off values
  std::int32_t iblktyp = 0;           // type "BLK"
  std::int32_t igaptyp = 0;           // type "GAP"
  std::int32_t ihohtyp = 0;           // type "HOH"
  random_state ranstate;              // ranseed, raninext, raninextp, raniff, ranma, ranaux, ranauxflag, ranauxtab
  Array<FixedText<25>, 1> brkres;     // (maxrestyp) PDB names
  Array<FixedText<4>, 1> chmres;      // (maxrestyp) CHARMM names
  Array<FixedText<1>, 1> trvres;      // (maxrestyp) one-letter codes
  Array<logical, 1> hetatm;           // (maxrestyp) HETATM types
  Array<std::int8_t, 1> stdres;       // (maxrestyp) standard parent type
  Array<std::int8_t, 1> stdres_nodef; // (maxrestyp) parent as written in the library
  std::int32_t idefres = 0;           // default parent type
  std::int32_t ichrtab[256] = {};     // residue type of each one-letter code
  std::int32_t nmnch = 0;             // main-chain classes
  std::int32_t mnchmap[21][36][36] = {};  // (36, 36, 21) class of each (phi, psi) bin, 0 = none
  FixedText<64> mnchsym;              // class symbols; a class is its symbol's position
  std::int32_t mxdihopt = 0;          // most classes of any dihedral
  std::int32_t mxdihlib = 0;          // most dihedrals of any residue type
  FixedText<4> dihnam[9];             // dihedral type names
  Array<float, 3> amnch;              // (6, 2, maxrestyp) main-chain class tables
  Array<float, 3> smnch;              // (6, 2, maxrestyp)
  Array<float, 2> rmnch;              // (6, maxrestyp)
  Array<float, 2> wmnch;              // (6, maxrestyp) class weights
  Array<float, 2> rrwght;             // (maxrestyp, maxrestyp) residue-residue matrix
  Array<float, 3> adihlib;            // (maxdihcls, 9, maxrestyp) class angle, radians
  Array<float, 4> dihcls;             // (2, maxdihcls, 9, maxrestyp) class range, radians
  Array<float, 3> sdihlib;            // (maxdihcls, 9, maxrestyp) spread, radians
  Array<float, 3> wdihlib;            // (maxdihcls, 9, maxrestyp) weight
  Array<std::int32_t, 1> ndihlib;     // (maxrestyp) dihedrals of each type
  Array<std::int32_t, 2> ndihopt;     // (9, maxrestyp) classes of each dihedral
  Array<FixedText<4>, 3> dihlib;      // (4, 9, maxrestyp) atom names of each dihedral
  Array<float, 2> vdwcnt;             // (maxatmtyp, 11) radius of each atom type per set
  Array<FixedText<4>, 1> chmatm;      // (maxatmtyp) CHARMM atom-type names
  std::int32_t nvdwset = 0;           // radius sets (at most 11)
  std::int32_t nresgrp = 0;           // residue groups (at most 5)
  std::int32_t nrescls[5] = {};       // member lines of each group (at most 22)
  trv::topology topology;
  trv::parameters parameters;
  void* owner = nullptr;
  libraries* prev = nullptr;
  libraries* next = nullptr;
  FixedText<64> resgrp[5][22];        // (22, 5) member lines of each group
  residue_lookup* lookup = nullptr;   // tables derived from the above (objects/residue_lookup.hpp)
};
static_assert(std::is_standard_layout_v<libraries>);
static_assert(offsetof(libraries, nresss) == 32 && offsetof(libraries, ranstate) == 404);
static_assert(offsetof(libraries, brkres) == 1040 && offsetof(libraries, ichrtab) == 1476);
static_assert(offsetof(libraries, mnchmap) == 2504 && offsetof(libraries, amnch) == 111480);
static_assert(offsetof(libraries, topology) == 113000 && offsetof(libraries, owner) == 114752);
static_assert(offsetof(libraries, resgrp) == 114776 && sizeof(libraries) == 121824);

namespace memory_libraries {

// A new record, sized to one entry of everything, on the live list.
// Refuses to run before start-up.
void new_libraries(libraries*& out);
// Unlinks, releases everything the record owns and the record.
void free_libraries(libraries* libs);
// The creation values, a fresh topology and parameters part, and the
// sizing of alloc_libraries. The live-list links and the owner stay.
void init_libraries(libraries& libs);
// Sizes every array to the current capacities (keeping contents), then the
// topology and the parameters.
void alloc_libraries(libraries& libs);
// Releases the 24 arrays, the look-up tables, the topology and the
// parameters.
void dealloc_libraries(libraries& libs);
// Bytes held by all live records from `head` on; row at level 2 or more.
std::int64_t mem1libraries(const libraries* head, std::string_view row, int level);

}  // namespace memory_libraries

namespace alloc_routines {
// Raises maxrestyp, maxatmtyp and maxsslib to their counts, maxdihcls above
// every ndihopt value and maxresss to every nresss value, re-sizes the
// record and writes the memory report when memory logging is on.
void amaxlibraries(libraries& libs);
}  // namespace alloc_routines

}  // namespace trv
