// The exported alignment commands family (<tarvesse/alignment_commands.h>):
// ALIGN, ALIGN2D, ALIGN3D, MALIGN, MALIGN3D, the consensus alignment, ID_TABLE, SEQCOMP,
// segment matching on an alignment, the structure comparison, the alignment
// checks against the templates and the comparison with a reference alignment.
#include <tarvesse/alignment_commands.h>

#include "alignment/sequence/align2d_module.hpp"
#include "alignment/sequence/align_consensus_module.hpp"
#include "alignment/sequence/align_module.hpp"
#include "alignment/sequence/compare_alignments_module.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/id_table_module.hpp"
#include "alignment/sequence/malign_module.hpp"
#include "alignment/sequence/segment_matching_module.hpp"
#include "alignment/sequence/sequence_comparison_module.hpp"
#include "alignment/structure/align3d_module.hpp"
#include "alignment/structure/check_alignment_module.hpp"
#include "alignment/structure/compare_module.hpp"
#include "alignment/structure/malign3d_module.hpp"
#include "alignment/talign/talign_module.hpp"
#include "interface/c_arguments.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/failure.hpp"

#include <algorithm>
#include <string_view>

namespace trv {
namespace {

using c_arguments::list_of;
using c_arguments::text_of;

// The command on its 65 parameters; the residue-class count comes from the
// matrix kind.
void trv_talign_f(talign_module::talign_parameters& p, std::string_view rr_matrix_kind)
{
  // Trims blanks at both ends of the matrix kind. find_last_not_of gives the last non-blank index,
  // so the length is last - first + 1: "  GENERALIZED " has first 2 and last 12, giving
  // "GENERALIZED". An empty or all-blank kind gives an empty view.
  const auto first = rr_matrix_kind.find_first_not_of(' ');
  const std::string_view kind =
      first == std::string_view::npos
          ? std::string_view{}
          : rr_matrix_kind.substr(first, rr_matrix_kind.find_last_not_of(' ') - first + 1);
  // The match is exact and case-sensitive after trimming, so "generalized", an empty kind or any
  // other word selects 21 classes.
  p.residue_class_count = kind == "GENERALIZED" ? 5760 : 21;
  // Fixed at 6, which matches the six feature weights that trv_talign copies into p; the count is
  // not taken from the caller.
  p.feature_count = 6;
  // Set to 1 whatever the caller passed; no argument of trv_talign reaches this field.
  p.secondary_structure_flag = 1;
  // talign reads every setting from p and leaves its results in p as well: trv_talign reads
  // alignment_score and quality_score back from p after this call, whether it returns or throws.
  talign_module::talign(p);
}

// Forwards unchanged. The module takes the settings before the libraries, unlike the argument
// order of this wrapper.
void trv_align_f(alignment& aln, const libraries& libs, const compare_routines::alnseq_settings& settings)
{
  align_module::align(aln, settings, libs);
}

// Forwards to the module. The libraries are passed mutable, whereas the plain ALIGN path takes
// them const.
void trv_align2d_f(alignment& aln, const io_data& io, libraries& libs, const align2d_module::settings& settings)
{
  align2d_module::align2d(aln, io, settings, libs);
}

// Forwards to the module with the same argument reordering as align2d.
void trv_align3d_f(alignment& aln, const io_data& io, libraries& libs, const align3d_module::settings& settings)
{
  align3d_module::align3d(aln, io, settings, libs);
}

// Forwards to the module; the exported entry builds the settings, including both fit-file
// extensions.
void trv_malign3d_f(alignment& aln, const io_data& io, libraries& libs, const malign3d_module::settings& settings)
{
  malign3d_module::malign3d(aln, io, settings, libs);
}

// Forwards to the module. The energy data is not passed on, because trv_compare_structures copies
// only its contact shell into the settings.
void trv_compare_structures_f(alignment& aln, const io_data& io, libraries& libs, const compare_module::settings& settings)
{
  compare_module::compare(aln, io, settings, libs);
}

void trv_alignment_check_structures_f(alignment& aln, const io_data& io, libraries& libs, float cutoff, int& rows)
{
  // Zeroed first, so if the check throws, the assignment below never runs and the caller's rows
  // holds 0 rather than a stale count.
  rows = 0;
  rows = check_alignment_module::check_alignment_structures(aln, io, libs, cutoff);
}

void trv_alignment_check_seqstruc_f(alignment& aln, const io_data& io, libraries& libs, float cutoff, int& rows)
{
  // Same ordering as the structure check: rows is 0 whenever the check fails before returning.
  rows = 0;
  rows = check_alignment_module::check_alignment_seqstruc(aln, io, libs, cutoff);
}

void trv_alignment_compare_with_f(const alignment& aln, const alignment& reference, float& result)
{
  // Cleared first, so a failure in either alignment check or in the comparison leaves 0 in the
  // caller's result.
  result = 0.0f;
  // Both alignments are checked under the exported command's name, the working one first. A
  // failure on it means the reference is never examined.
  compare_routines::require_alignment(aln, "trv_alignment_compare_with");
  compare_routines::require_alignment(reference, "trv_alignment_compare_with");
  result = compare_alignments_module::compare_alignments(aln, reference);
}

// Forwards unchanged, with settings placed before the libraries as the module expects.
void trv_malign_f(alignment& aln, const libraries& libs, const malign_module::settings& settings)
{
  malign_module::malign(aln, settings, libs);
}

// The argument order (settings before libraries) mirrors the module's own signature.
void trv_alignment_consensus_f(alignment& aln, const align_consensus_module::settings& settings,
                               const libraries& libs)
{
  align_consensus_module::align_consensus(aln, settings, libs);
}

void trv_id_table_f(const alignment& aln, std::string_view matrix_file)
{
  // This name labels both the alignment check and the matrix allocation, so messages from either
  // step name id_table_f.
  constexpr std::string_view routine = "id_table_f";
  // Checked before aln.nseq is used to size the matrix below.
  compare_routines::require_alignment(aln, routine);
  Array<std::int32_t, 2> neqvid;
  // A square integer matrix with bounds 1..nseq in both dimensions, which id_table fills through
  // its element view. It is local, so none of its counts are returned to the caller.
  memory_array::alloc2int(neqvid, 1, aln.nseq, 1, aln.nseq, false, routine, "neqvid");
  id_table_module::id_table(aln, matrix_file, neqvid.elements());
}

// The command works on the model's B-factors and first atoms in place.
void trv_compare_sequences_f(const alignment& aln, model& mdl, const libraries& libs,
                             const sequence_comparison_module::settings& settings)
{
  // Checked before any member of mdl.cd is touched, so a model without coordinates fails here
  // under the exported name.
  atom_residue_routines::require_model(mdl, "trv_compare_sequences");
  // The B-factor and first-atom arrays are handed over as element views of the model's own
  // storage. Whatever the comparison writes into them stays in the model.
  sequence_comparison_module::sequence_comparison(aln, mdl.cd.biso.elements(), mdl.cd.iatmr1.elements(), mdl.seq,
                                                  mdl.cd, libs.maxrestyp, settings, libs);
}

void trv_segment_matching_f(alignment& aln, const libraries& libs, const segment_matching_module::settings& settings)
{
  constexpr std::string_view routine = "segment_matching_f";
  Array<float, 2> rrwght;
  // A maxrestyp by maxrestyp real matrix, 1-based, passed to the module as the whole array rather
  // than an element view. It lives only for this call.
  memory_array::alloc2real(rrwght, 1, libs.maxrestyp, 1, libs.maxrestyp, false, routine, "rrwght");
  segment_matching_module::segment_matching(aln, rrwght, settings, libs);
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// Every exported entry in this block follows the same pattern: it runs its body inside c_boundary
// under its own name with the caller's ierr. It converts C integers to flags by != 0 and casts
// each void* back to the object type it must point to. gap_penalties_1d must hold at least two
// values: opening, then extension.
void trv_align(void* alignment, void* libraries, int off_diagonal, int local_alignment, float matrix_offset,
               const float* gap_penalties_1d, int read_weights, int write_weights, int n_subopt, float subopt_offset,
               int sequence_weighting, float profile_weight, const char* align_what, const char* weights_type,
               const char* input_weights_file, const char* output_weights_file, const char* rr_file, int overhang,
               int align_block, float break_break_bonus, int* ierr)
{
  c_boundary("trv_align", ierr, [&] {
    // The diagonal gap score is fixed at 0 here, and no argument of this entry reaches it.
    const compare_routines::alnseq_settings settings{.rr_file = text_of(rr_file),
                                                     .align_block = align_block,
                                                     .gap_open = gap_penalties_1d[0],
                                                     .gap_extend = gap_penalties_1d[1],
                                                     .gap_diagonal = 0.0f,
                                                     .off_diagonal = off_diagonal,
                                                     .overhang = overhang,
                                                     .local = local_alignment != 0,
                                                     .matrix_offset = matrix_offset,
                                                     .align_what = text_of(align_what),
                                                     .read_scores = read_weights != 0,
                                                     .write_scores = write_weights != 0,
                                                     .scores_in_file = text_of(input_weights_file),
                                                     .scores_out_file = text_of(output_weights_file),
                                                     .n_subopt = n_subopt,
                                                     .subopt_offset = subopt_offset,
                                                     .use_weights = sequence_weighting != 0,
                                                     .pseudocount = profile_weight,
                                                     .weights_type = text_of(weights_type),
                                                     .break_bonus = break_break_bonus};
    // The libraries are passed const; this command only reads them.
    trv_align_f(*static_cast<trv::alignment*>(alignment), *static_cast<const trv::libraries*>(libraries), settings);
  });
}

void trv_align2d(void* alignment, void* io_data, void* libraries, int overhang, int align_block, const char* rr_file,
                 const char* align_what, int off_diagonal, int max_gap_length, int local_alignment, float matrix_offset,
                 const float* gap_penalties_1d, const float* gap_penalties_2d, int surface_type, int gap_function,
                 const float* fix_offsets, int read_weights, int write_weights, const char* input_weights_file,
                 const char* output_weights_file, int n_subopt, float subopt_offset, int read_profile,
                 const char* profile_file, int write_gap_costs, const char* gap_costs_file, int sequence_weighting,
                 float profile_weight, const char* weights_type, float break_break_bonus, int* ierr)
{
  c_boundary("trv_align2d", ierr, [&] {
    // The settings are not const because the two arrays below are filled after the designated
    // initialisers. strand_code is fixed at 1.
    align2d_module::settings settings{.align_what = text_of(align_what),
                                      .rr_file = text_of(rr_file),
                                      .off_diagonal = off_diagonal,
                                      .overhang = overhang,
                                      .max_gap = max_gap_length,
                                      .local = local_alignment != 0,
                                      .matrix_offset = matrix_offset,
                                      .align_block = align_block,
                                      .gap_open = gap_penalties_1d[0],
                                      .gap_extend = gap_penalties_1d[1],
                                      .surface_type = surface_type,
                                      .strand_code = 1,
                                      .gap_function = gap_function != 0,
                                      .read_scores = read_weights != 0,
                                      .write_scores = write_weights != 0,
                                      .scores_in_file = text_of(input_weights_file),
                                      .scores_out_file = text_of(output_weights_file),
                                      .n_subopt = n_subopt,
                                      .subopt_offset = subopt_offset,
                                      .read_profile = read_profile != 0,
                                      .profile_file = text_of(profile_file),
                                      .write_gap_costs = write_gap_costs != 0,
                                      .gap_costs_file = text_of(gap_costs_file),
                                      .use_weights = sequence_weighting != 0,
                                      .pseudocount = profile_weight,
                                      .weights_type = text_of(weights_type),
                                      .break_bonus = break_break_bonus};
    // gap_penalties_2d must hold at least as many floats as settings.gap_2d has elements, and
    // fix_offsets as many as settings.fix_offsets. copy_n reads exactly that many.
    std::copy_n(gap_penalties_2d, settings.gap_2d.size(), settings.gap_2d.begin());
    std::copy_n(fix_offsets, settings.fix_offsets.size(), settings.fix_offsets.begin());
    trv_align2d_f(*static_cast<trv::alignment*>(alignment), *static_cast<const trv::io_data*>(io_data),
                  *static_cast<trv::libraries*>(libraries), settings);
  });
}

void trv_align3d(void* alignment, void* io_data, void* libraries, int off_diagonal, int overhang, int local_alignment,
                 float matrix_offset, const float* gap_penalties_3d, int realign, const char* fit_atoms,
                 int align3d_trf, const char* output, int multiple_starts, int* ierr)
{
  c_boundary("trv_align3d", ierr, [&] {
    // gap_penalties_3d supplies two values, opening then extension, like the one-dimensional
    // penalties of the sequence commands.
    const align3d_module::settings settings{.off_diagonal = off_diagonal,
                                            .overhang = overhang,
                                            .local_alignment = local_alignment != 0,
                                            .matrix_offset = matrix_offset,
                                            .gap_open = gap_penalties_3d[0],
                                            .gap_extend = gap_penalties_3d[1],
                                            .realign = realign != 0,
                                            .fit_atoms = text_of(fit_atoms),
                                            .align3d_trf = align3d_trf != 0,
                                            .output = text_of(output),
                                            .multiple_starts = multiple_starts != 0};
    trv_align3d_f(*static_cast<trv::alignment*>(alignment), *static_cast<const trv::io_data*>(io_data),
                  *static_cast<trv::libraries*>(libraries), settings);
  });
}

void trv_malign(void* alignment, void* libraries, const char* rr_file, int off_diagonal, int local_alignment,
                float matrix_offset, int overhang, int align_block, const float* gap_penalties_1d, int* ierr)
{
  c_boundary("trv_malign", ierr, [&] {
    // Only the residue file, block, offsets and one-dimensional gap penalties reach MALIGN; it has
    // no weighting or suboptimal settings.
    const malign_module::settings settings{.rr_file = text_of(rr_file),
                                           .off_diagonal = off_diagonal,
                                           .overhang = overhang,
                                           .local = local_alignment != 0,
                                           .matrix_offset = matrix_offset,
                                           .align_block = align_block,
                                           .gap_open = gap_penalties_1d[0],
                                           .gap_extend = gap_penalties_1d[1]};
    trv_malign_f(*static_cast<trv::alignment*>(alignment), *static_cast<const trv::libraries*>(libraries), settings);
  });
}

void trv_malign3d(void* alignment, void* io_data, void* libraries, int off_diagonal, int overhang,
                  int local_alignment, float matrix_offset, const float* gap_penalties_3d, int realign,
                  const char* fit_atoms, const char* output, int write_whole_pdb, int current_directory,
                  int write_fit, const char* fit_file_extensions, int extension_width, int* ierr)
{
  c_boundary("trv_malign3d", ierr, [&] {
    // fit_file_extensions is read as a block of entries of extension_width characters each. Entry
    // 0 becomes the old extension and entry 1 the new one.
    const malign3d_module::settings settings{
        .off_diagonal = off_diagonal,
        .overhang = overhang,
        .local_alignment = local_alignment != 0,
        .matrix_offset = matrix_offset,
        .gap_open = gap_penalties_3d[0],
        .gap_extend = gap_penalties_3d[1],
        .realign = realign != 0,
        .fit_atoms = text_of(fit_atoms),
        .output = text_of(output),
        .write_whole_pdb = write_whole_pdb != 0,
        .current_directory = current_directory != 0,
        .write_fit = write_fit != 0,
        .old_extension = c_arguments::block_text(fit_file_extensions, extension_width, 0),
        .new_extension = c_arguments::block_text(fit_file_extensions, extension_width, 1)};
    trv_malign3d_f(*static_cast<trv::alignment*>(alignment), *static_cast<const trv::io_data*>(io_data),
                   *static_cast<trv::libraries*>(libraries), settings);
  });
}

void trv_compare_structures(void* alignment, void* energy_data, void* io_data, void* libraries,
                            int variability_function, int fit, const char* fit_atoms, const char* matrix_file,
                            const char* output, int plot_files, int refine_fit, const float* rms_cutoffs,
                            const char* varatom, int* ierr)
{
  c_boundary("trv_compare_structures", ierr, [&] {
    // One mutable reference serves both the dihedral tables copied into the settings and the call
    // below.
    auto& libs = *static_cast<trv::libraries*>(libraries);
    // rms_cutoffs must point to at least 11 floats, since the span is built with that fixed
    // length. energy_data is dereferenced only to read its contact shell.
    const compare_module::settings settings{
        .fit = fit != 0,
        .fit_atoms = text_of(fit_atoms),
        .variability_function = variability_function,
        .output = text_of(output),
        .rms_cutoffs = std::span<const float>(rms_cutoffs, 11),
        .contact_shell = static_cast<const trv::energy_data*>(energy_data)->contact_shell,
        .plot_files = plot_files != 0,
        .matrix_file = text_of(matrix_file),
        .varatom = text_of(varatom),
        .refine_fit = refine_fit != 0,
        .dihedral_types = libs.mxdihlib,
        .dihedral_classes = libs.mxdihopt,
        .dihedral_names = std::span<const FixedText<4>>(libs.dihnam)};
    trv_compare_structures_f(*static_cast<trv::alignment*>(alignment), *static_cast<const trv::io_data*>(io_data),
                             libs, settings);
  });
}

void trv_alignment_check_structures(void* alignment, void* io_data, void* libraries, float cutoff, int* rows,
                                    int* ierr)
{
  c_boundary("trv_alignment_check_structures", ierr, [&] {
    // rows is dereferenced without a null test, so the caller must supply a valid pointer. It
    // receives the row count, or 0 on failure.
    trv_alignment_check_structures_f(*static_cast<trv::alignment*>(alignment),
                                     *static_cast<const trv::io_data*>(io_data),
                                     *static_cast<trv::libraries*>(libraries), cutoff, *rows);
  });
}

void trv_alignment_check_seqstruc(void* alignment, void* io_data, void* libraries, float cutoff, int* rows,
                                  int* ierr)
{
  c_boundary("trv_alignment_check_seqstruc", ierr, [&] {
    // Same contract as the structure check: rows must be valid and is 0 unless the check
    // completes.
    trv_alignment_check_seqstruc_f(*static_cast<trv::alignment*>(alignment),
                                   *static_cast<const trv::io_data*>(io_data),
                                   *static_cast<trv::libraries*>(libraries), cutoff, *rows);
  });
}

void trv_alignment_compare_with(void* alignment, void* reference, float* result, int* ierr)
{
  c_boundary("trv_alignment_compare_with", ierr, [&] {
    // Both alignments are only read. result must be a valid pointer and receives 0 on any failure.
    trv_alignment_compare_with_f(*static_cast<const trv::alignment*>(alignment),
                                 *static_cast<const trv::alignment*>(reference), *result);
  });
}

void trv_alignment_consensus(void* alignment, void* libraries, int align_block, const float* gap_penalties_1d,
                             int read_weights, int write_weights, int sequence_weighting,
                             const char* input_weights_file, const char* output_weights_file,
                             const char* weights_type, float profile_weight, int* ierr)
{
  c_boundary("trv_alignment_consensus", ierr, [&] {
    // gap_penalties_1d supplies opening and extension as in ALIGN. Residue file, offsets and
    // overhang do not reach the consensus settings.
    const align_consensus_module::settings settings{.align_block = align_block,
                                                    .gap_open = gap_penalties_1d[0],
                                                    .gap_extend = gap_penalties_1d[1],
                                                    .read_scores = read_weights != 0,
                                                    .write_scores = write_weights != 0,
                                                    .scores_in_file = text_of(input_weights_file),
                                                    .scores_out_file = text_of(output_weights_file),
                                                    .use_weights = sequence_weighting != 0,
                                                    .pseudocount = profile_weight,
                                                    .weights_type = text_of(weights_type)};
    trv_alignment_consensus_f(*static_cast<trv::alignment*>(alignment),
                              settings, *static_cast<const trv::libraries*>(libraries));
  });
}

void trv_id_table(void* alignment, const char* matrix_file, int* ierr)
{
  // The only output is the file named by matrix_file; nothing is returned to the caller beyond
  // ierr.
  c_boundary("trv_id_table", ierr,
             [&] { trv_id_table_f(*static_cast<const trv::alignment*>(alignment), text_of(matrix_file)); });
}

void trv_compare_sequences(void* alignment, void* model, void* libraries, const char* rr_file, const char* matrix_file,
                           const char* variability_file, int allowed_gaps, int* ierr)
{
  c_boundary("trv_compare_sequences", ierr, [&] {
    // allowed_gaps is copied straight into the settings; the model named by the caller is changed
    // in place by the command.
    const sequence_comparison_module::settings settings{.rr_file = text_of(rr_file),
                                                        .matrix_file = text_of(matrix_file),
                                                        .variability_file = text_of(variability_file),
                                                        .allowed_gaps = allowed_gaps};
    trv_compare_sequences_f(*static_cast<const trv::alignment*>(alignment), *static_cast<trv::model*>(model),
                            *static_cast<const trv::libraries*>(libraries), settings);
  });
}

void trv_segment_matching(void* alignment, void* libraries, const char* rr_file, const char* distribution_file,
                          int align_block, const int* loops, int nloops, const int* shifts, int nshifts,
                          const int* n_growth, int nn_growth, const int* c_growth, int nc_growth, float cutoff,
                          int report_interval, const char* root, const char* file_code, const char* pir_extension,
                          int* ierr)
{
  c_boundary("trv_segment_matching", ierr, [&] {
    // Each integer list is built from its pointer and its own count (loops with nloops, shifts
    // with nshifts, and so on), so the counts must match the arrays.
    const segment_matching_module::settings settings{.rr_file = text_of(rr_file),
                                                     .distribution_file = text_of(distribution_file),
                                                     .align_block = align_block,
                                                     .loops = list_of(loops, nloops),
                                                     .shifts = list_of(shifts, nshifts),
                                                     .n_growth = list_of(n_growth, nn_growth),
                                                     .c_growth = list_of(c_growth, nc_growth),
                                                     .cutoff = cutoff,
                                                     .report_interval = report_interval,
                                                     .root = text_of(root),
                                                     .file_code = text_of(file_code),
                                                     .pir_extension = text_of(pir_extension)};
    trv_segment_matching_f(*static_cast<trv::alignment*>(alignment), *static_cast<const trv::libraries*>(libraries),
                           settings);
  });
}

// Only the two score pointers may be null. Every array argument is read with a fixed count: two
// each for the 1D and 3D gap penalties, eight for the 2D penalties, six feature weights and five
// fix offsets. edit_file_ext holds two entries of edit_file_ext_width characters each.
void trv_talign(void* alignment, void* io_data, void* libraries, const char* rr_matrix_kind, int no_ter, int overhang,
                int off_diagonal, float matrix_offset, const float* gap_penalties_1d, const float* gap_penalties_2d,
                const float* gap_penalties_3d, const float* feature_weights, float rms_cutoff, int fit,
                int accessibility_type, int fit_on_first, int gap_function, int align_block, int max_gap_length,
                const char* align_what, int read_weights, int write_weights, const char* input_weights_file,
                const char* output_weights_file, int weigh_sequences, float pseudo_count_weight,
                const float* fix_offsets, int scale_by_residue_matrix, const char* comparison_type,
                const char* matrix_comparison, const char* alignment_type, const char* edit_file_ext,
                int edit_file_ext_width, const char* weights_type, float* alignment_score, int similarity_mode,
                const char* background_file, const char* tree_distance_file, const char* tree_dendrogram_file,
                float pssm_lambda, int length_overhang, float length_overhang_factor, int length_overhang_min_diff,
                int local_alignment, int improve_alignment, const char* fit_atoms, const char* output,
                int write_whole_pdb, int current_directory, int write_fit, int fit_pdbnam, const char* rr_file,
                int n_subopt, float subopt_offset, int align3d_trf, int normalize_pp_scores, float gap_gap_score,
                float gap_residue_score, float* quality_score, int window_half_width, int matrix_offset_3d,
                float break_break_bonus, int* ierr)
{
  c_boundary("trv_talign", ierr, [&] {
    // Unlike the != 0 tests of the other entries, only bit 0 counts here: 1 and 3 are true, but 2
    // and 4 are false.
    const auto truth = [](int v) { return (v & 1) != 0; };
    // Every text is copied into an owning std::string, so p keeps its texts independent of the
    // caller's buffers for the whole command.
    const auto text = [](const char* t) { return std::string(text_of(t)); };
    talign_module::talign_parameters p;
    // The object pointers are stored as given, without a null test; talign is the first code to
    // use them.
    p.aln = static_cast<trv::alignment*>(alignment);
    p.io = static_cast<trv::io_data*>(io_data);
    p.libs = static_cast<trv::libraries*>(libraries);
    p.no_ter = truth(no_ter);
    p.off_diagonal = off_diagonal;
    p.overhang = overhang;
    p.local_alignment = truth(local_alignment);
    p.matrix_offset = matrix_offset;
    // Only elements 0 and 1 of each array are read; the array is assigned as a brace pair.
    p.gap_penalties_3d = {gap_penalties_3d[0], gap_penalties_3d[1]};
    p.gap_penalties_1d = {gap_penalties_1d[0], gap_penalties_1d[1]};
    p.improve_alignment = truth(improve_alignment);
    p.fit_atoms = text(fit_atoms);
    p.output = text(output);
    p.write_whole_pdb = truth(write_whole_pdb);
    p.current_directory = truth(current_directory);
    p.write_fit = truth(write_fit);
    p.fit_pdbnam = truth(fit_pdbnam);
    std::copy_n(feature_weights, 6, p.feature_weights.begin());
    p.rr_file = text(rr_file);
    p.n_subopt = n_subopt;
    p.subopt_offset = subopt_offset;
    p.align3d_trf = truth(align3d_trf);
    p.normalize_pp_scores = truth(normalize_pp_scores);
    p.gap_gap_score = gap_gap_score;
    p.gap_residue_score = gap_residue_score;
    p.rms_cutoff = rms_cutoff;
    p.fit = truth(fit);
    p.accessibility_type = accessibility_type;
    p.fit_on_first = truth(fit_on_first);
    p.gap_function = truth(gap_function);
    std::copy_n(gap_penalties_2d, 8, p.gap_penalties_2d.begin());
    p.align_block = align_block;
    p.max_gap_length = max_gap_length;
    p.align_what = text(align_what);
    p.read_weights = truth(read_weights);
    p.write_weights = truth(write_weights);
    p.input_weights_file = text(input_weights_file);
    p.output_weights_file = text(output_weights_file);
    p.weigh_sequences = truth(weigh_sequences);
    p.pseudo_count_weight = pseudo_count_weight;
    std::copy_n(fix_offsets, 5, p.fix_offsets.begin());
    p.scale_by_residue_matrix = truth(scale_by_residue_matrix);
    p.comparison_type = text(comparison_type);
    p.matrix_comparison = text(matrix_comparison);
    p.alignment_type = text(alignment_type);
    // Two edit-file extensions, entries 0 and 1 of the fixed-width block.
    for (int k = 0; k < 2; ++k) {
      const std::string_view ext = c_arguments::block_text(edit_file_ext, edit_file_ext_width, k);
      const auto last = ext.find_last_not_of(' ');
      // Trailing blanks are cut: with width 5, "pdb  " becomes "pdb". An all-blank entry gives
      // npos, hence a length of 0 and an empty string. Leading blanks are kept.
      p.edit_file_ext[static_cast<std::size_t>(k)] = std::string(ext.substr(0, last == std::string_view::npos ? 0 : last + 1));
    }
    p.weights_type = text(weights_type);
    p.similarity_mode = truth(similarity_mode);
    p.background_file = text(background_file);
    p.tree_distance_file = text(tree_distance_file);
    p.tree_dendrogram_file = text(tree_dendrogram_file);
    p.pssm_lambda = pssm_lambda;
    p.length_overhang = truth(length_overhang);
    p.length_overhang_factor = length_overhang_factor;
    p.length_overhang_min_diff = length_overhang_min_diff;
    p.window_half_width = window_half_width;
    // The integer argument is widened to float, because the parameter block stores this offset as
    // a real.
    p.matrix_offset_3d = static_cast<float>(matrix_offset_3d);
    p.break_break_bonus = break_break_bonus;
    // The results are cleared before anything can fail.
    if (alignment_score != nullptr) *alignment_score = 0.0f;
    // Each pointer is tested on its own, so a caller may ask for one score and pass null for the
    // other.
    if (quality_score != nullptr) *quality_score = 0.0f;
    // The catch exists only to copy out scores before the failure leaves; it does not handle the
    // error.
    try {
      trv_talign_f(p, text_of(rr_matrix_kind));
    } catch (...) {
      // On failure, whatever p holds at that point (its initial value or a partial result from
      // talign) is copied to each non-null pointer.
      if (alignment_score != nullptr) *alignment_score = p.alignment_score;
      if (quality_score != nullptr) *quality_score = p.quality_score;
      // Rethrown unchanged, so c_boundary still receives the failure and reports it through ierr.
      throw;
    }
    // On success both results come from p, written there by talign.
    if (alignment_score != nullptr) *alignment_score = p.alignment_score;
    if (quality_score != nullptr) *quality_score = p.quality_score;
  });
}

}  // extern "C"
