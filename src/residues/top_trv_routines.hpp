// The library-path file and the process-wide libraries read at start-up.
//
// `inienv` finds the library-path file from the environment
// (LIBS_LIB10v6, else ROZOVEDAVO10v6/trvlib/libs.lib) and fills the path
// variables of the *_common modules from its "KEY value" lines. `topinit`
// then reads the coefficient table, the MDT table list, the atom
// equivalences and the feature library into their process-wide tables.
#pragma once

#include "objects/memory_model.hpp"

#include <string_view>

namespace trv::top_trv_routines {

// Reads the library-path file into the path variables (top_common,
// sigma_common, ...) and hands the library directory to path expansion
// ("${LIB}"). Fails (after its report) when neither environment variable
// is set, or when the file cannot be opened or read. Values are stored as
// written, without expansion.
void inienv();

// Creates the global name pool when there is none, then reads the four
// start-up libraries, stopping at the first that fails.
void topinit();

// Sets the model's residue range from two residue identifiers ("10:A",
// "FIRST:@", "LAST:"): each is split into a residue text and a chain text
// (atom_residue_routines::resparse2, which puts an identifier that names a
// residue of the model into normal form); the first 14 characters of the
// residue text go to seq.rng_res, the chain to seq.rng_chain.
void getchnrng(std::string_view first, std::string_view last, model& mdl);

}  // namespace trv::top_trv_routines
