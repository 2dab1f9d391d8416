// Process-wide residue facts shared by every subsystem.
//
// The residue-type reader sets the special type indices and the alignment
// characters from the last residue-type library read into any `libraries`
// object (a later read into another object overwrites them). The
// process-wide string pool of topology entry names,
// `residues_common::strpool`, belongs to the same module but is declared
// with the record lifecycle (objects/residues_common.hpp), which creates and
// releases it; this header includes it.
#pragma once

#include "objects/residues_common.hpp"
#include "runtime/fixed_text.hpp"

#include <array>

namespace trv::residues_common {

inline int iglytyp = 0;  // type whose PDB names include "GLY"
inline int icystyp = 0;  // "CYS"
inline int iprotyp = 0;  // "PRO"
inline int ibrktyp = 0;  // "BRK": a chain break in an alignment

// Optional types (0 when the residue table lacks them): the ambiguous
// Asp/Asn and Glu/Gln types, the two charged or neutral histidine forms
// and hydroxyproline.
inline int iasxtyp = 0;  // "ASX"
inline int iglxtyp = 0;  // "GLX"
inline int ihsetyp = 0;  // "HSE"
inline int ihsptyp = 0;  // "HSP"
inline int ihyptyp = 0;  // "HYP"

inline char gap1 = ' ';  // one-letter code of the GAP type: the alignment gap character
inline char brk1 = ' ';  // one-letter code of the BRK type: the chain-break character

// Table of 5-character residue names searched by iedsm2int. It starts
// empty (all blanks) and nothing in the library fills it.
inline std::array<FixedText<5>, 5760> edsm_res{};

}  // namespace trv::residues_common
