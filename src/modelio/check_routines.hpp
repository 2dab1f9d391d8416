// Consistency checks that commands run before they use a model, a template
// structure, an alignment entry or a restraint set, and the structure check
// at the end of a model read.
//
// Every check but chk_aln_model returns normally: its result is an error
// flag (0 passed, 1 failed) together with its numbered messages, and the
// caller decides whether to stop. chk_aln_model is a guard: it fails by
// throwing trv::Failure after its message. Warnings never set the flag. Messages carry the routine
// tag that the caller passes, except where a check has its own tag. Only
// chk_schedule (the step), chk_rsr_mean (deviations) and chk_rsr_space
// (capacities) change what they are given.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_coordinates.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_restraints.hpp"
#include "objects/memory_sequence.hpp"

#include <span>
#include <string_view>

namespace trv::check_routines {

// ---- Models, templates and sequences ----------------------------------------

// Message 686 ("chk_structure") for every alpha carbon whose residue is the
// residue of the previous alpha carbon.
void chk_structure(std::string_view file_name, const coordinates& cd, const sequence& seq);

// Compares the sequence read from the atom file of alignment entry `entry`
// (`cd`, `seq`) with the entry's sequence, by one-letter code; an unknown
// alignment residue matches anything. The first differing residue gives
// message 291 and its report, but only while the error log is on; a length
// difference gives 290 and its report. `format` is "pdb" or "mmcif".
int chk_sequence(std::string_view format, int entry, const coordinates& cd, const sequence& seq,
                 const alignment& aln, std::string_view routine, const libraries& libs);
// The window report around position p0 (b residues before, a after).
void show_mismatch(int p0, int entry, const alignment& aln, const sequence& seq, int before, int after,
                   const libraries& libs);
// The two paragraphs that explain a sequence mismatch.
void mismatch_explain();
// The alignment sequence and the atom-file sequence of a residue range
// that matched nothing.
void show_seq_not_found(std::string_view aln_text, std::string_view pdb_text);
// A sequence to the error log in lines of at most 75 characters.
void log_sequence(std::string_view text);

// Message 282 and flag 1 for the first of entries 1..n whose structure has
// not been read.
int chk_template_struc(const alignment& aln, int n, std::string_view routine);
// A model's residues against those of its alignment entry: different
// residue counts fail with 340 (model's count, entry's count); otherwise
// every position whose residue types differ (compared by number) is
// reported with 339 (position, both types, both one-letter codes).
void chk_aln_model(const sequence& model_seq, const sequence& entry_seq, const libraries& libs);
// Message 449 when no atom is selected; with no atom in the model also 450
// and flag 1.
int chk_model(int nselected, int natm, std::string_view routine);
// A step outside 1..nstep gives message 451 and becomes nstep; with no
// steps also 452 and flag 1.
int chk_schedule(int& step, int nstep, std::string_view routine);
// Message 588 and flag 1 when residues of the model have a topology entry
// but the model has no topology or no parameters have been read.
int chk_need_topology(const model& mdl, const libraries& libs, std::string_view routine);

// ---- Restraints -----------------------------------------------------------------

// True for the angular feature types 2, 3, 4; for a type above 15 the user
// feature's answer, with its status in `ierr`.
bool isangle(int feature_type, int& ierr);

// The number of derivative values stored with a cubic-spline restraint
// (form 10) of d features: the product P of the grid-point counts, times d
// when d > 1; 0 for any other form.
int get_spline_space_deriv(std::span<const int> block);

// Form, group and feature types of one restraint's integer block, then for
// form 10 its spline parameters (chk_rsr_spline). Ranges are inclusive.
struct rsr_limits {
  int nforms = 0;          // built-in forms 1..nforms
  int nfeatures = 0;       // built-in feature types 1..nfeatures
  int ngroups = 0;         // physical groups 0..ngroups
  int user_feature[2] = {0, -1};
  int user_form[2] = {0, -1};
};
int chk_rsr_type(std::span<const int> block, std::span<const float> params, const rsr_limits& limits,
                 int restraint, std::string_view routine, bool derivatives);
// The parameter count and the grids of a spline of `nfeat` features.
int chk_rsr_spline(std::span<const int> block, int nfeat, std::span<const float> params, int restraint,
                   std::string_view routine, bool derivatives);
// Grids a spline can be precomputed on, for a spline given with its values:
// every feature at least 2 points and a positive spacing, a periodic one
// (negative kind) its upper end above its lower end. Message 688 (open) or
// 689 (periodic) with the restraint, feature, points, lower and upper end
// and spacing, and 1, for the first that fails.
int chk_rsr_spline_grid(std::span<const int> block, int nfeat, std::span<const float> params, int restraint,
                        std::string_view routine);
// The atoms a built-in feature type reads: 2 for types 1 and 6, 3 for 2, 4
// for 3 and 4, 1 for 7 to 11, 8 for 12; 0 (any number) for type 5 and user
// types.
int feature_atoms_needed(int feature_type);
// The atom counts of a restraint's features against its atoms: every
// further feature's count at least 0, their sum at most natm, and each
// feature at least feature_atoms_needed of its type. Message 398
// (restraint, feature) and 1 for the first that fails.
int chk_rsr_feature_atoms(std::span<const int> block, int restraint, std::string_view routine);
// Atom indices atoms(first..last) (1-based positions) must be at least 1,
// and at most `upper` when it is above 0; message 333 for the first that
// is not.
int chk_rsr_indatm(std::span<const int> atoms, int first, int last, int restraint, std::string_view routine,
                   int upper = 0);
// Weights and deviations of restraint i of a model (448 error, 444
// warning) and its atoms inside 1..natm (299).
int chk_rsr_consistency(int natm, const restraints& rsr, int i, std::string_view routine);
// Widens the deviations of multi-Gaussian modes whose means lie more than
// `limit` deviations apart (message 644 per widened pair).
int chk_rsr_mean(restraints& rsr, int i, float limit, std::string_view routine);
// Grows the restraint set before restraints, parameters and atoms are
// appended.
void chk_rsr_space(restraints& rsr, int add_restraints, int add_params, int add_atoms);
// The MDT set-up's restraint kind against the alignment and the libraries.
int chk_rsr_mdt(int kind, int nproteins, const alignment& aln, int nbins, int ndihc, int nmnch,
                std::string_view routine, int mnch_limit = 50);
// Messages 453 and 454 when no restraint is picked.
void chk_rsr(int nrestraints, int npicked, std::string_view routine);
// Messages 455-458 on the dynamic non-bonded switches.
void chk_rsr_combination(bool soft_sphere, bool lennard_jones, bool class_pairs, std::string_view routine);

}  // namespace trv::check_routines
