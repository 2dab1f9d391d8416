// The library-path file and the process-wide libraries read at start-up.
//
// `inienv` finds the library-path file from the environment
// (LIBS_LIB10v6, else ROZOVEDAVO10v6/trvlib/libs.lib) and fills the path
// variables of the *_common modules from its "KEY value" lines. `topinit`
// then reads the coefficient table, the MDT table list, the atom
// equivalences and the feature library into their process-wide tables;
// `read_all_libs` reads the residue and atom libraries of one `libraries`
// object and checks that they agree with each other. Also the small
// helpers of the commands: the check of a file's atom types against the
// radii library, the residue range of a model and the residue-span range
// of a restraints record.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_restraints.hpp"
#include "runtime/fixed_text.hpp"

#include <tarvesse/file.h>

#include <span>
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

// Reads the libraries of one object, stopping at the first failure (the
// tables read until then stay): the residue types from the caller's open
// file `restyp` (not closed), then the files of the keys RESGRP_LIB,
// SSTRUC_LIB, RESDIH_LIB and RADII_LIB; special_common::iatund becomes the
// index of "UNDF" among the atom types (627 when there is none) and the
// atom-type capacity is raised to the count; then MNCHDEF_LIB (the grids
// give the class count N), MNCH_LIB, MNCH1_LIB into wmnch, MNCH2_LIB and
// MNCH3_LIB into cmpcsr_common::wmnch2 and wmnch3 (each must give N
// classes: 632 to 635 with N and the file's count), and the distance
// matrix RR_MAT into rrwght (a similarity matrix is 636 with its kind).
void read_all_libs(libraries& libs, trv_file* restyp);

// Checks that `names` are the atom types of the radii library in number
// (628: the count given, the library's and `file`) and order (630 at the
// first difference: the library's name, the given one and `file`). Names
// compare as blank-padded texts: trailing blanks do not matter, case does.
void check_atom_types_names(std::span<const FixedText<4>> names, const libraries& libs, std::string_view file);

// Stores the residue-span range (first, last) in the restraints record.
void set_rsr_range(restraints& rsr, int first, int last);

}  // namespace trv::top_trv_routines
