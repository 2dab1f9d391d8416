// The exported legacy family (<tarvesse/legacy.h>).
#include <tarvesse/legacy.h>

#include "alignment/sequence/expand_alignment_module.hpp"
#include "alignment/sequence/make_chains_module.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "energy/pick_atoms_module.hpp"
#include "interface/c_arguments.hpp"
#include "interface/top_routines.hpp"
#include "modelio/read_model_module.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/memory_cg_optimizer.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_md_optimizer.hpp"
#include "modelio/write_model_module.hpp"
#include "modelio/write_pdb_xref_module.hpp"
#include "optimize/optimize_module.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "optimize/schedule_module.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/top_trv_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/exits.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_search.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/legacy_units.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/sched_common.hpp"
#include "runtime/trv_file.hpp"
#include "topology/read_parameters_module.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {
namespace {

using c_arguments::block_text;
using c_arguments::text_of;

// The file name placed after the directory, in a text of both lengths and
// 30 characters more.
std::string full_name(std::string_view dir, std::string_view file)
{
  // The text is resized to room for both names plus 30 blanks, so prefix can put dir in front
  // inside the buffer. The trailing blanks are trimmed afterwards. For example, dir of 4 and file
  // of 5 characters give a 39-character buffer.
  std::string name(file);
  name.resize(dir.size() + file.size() + 30, ' ');
  io_routines::prefix(dir, std::span<char>(name));
  return std::string(rtrim_blanks(name));
}

// The unit number is checked before anything is connected. The result of connect_unit is returned,
// which the C wrapper hands back as nlines.
int trv_top_open_f(const int& unit, std::string_view file, std::string_view dir, std::string_view status,
                   std::string_view access)
{
  legacy_units::check_unit_range(unit, "trv_top_open_f");
  return legacy_units::connect_unit(unit, full_name(dir, file), status, access, "READWRITE");
}

char* trv_top_read_f(const int& unit)
{
  // The fixed-width line from read_unit becomes a C string. trv_top_read frees it with g_free when
  // the caller gives no line pointer.
  return cstring_from_fixed_(legacy_units::read_unit(unit, "trv_top_read_f"));
}

void trv_top_write_f(const int& unit, const char* strings, const int& length, const int& n)
{
  std::vector<std::string_view> texts;
  // strings holds n texts of length characters each. Their trailing blanks are kept here, unlike
  // in text_block.
  for (int k = 0; k < n; ++k) texts.push_back(block_text(strings, length, k));
  legacy_units::write_unit(unit, texts, "trv_top_write_f");
}

// Writes message 529 and ends the program through finish_ok. It never returns.
[[noreturn]] void trv_top_stop_f()
{
  io_routines::wrtmsg(529, "trv_top_stop_f");
  finish_ok();
}

void trv_top_error_f(const int& status, const int& level)
{
  // Only status >= level ends the program. For example, status 1 with level 2 returns at once.
  if (status < level) return;
  char text[201];
  // The fixed prefix plus two 8-wide integers fits well within the 201-character buffer.
  std::snprintf(text, sizeof text, "%s%8d%8d", "top_error__E> ERROR_STATUS >= STOP_ON_ERROR: ", status, level);
  log_routines::logerror(text);
  finish_error(" ");
}

void trv_top_switch_trace_f(model& mdl, std::string_view file, std::string_view dir)
{
  // An existing trace file is closed first. If that close fails, no new file is opened.
  if (mdl.trace_file) {
    int ierr = 0;
    closef_(mdl.trace_file, ierr);
    if (ierr) fail();
  }
  mdl.trace_file = openf_(full_name(dir, file), "w");
}

int trv_top_read_model2_f(model& mdl, const io_data& io, libraries& libs, const char* code, const char* format,
                          const char* range, int range_length)
{
  // range holds two texts of range_length characters, the first and the last of the chain range,
  // and both are given to getchnrng.
  top_trv_routines::getchnrng(block_text(range, range_length, 0), block_text(range, range_length, 1), mdl);
  char* found = nullptr;
  // pdbnam_ looks up a file name for code in io.atom_dirs. A null code is searched as an empty
  // text.
  pdbnam_(io.atom_dirs, code ? code : "", found);
  // The guard frees the found name with g_free on every exit, including a throw from the open or
  // the read.
  struct name_guard {
    char*& name;
    ~name_guard() { g_free(name); }
  } guard{found};
  OpenFile fh(found, "r");
  // The reader's code is returned. trv_top_read_model2 puts it into ierr when no failure occurred.
  const int result = read_model_module::read_model(fh, mdl, format ? format : "", io, libs);
  fh.close();
  return result;
}

void trv_top_read_parameters_f(parameters& par, group_restraints& gr, libraries& libs, const char* file)
{
  OpenFile fh(file ? file : "", "r");
  // Reads the file into par and gr. The two true flags are passed as given.
  read_parameters_module::read_parameters(fh, par, gr, true, true, libs);
  fh.close();
}

// The texts of a block of n fixed-length texts, each without trailing
// blanks and cut at a NUL the caller may have left in it.
std::vector<std::string_view> text_block(const char* block, int length, int n)
{
  // A block of n zero-filled texts yields n empty views, not fewer entries.
  std::vector<std::string_view> texts;
  for (int k = 0; k < n; ++k) texts.push_back(rtrim_blanks(block_text(block, length, k)));
  return texts;
}

bool trv_top_read_alignment2_f(alignment& aln, const io_data& io, libraries& libs, const char* file,
                               const char* codes, int code_length, int ncodes, const char* atom_files,
                               int atom_file_length, int natom_files, bool remove_gaps, const char* format)
{
  const std::vector<std::string_view> code_list = text_block(codes, code_length, ncodes);
  const std::vector<std::string_view> atom_file_list = text_block(atom_files, atom_file_length, natom_files);
  OpenFile fh(file ? file : "", "r");
  // The return value is true when the reader reached the end of the file.
  const bool end_of_file = read_alignment_module::read_alignment(fh, code_list, atom_file_list, aln, io, remove_gaps,
                                                                 format ? format : "", libs, false);
  fh.close();
  return end_of_file;
}

void trv_top_write_model2_f(const model& mdl, const libraries& libs, const char* file, const char* format,
                            int no_ter)
{
  // Refused before the open, so that an existing file stays as it was.
  atom_residue_routines::require_model(mdl, "write_model");
  OpenFile fh(file ? file : "", "w");
  // The write starts from the first atom, atom 1.
  const int first_atom[] = {1};
  write_model_module::write_model(fh, mdl, first_atom, format ? format : "", no_ter != 0, true, "", libs);
  fh.close();
}

void trv_top_write_pdb_xref_f(model& mdl, const libraries& libs, const char* file, const char* range,
                              int range_length)
{
  // The model is checked before the range is applied to it.
  atom_residue_routines::require_model(mdl, "trv_top_write_pdb_xref_f");
  // range holds two texts of range_length characters, the first and last residue, used both for
  // getchnrng and for the write.
  const std::string_view first = block_text(range, range_length, 0), last = block_text(range, range_length, 1);
  top_trv_routines::getchnrng(first, last, mdl);
  write_pdb_xref_module::write_pdb_xref(file ? file : "", mdl, first, last, libs);
}

void trv_top_expand_alignment_f(alignment& aln, const int* range, std::string_view root, std::string_view extension,
                                std::string_view suffix)
{
  // This constant takes the place of the caller's range when range is null.
  static constexpr std::array<std::int32_t, 5> no_range = {0, -1, 0, -1, 0};
  // A non-null range must point to five ints.
  const std::span<const std::int32_t, 5> bounds = range ? std::span<const std::int32_t, 5>(range, 5) : no_range;
  expand_alignment_module::expand_alignment(aln, bounds, root, extension, suffix);
}

// The settings of a legacy optimisation run as the caller hands them.
struct top_optimize_settings {
  // Passed to both drivers.
  int max_iterations;
  int method;
  float min_atom_shift, temperature, md_time_step, cap_atom_shift;
  std::span<const int> atoms;
  // Only the molecular-dynamics driver uses equilibrate and init_velocities.
  int equilibrate, init_velocities, trace_interval;
  // Exactly two ints, taken from the caller's range pointer.
  std::span<const int, 2> range;
  std::string_view md_return, output;
};

// Runs the driver of the method with a temporary optimizer, which is freed
// on every path; returns the driver's code.
int trv_top_optimize_f(model& mdl, energy_data& ed, libraries& libs, const top_optimize_settings& s)
{
  // Only methods 1 (conjugate gradients) and 3 (molecular dynamics) are accepted. Any other value
  // fails with message 201 before the run frame is gathered.
  if (s.method != 1 && s.method != 3) io_routines::wrtmsg_fail(201, "optimize_f", {.I = {s.method}});
  // The run frame is gathered once from the model and handed to whichever driver runs.
  const optimize_module::run_frame frame = optimize_module::gather_run_frame(mdl);
  if (s.method == 1) {
    cg_optimizer* raw = nullptr;
    memory_cg_optimizer::new_cg_optimizer(raw);
    // The unique_ptr passes the optimizer to free_cg_optimizer when the driver returns or throws.
    const std::unique_ptr<cg_optimizer, void (*)(cg_optimizer*)> cg(raw, memory_cg_optimizer::free_cg_optimizer);
    const optimize_module::cg_options options{
        .max_iterations = s.max_iterations, .trace_interval = s.trace_interval, .min_atom_shift = s.min_atom_shift};
    return optimize_module::cg_optimize(mdl, ed, s.atoms, s.output, s.range, options, frame, libs, *cg);
  }
  md_optimizer* raw = nullptr;
  memory_md_optimizer::new_md_optimizer(raw);
  const std::unique_ptr<md_optimizer, void (*)(md_optimizer*)> md(raw, memory_md_optimizer::free_md_optimizer);
  // The guide and friction settings are zeroed before the run, whatever new_md_optimizer left in
  // them.
  md->guide_factor = md->guide_time = md->friction = 0.0f;
  // Only bit 0 of init_velocities counts. For example, 2 gives false and 3 gives true.
  const optimize_module::md_options options{.equilibrate = s.equilibrate,
                                            .md_return = s.md_return,
                                            .init_velocities = (s.init_velocities & 1) != 0,
                                            .temperature = s.temperature,
                                            .md_time_step = s.md_time_step,
                                            .cap_atom_shift = s.cap_atom_shift,
                                            .max_iterations = s.max_iterations,
                                            .trace_interval = s.trace_interval};
  return optimize_module::md_optimize(mdl, ed, s.atoms, s.output, s.range, options, frame, libs, *md);
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// A nonzero code returned by the reader is passed on through ierr, but only when the boundary
// reported no failure and ierr is not null.
void trv_top_read_model2(void* model, void* io_data, void* libraries, const char* code, const char* file_format,
                         const char* range, int range_length, int* ierr)
{
  int result = 0;
  c_boundary("trv_top_read_model2", ierr, [&] {
    result = trv_top_read_model2_f(*static_cast<trv::model*>(model), *static_cast<trv::io_data*>(io_data),
                                   *static_cast<trv::libraries*>(libraries), code, file_format, range, range_length);
  });
  // When the read itself failed, ierr keeps the boundary's value and result is not used.
  if (ierr && *ierr == 0) *ierr = result;
}

void trv_top_read_parameters(void* parameters, void* group_restraints, void* libraries, const char* file, int* ierr)
{
  c_boundary("trv_top_read_parameters", ierr, [&] {
    trv_top_read_parameters_f(*static_cast<trv::parameters*>(parameters),
                              *static_cast<trv::group_restraints*>(group_restraints),
                              *static_cast<trv::libraries*>(libraries), file);
  });
}

// nlines gets 0 when the open fails, and the line count otherwise. A null nlines is allowed.
void trv_top_open(int unit, const char* file, const char* dir, const char* status, const char* access, int* nlines,
                  int* ierr)
{
  int lines = 0;
  c_boundary("trv_top_open", ierr, [&] {
    lines = trv_top_open_f(unit, text_of(file), text_of(dir), text_of(status), text_of(access));
  });
  if (nlines) *nlines = lines;
}

void trv_top_read(int unit, char** line, int* ierr)
{
  char* text = nullptr;
  c_boundary("trv_top_read", ierr, [&] { text = trv_top_read_f(unit); });
  // When no line pointer is given, the text read is freed here instead of being handed back.
  if (line) *line = text;
  else g_free(text);
}

void trv_top_write(int unit, const char* strings, int length, int n, int* ierr)
{
  c_boundary("trv_top_write", ierr, [&] { trv_top_write_f(unit, strings, length, n); });
}

// Has no ierr argument, so a close failure shows only through c_boundary.
void trv_top_close(int unit)
{
  c_boundary("trv_top_close", nullptr, [&] { legacy_units::close_unit(unit); });
}

// Not wrapped in c_boundary, because it ends the program itself.
void trv_top_stop(void) { trv_top_stop_f(); }

// Not wrapped either, and it ends the program when status >= level.
void trv_top_error(int status, int level) { trv_top_error_f(status, level); }

// Closes any trace file the model has open, then opens dir plus file for writing as the new trace.
void trv_top_switch_trace(void* model, const char* file, const char* dir, int* ierr)
{
  c_boundary("trv_top_switch_trace", ierr,
             [&] { trv_top_switch_trace_f(*static_cast<trv::model*>(model), text_of(file), text_of(dir)); });
}

void trv_top_read_alignment2(void* alignment, void* io_data, void* libraries, const char* file, const char* codes,
                             int code_length, int ncodes, const char* atom_files, int atom_file_length,
                             int natom_files, int remove_gaps, const char* alignment_format, int* end_of_file,
                             int* ierr)
{
  // end_of_file is cleared first, so a failed read reports 0.
  if (end_of_file) *end_of_file = 0;
  c_boundary("trv_top_read_alignment2", ierr, [&] {
    const bool end = trv_top_read_alignment2_f(
        *static_cast<trv::alignment*>(alignment), *static_cast<trv::io_data*>(io_data),
        *static_cast<trv::libraries*>(libraries), file, codes, code_length, ncodes, atom_files, atom_file_length,
        natom_files, remove_gaps != 0, alignment_format);
    if (end_of_file) *end_of_file = end ? 1 : 0;
  });
}

// The model is checked before the file is opened, so a refused call leaves an existing file
// untouched.
void trv_top_write_model2(void* model, void* libraries, const char* file, const char* file_format, int no_ter,
                          int* ierr)
{
  c_boundary("trv_top_write_model2", ierr, [&] {
    trv_top_write_model2_f(*static_cast<const trv::model*>(model), *static_cast<const trv::libraries*>(libraries),
                           file, file_format, no_ter);
  });
}

void trv_top_write_pdb_xref(void* model, void* libraries, const char* file, const char* range, int range_length,
                            int* ierr)
{
  c_boundary("trv_top_write_pdb_xref", ierr, [&] {
    trv_top_write_pdb_xref_f(*static_cast<trv::model*>(model), *static_cast<const trv::libraries*>(libraries), file,
                             range, range_length);
  });
}

// A null range is allowed; a fixed range of five ints is used in its place.
void trv_top_expand_alignment(void* alignment, const int* range, const char* root, const char* extension,
                              const char* suffix, int* ierr)
{
  c_boundary("trv_top_expand_alignment", ierr, [&] {
    trv_top_expand_alignment_f(*static_cast<trv::alignment*>(alignment), range, text_of(root), text_of(extension),
                               text_of(suffix));
  });
}

void trv_top_optimize(void* model, void* energy_data, void* libraries, int max_iterations, int method,
                      float min_atom_shift, float temperature, float md_time_step, float cap_atom_shift,
                      const int* atoms, int n, int equilibrate, int init_velocities, int trace_interval,
                      const int* range, const char* md_return, const char* output, int* result, int* ierr)
{
  // code starts at 1, so a failure before the driver returns gives result 1 and ierr 1.
  int code = 1;
  c_boundary("trv_top_optimize", ierr, [&] {
    // range is taken as exactly two ints, so it must not be null.
    const trv::top_optimize_settings settings{max_iterations,   method,
                                              min_atom_shift,   temperature,
                                              md_time_step,     cap_atom_shift,
                                              trv::c_arguments::list_of(atoms, n),
                                              equilibrate,      init_velocities,
                                              trace_interval,   std::span<const int, 2>(range, 2),
                                              text_of(md_return), text_of(output)};
    code = trv::trv_top_optimize_f(*static_cast<trv::model*>(model), *static_cast<trv::energy_data*>(energy_data),
                                   *static_cast<trv::libraries*>(libraries), settings);
  });
  // A null result is allowed.
  if (result) *result = code;
  // A nonzero driver code overrides whatever c_boundary put in ierr. For example, a driver return
  // of 2 gives ierr 2 even without a failure.
  if (code != 0 && ierr) *ierr = code;
}

}  // extern "C"

// ---- Chain files ------------------------------------------------------------------

namespace trv {
namespace {

// Writes the chains of the model's sequence to atom_file through make_chains. The residue numbers
// and insertion codes come from the coordinates.
void trv_make_chains_f(const model& mdl, const libraries& libs, std::string_view atom_file,
                       const make_chains_module::chain_filter& filter, std::string_view format)
{
  atom_residue_routines::require_model(mdl, "trv_make_chains_f");
  // Both spans cover the whole current content of the arrays, taken from their count().
  const std::span<const std::int32_t> resnum(mdl.cd.resnum.data(), static_cast<std::size_t>(mdl.cd.resnum.count()));
  const std::span<const FixedText<1>> inscode(mdl.cd.inscode.data(), static_cast<std::size_t>(mdl.cd.inscode.count()));
  make_chains_module::make_chains(resnum, inscode, mdl.seq, atom_file, filter, format, libs);
}

}  // namespace
}  // namespace trv

extern "C" void trv_make_chains(void* model, void* libraries, const char* atom_file, const char* structure_types,
                                float max_resolution, int min_length, int max_nonstandard, int chop,
                                int min_standard, const char* alignment_format, int* ierr)
{
  c_boundary("trv_make_chains", ierr, [&] {
    // The filter is built from the C arguments, and chop becomes true for any nonzero value.
    const make_chains_module::chain_filter filter{.structure_types = text_of(structure_types),
                                                  .max_resolution = max_resolution,
                                                  .min_length = min_length,
                                                  .max_nonstandard = max_nonstandard,
                                                  .chop = chop != 0,
                                                  .min_standard = min_standard};
    trv_make_chains_f(*static_cast<trv::model*>(model), *static_cast<trv::libraries*>(libraries),
                      text_of(atom_file), filter, text_of(alignment_format));
  });
}

// ---- Schedules ------------------------------------------------------------------

namespace trv {
namespace {

// n must equal the number of physical restraint groups, or the call fails through check_nphycns.
// Only then is the span built.
std::span<const float> scale_vector(const float* scale, int n, std::string_view routine)
{
  if (restraint_routines::check_nphycns(routine, "schedule_scale", n) != 0) fail();
  return {scale, static_cast<std::size_t>(n)};
}

// The scale length and the model are checked before the range is stored or the schedule is built,
// so a refused call changes nothing.
void trv_top_make_schedule_f(model& mdl, int section, const int* range, const float* scale, int n)
{
  const std::span<const float> factors = scale_vector(scale, n, "make_schedule_f");
  atom_residue_routines::require_model(mdl, "make_schedule_f");
  // range must point to two ints.
  top_trv_routines::set_rsr_range(mdl.rsr, range[0], range[1]);
  make_schedule_module::make_schedule(sched_common::schlib.view(), section, mdl, restr_common::nphycns,
                                      mdl.seq.nres, factors);
  // This keeps istep between 1 and nstep. For example, nstep 5 and istep 9 give 5, and nstep 0
  // gives 1.
  mdl.istep = std::clamp(mdl.istep, 1, std::max(mdl.nstep, 1));
}

}  // namespace
}  // namespace trv

extern "C" {

// Checks the scale length first, then reads the schedule file into the model.
void trv_top_read_schedule(void* model, const char* file, const float* scale, int n, int* ierr)
{
  c_boundary("trv_top_read_schedule", ierr, [&] {
    const std::span<const float> factors = scale_vector(scale, n, "read_schedule_f");
    read_schedule_module::read_schedule(text_of(file), *static_cast<trv::model*>(model), restr_common::nphycns,
                                        factors);
  });
}

// The schedule is written to dir plus file, joined by full_name.
void trv_top_write_schedule(void* model, const char* file, const char* dir, int* ierr)
{
  c_boundary("trv_top_write_schedule", ierr, [&] {
    write_schedule_module::write_schedule(full_name(text_of(dir), text_of(file)),
                                          *static_cast<const trv::model*>(model), restr_common::nphycns);
  });
}

// The C entry for trv_top_make_schedule_f; its failures reach ierr.
void trv_top_make_schedule(void* model, int section, const int* range, const float* scale, int n, int* ierr)
{
  c_boundary("trv_top_make_schedule", ierr, [&] {
    trv_top_make_schedule_f(*static_cast<trv::model*>(model), section, range, scale, n);
  });
}

}  // extern "C"

// ---- Atom picking ---------------------------------------------------------------

namespace trv {
namespace {

std::vector<int> trv_top_pick_atoms_f(const model& mdl, const libraries& libs, std::span<const int> atoms,
                                      const pick_atoms_module::pick_options& options)
{
  atom_residue_routines::require_model(mdl, "trv_top_pick_atoms_f");
  // Both flag arrays are sized from the model, with negative counts clamped to 0.
  std::vector<logical> picres(static_cast<std::size_t>(std::max(mdl.seq.nres, 0)));
  std::vector<logical> picatm(static_cast<std::size_t>(std::max(mdl.cd.natmtot, 0)));
  selection_routines::selection_set_picres(mdl, atoms, picres);
  selection_routines::selection_set_picatm(mdl, atoms, picatm);
  // The picked atoms and residue flags come from pick_atoms.
  pick_atoms_module::picked_atoms picked = pick_atoms_module::pick_atoms(mdl, atoms, options, libs);
  // The selection is displayed from the picked residue flags.
  pick_atoms_module::dispsel(picked.residue_flags, mdl.cd, mdl.seq, libs);
  // The atom list is moved out of picked, since picked is not used again.
  return std::move(picked.atoms);
}

}  // namespace
}  // namespace trv

extern "C" void trv_top_pick_atoms(void* model, void* alignment, void* libraries, const int* atoms, int n,
                                   int** picked, int* npicked, float radius, const char* central_residue,
                                   const char* central_atom, const char* res_types, const char* atom_types,
                                   const char* selection_mode, const float* slab, const char* search_type,
                                   const char* selection_status, const char* segment_start, const char* segment_end,
                                   const char* choose_from, int insertion_margin, int deletion_margin,
                                   int min_loop_length, int max_loop_length, int* ierr)
{
  // Both outputs are cleared first, so a failure leaves a null array and a count of 0.
  if (picked) *picked = nullptr;
  if (npicked) *npicked = 0;
  c_boundary("trv_top_pick_atoms", ierr, [&] {
    pick_atoms_module::pick_options options{.radius = radius,
                                            .central_residue = text_of(central_residue),
                                            .central_atom = text_of(central_atom),
                                            .res_types = text_of(res_types),
                                            .atom_types = text_of(atom_types),
                                            .selection_mode = text_of(selection_mode),
                                            .search_type = text_of(search_type),
                                            .selection_status = text_of(selection_status),
                                            .segment_start = text_of(segment_start),
                                            .segment_end = text_of(segment_end),
                                            .choose_from = text_of(choose_from),
                                            .aln = static_cast<const trv::alignment*>(alignment),
                                            .insertion_margin = insertion_margin,
                                            .deletion_margin = deletion_margin,
                                            .min_loop_length = min_loop_length,
                                            .max_loop_length = max_loop_length};
    // Exactly five values are copied from a non-null slab. A null slab leaves options.slab as it
    // was initialised.
    if (slab) std::copy_n(slab, 5, options.slab.begin());
    // The picked numbers are copied out with cintarrdup_, and the count matches the copy.
    const std::vector<int> result =
        trv_top_pick_atoms_f(*static_cast<trv::model*>(model), *static_cast<trv::libraries*>(libraries),
                             trv::c_arguments::list_of(atoms, n), options);
    *npicked = static_cast<int>(result.size());
    *picked = cintarrdup_(result.data(), *npicked);
  });
}
