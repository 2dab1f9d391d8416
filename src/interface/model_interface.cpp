// The exported model family (<tarvesse/model.h>): reading a model and
// completing it for the later commands, writing it, emptying it, patching
// its topology, and its residue numbers and chain names.
//
// A read runs in this order: the residue range, the reader, the pseudo
// atoms re-attached after the new atoms and their definitions checked,
// disulfide pairs that name lost residues dropped, atom classes, the
// disulfide list kept or forgotten, the dihedral atom table. The patch
// commands end by re-attaching the pseudo atoms, and a patch by refilling
// the dihedral atom table, since a patch can add and delete atoms.
// Topology generation along an alignment entry and the disulfides taken
// from templates re-attach the pseudo atoms too; the transfer of template
// coordinates leaves them as they are.
#include <tarvesse/model.h>

#include "build/build_model_module.hpp"
#include "build/generate_topology_module.hpp"
#include "build/iupac_model_module.hpp"
#include "build/patch_ss_templates_module.hpp"
#include "build/rename_segments_module.hpp"
#include "build/reorder_atoms_module.hpp"
#include "build/transfer_res_numb_module.hpp"
#include "build/transfer_xyz_module.hpp"
#include "energy/pseudo_atoms_routines.hpp"
#include "interface/c_arguments.hpp"
#include "modelio/check_routines.hpp"
#include "modelio/read_model_module.hpp"
#include "modelio/write_model_module.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_vector.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/residues_common.hpp"
#include "residues/top_trv_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/trv_file.hpp"
#include "topology/patch_module.hpp"
#include "topology/patch_ss_model_module.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace trv {
namespace {

using c_arguments::block_text;
using c_arguments::list_of;
using c_arguments::text_of;

// The words of FILE_FORMAT that a read accepts.
constexpr std::string_view read_formats = "PDB CHARMM UHBD MMCIF PDB_OR_MMCIF";

// Refuses the format before the model changes: the reader parses it again.
void check_read_format(std::string_view file_format)
{
  optvar format;
  optvar_routines::read_optvar(read_formats, file_format, format, "FILE_FORMAT", false, false);
}

// Message 581 at the first defining atom of a pseudo atom that is not a
// real atom of the model.
void check_pseudo_definitions(const model& mdl)
{
  const pseudo_atoms& psd = mdl.psd;
  for (int j = 1; j <= psd.nindpsd; ++j) {
    const int atom = psd.indpsd(j);
    if (atom < 1 || atom > mdl.cd.natm)
      io_routines::wrtmsg_fail(581, "trv_model_read2_f", {.I = {atom, mdl.cd.natm}});
  }
}

// Drops the disulfide pairs that name a residue the model no longer has
// (warning 593 for each), keeping the order of the others. The list is
// not filled by a read, so it may hold pairs of a larger earlier model.
void drop_lost_disulfides(model& mdl)
{
  const int nres = mdl.seq.nres;
  int kept = 0;
  for (int k = 1; k <= mdl.nss; ++k) {
    const int i = mdl.iss(1, k), j = mdl.iss(2, k);
    if (i < 1 || i > nres || j < 1 || j > nres) {
      io_routines::wrtmsg(593, "trv_model_read2_f", {.I = {i, j, nres}});
      continue;
    }
    ++kept;
    mdl.iss(1, kept) = i;
    mdl.iss(2, kept) = j;
  }
  mdl.nss = kept;
}

// Returns the reader's code: read_ok, or read_nothing with the model as
// the reader left it.
int trv_model_read2_f(model& mdl, const io_data& io, libraries& libs, trv_file* fh, std::string_view file_format,
                      const char* model_segment, const int& seglen, const int& keep_disulfides)
{
  check_read_format(file_format);
  const int length = std::max(seglen, 0);
  top_trv_routines::getchnrng(block_text(model_segment, length, 0), block_text(model_segment, length, 1), mdl);
  const int status = read_model_module::read_model(fh, mdl, file_format, io, libs);
  if (status != read_model_module::read_ok) return status;

  pseudo_atoms_routines::psdjob(mdl);
  check_pseudo_definitions(mdl);
  drop_lost_disulfides(mdl);
  const atom_classes* classes = mdl.gprsr ? &mdl.gprsr->classes : nullptr;
  atom_residue_routines::atmcls(mdl, mdl.iatta.elements(), classes, libs);
  if (keep_disulfides == 0) mdl.nss = 0;
  dihedral_routines::inddihs(mdl, libs);
  return read_model_module::read_ok;
}

int trv_model_read_f(model& mdl, const io_data& io, libraries& libs, trv_file* fh, std::string_view file_format,
                     const char* model_segment, const int& seglen)
{
  return trv_model_read2_f(mdl, io, libs, fh, file_format, model_segment, seglen, 0);
}

void trv_model_write_f(const model& mdl, const libraries& libs, const int* atoms, const int& natoms, trv_file* fh,
                       std::string_view file_format, const int& no_ter, const int& all_atoms,
                       std::string_view extra_data)
{
  const std::span<const int> selection = all_atoms != 0 ? std::span<const int>() : list_of(atoms, natoms);
  write_model_module::write_model(fh, mdl, selection, file_format, no_ter != 0, all_atoms != 0, extra_data, libs);
}

void trv_model_res_num_from_f(model& mdl, const model& template_model, const alignment& aln, const libraries& libs)
{
  atom_residue_routines::require_model(mdl, "trv_model_res_num_from_f");
  atom_residue_routines::require_model(template_model, "trv_model_res_num_from_f");
  transfer_res_numb_module::transfer_res_numb(aln, mdl, template_model, libs);
}

void trv_model_topology_clear_f(model& mdl)
{
  mdl.cd.natm = 0;
  mdl.seq.nres = 0;
  mdl.seq.nseg = 0;
  mdl.topo.nbond = mdl.topo.nangle = mdl.topo.ndihe = mdl.topo.nimpr = 0;
  memory_vector::setdim1intcoor(mdl.intcoor, 0, "clear_model_topology_f");
  pseudo_atoms_routines::psdjob(mdl);
}

// Message 583 under `routine` when the libraries hold no residue topology.
void require_topology(const libraries& libs, std::string_view routine)
{
  if (libs.topology.maxrestop < 1) io_routines::wrtmsg_fail(583, routine);
}

void trv_model_patch_f(model& mdl, libraries& libs, std::string_view patch_name, const int* residues,
                       const int& nresidues)
{
  require_topology(libs, "trv_model_patch_f");
  patch_module::patch(list_of(residues, nresidues), patch_name, mdl, libs.topology, libs);
  pseudo_atoms_routines::psdjob(mdl);
  dihedral_routines::inddihs(mdl, libs);
}

// Runs `command`, then re-attaches the pseudo atoms, also when it failed.
template <class Command>
void then_psdjob(model& mdl, Command&& command)
{
  try {
    command();
  } catch (const Failure&) {
    pseudo_atoms_routines::psdjob(mdl);
    throw;
  }
  pseudo_atoms_routines::psdjob(mdl);
}

void trv_model_rename_segments_f(model& mdl, const char* ids, const int& id_width, const int& id_count,
                                 const int* starts, const int& start_count)
{
  // Only the texts of existing chains are read; the count is reported.
  std::vector<std::string_view> texts;
  for (int k = 0; k < std::min(id_count, mdl.seq.nseg); ++k) texts.push_back(block_text(ids, id_width, k));
  rename_segments_module::rename_segments(mdl, texts, std::max(id_count, 0), list_of(starts, start_count));
}

void trv_model_patch_ss_f(model& mdl, libraries& libs)
{
  require_topology(libs, "trv_model_patch_ss_f");
  then_psdjob(mdl, [&] { patch_ss_model_module::patch_ss_model(mdl, libs.topology, libs); });
}

void trv_model_patch_ss_templates_f(model& mdl, alignment& aln, const io_data& io, libraries& libs)
{
  require_topology(libs, "trv_model_patch_ss_templates_f");
  then_psdjob(mdl, [&] {
    patch_ss_templates_module::patch_ss_templates(aln, mdl, io, libs.topology, residues_common::icystyp, libs);
  });
}

void trv_model_topology_generate_f(model& mdl, alignment& aln, const io_data& io, libraries& libs, const int& entry,
                                   const int& patch_default, const int& blank_single_chain)
{
  constexpr std::string_view routine = "generate_topology_f";
  if (libs.topology.maxrestop < 1) io_routines::wrtmsg_fail(589, routine);
  generate_topology_module::generate_topology(entry, patch_default != 0, blank_single_chain != 0, aln, mdl,
                                              libs.topology, io, libs);
  if (mdl.seq.nseg < 1) {
    FixedText<40> code;
    cstring_to_fixed_(aln.alnseq(entry + 1).code, -1, code);
    io_routines::wrtmsg_fail(590, routine, {.S = {code.view()}});
  }
  pseudo_atoms_routines::psdjob(mdl);
}

void trv_transfer_xyz_f(model& mdl, alignment& aln, const io_data& io, libraries& libs, const float& cluster_cut,
                        std::string_view cluster_method)
{
  transfer_xyz_module::transfer_xyz(cluster_cut, cluster_method, aln, mdl, io, libs);
}

void trv_model_reorder_atoms_f(model& mdl, const libraries& libs)
{
  constexpr std::string_view routine = "trv_model_reorder_atoms_f";
  atom_residue_routines::require_model(mdl, routine);
  require_topology(libs, routine);
  int ierr = 0;
  reorder_atoms_module::reorder_atoms(mdl, libs, ierr);
  if (ierr != 0) fail();
}

void trv_model_to_iupac_f(model& mdl, const libraries& libs)
{
  atom_residue_routines::require_model(mdl, "trv_model_to_iupac_f");
  iupac_model_module::iupac_model(mdl, libs);
}

model& model_of(void* handle) { return *static_cast<model*>(handle); }
libraries& libs_of(void* handle) { return *static_cast<libraries*>(handle); }
alignment& aln_of(void* handle) { return *static_cast<alignment*>(handle); }
const io_data& io_of(void* handle) { return *static_cast<const io_data*>(handle); }

// Runs a read wrapper; *ierr gets its code when it did not fail.
template <class Read>
void read_boundary(const char* routine, int* ierr, Read&& read)
{
  int status = read_model_module::read_ok;
  c_boundary(routine, ierr, [&] { status = read(); });
  if (ierr && *ierr == 0) *ierr = status;
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_model_read2(void* model, void* io_data, void* libraries, trv_file* fh, const char* file_format,
                     const char* model_segment, int seglen, int keep_disulfides, int* ierr)
{
  read_boundary("trv_model_read2", ierr, [&] {
    require_open_file(fh, "trv_model_read2");
    return trv_model_read2_f(model_of(model), *static_cast<trv::io_data*>(io_data), libs_of(libraries), fh,
                             text_of(file_format), model_segment, seglen, keep_disulfides);
  });
}

void trv_model_read(void* model, void* io_data, void* libraries, trv_file* fh, const char* file_format,
                    const char* model_segment, int seglen, int* ierr)
{
  read_boundary("trv_model_read", ierr, [&] {
    require_open_file(fh, "trv_model_read");
    return trv_model_read_f(model_of(model), *static_cast<trv::io_data*>(io_data), libs_of(libraries), fh,
                            text_of(file_format), model_segment, seglen);
  });
}

void trv_model_write(void* model, void* libraries, const int* atoms, int natoms, trv_file* fh, const char* file_format,
                     int no_ter, int all_atoms, const char* extra_data, int* ierr)
{
  c_boundary("trv_model_write", ierr, [&] {
    require_open_file(fh, "trv_model_write");
    trv_model_write_f(model_of(model), libs_of(libraries), atoms, natoms, fh, text_of(file_format), no_ter, all_atoms,
                      text_of(extra_data));
  });
}

void trv_model_res_num_from(void* model, void* template_model, void* alignment, void* libraries, int* ierr)
{
  c_boundary("trv_model_res_num_from", ierr, [&] {
    trv_model_res_num_from_f(model_of(model), model_of(template_model), *static_cast<trv::alignment*>(alignment),
                             libs_of(libraries));
  });
}

void trv_model_topology_clear(void* model)
{
  c_boundary("trv_model_topology_clear", nullptr, [&] { trv_model_topology_clear_f(model_of(model)); });
}

void trv_model_patch(void* model, void* libraries, const char* patch_name, const int* residues, int nresidues,
                     int* ierr)
{
  c_boundary("trv_model_patch", ierr, [&] {
    trv_model_patch_f(model_of(model), libs_of(libraries), text_of(patch_name), residues, nresidues);
  });
}

void trv_model_patch_ss(void* model, void* libraries, int* ierr)
{
  c_boundary("trv_model_patch_ss", ierr, [&] { trv_model_patch_ss_f(model_of(model), libs_of(libraries)); });
}

void trv_model_rename_segments(void* model, const char* ids, int id_width, int id_count, const int* starts,
                               int start_count, int* ierr)
{
  c_boundary("trv_model_rename_segments", ierr, [&] {
    trv_model_rename_segments_f(model_of(model), ids, id_width, id_count, starts, start_count);
  });
}

void trv_model_topology_generate(void* model, void* alignment, void* io_data, void* libraries, int entry,
                                 int patch_default, int blank_single_chain, int* ierr)
{
  c_boundary("trv_model_topology_generate", ierr, [&] {
    trv_model_topology_generate_f(model_of(model), aln_of(alignment), io_of(io_data), libs_of(libraries), entry,
                                  patch_default, blank_single_chain);
  });
}

void trv_model_patch_ss_templates(void* model, void* alignment, void* io_data, void* libraries, int* ierr)
{
  c_boundary("trv_model_patch_ss_templates", ierr, [&] {
    trv_model_patch_ss_templates_f(model_of(model), aln_of(alignment), io_of(io_data), libs_of(libraries));
  });
}

void trv_transfer_xyz(void* model, void* alignment, void* io_data, void* libraries, float cluster_cut,
                      const char* cluster_method, int* ierr)
{
  c_boundary("trv_transfer_xyz", ierr, [&] {
    trv_transfer_xyz_f(model_of(model), aln_of(alignment), io_of(io_data), libs_of(libraries), cluster_cut,
                       text_of(cluster_method));
  });
}

void trv_model_reorder_atoms(void* model, void* libraries, int* ierr)
{
  c_boundary("trv_model_reorder_atoms", ierr,
             [&] { trv_model_reorder_atoms_f(model_of(model), libs_of(libraries)); });
}

void trv_model_to_iupac(void* model, void* libraries, int* ierr)
{
  c_boundary("trv_model_to_iupac", ierr, [&] { trv_model_to_iupac_f(model_of(model), libs_of(libraries)); });
}

}  // extern "C"

// ---- Building undefined atoms ----------------------------------------------
//
// With INTERNAL_COORDINATES the build stops as soon as every atom is defined:
// the internal-coordinate build; the main chain from CA positions and a
// second build; the invention of main-chain atoms; and, only when undefined
// atoms other than main-chain atoms remain, a third build and the invention
// of all the rest. The other methods interpolate. A successful build leaves
// the model without pseudo atoms; a failed one keeps them.

namespace trv {
namespace {

constexpr std::string_view build_methods = "3D_INTERPOLATION ONE_STICK TWO_STICKS INTERNAL_COORDINATES";
constexpr int internal_coordinates = 4;

void require_build_topology(const model& mdl, const libraries& libs, std::string_view routine)
{
  if (check_routines::chk_need_topology(mdl, libs, routine) != 0) fail();
}

void drop_pseudo_atoms(model& mdl)
{
  mdl.cd.natmtot = mdl.cd.natm;
  mdl.psd.npsd = 0;
  mdl.psd.nindpsd = 0;
}

void build_from_internal_coordinates(bool rebuild_all, model& mdl, libraries& libs)
{
  namespace bm = build_model_module;
  const parameters& prm = libs.parameters;
  if (bm::build_model(rebuild_all, mdl, prm, libs)) return;
  bm::mainchain_from_ca(mdl, libs.ranstate);
  if (bm::build_model(false, mdl, prm, libs)) return;
  if (!bm::invent_mainchain(mdl.cd, libs.ranstate)) return;
  if (bm::build_model(false, mdl, prm, libs)) return;
  bm::invent_coordinates(mdl.cd, libs.ranstate);
}

void trv_model_build_f(model& mdl, libraries& libs, std::string_view build_method, const int& initialize_xyz)
{
  require_build_topology(mdl, libs, "trv_model_build_f");
  optvar method;
  optvar_routines::read_optvar(build_methods, build_method, method, "BUILD_METHOD", false, true);
  const bool rebuild_all = (initialize_xyz & 1) != 0;
  if (method.index == internal_coordinates)
    build_from_internal_coordinates(rebuild_all, mdl, libs);
  else
    build_model_module::build_interpolation(rebuild_all, libs.ranstate, mdl.cd, mdl.seq, std::max(method.index, 1));
  drop_pseudo_atoms(mdl);
}

void trv_model_build_ic_f(model& mdl, libraries& libs, const int& initialize_xyz)
{
  require_build_topology(mdl, libs, "trv_model_build_ic_f");
  build_model_module::build_model((initialize_xyz & 1) != 0, mdl, libs.parameters, libs);
  drop_pseudo_atoms(mdl);
}

}  // namespace
}  // namespace trv

extern "C" {

void trv_model_build(void* model, void* libraries, const char* build_method, int initialize_xyz, int* ierr)
{
  c_boundary("trv_model_build", ierr, [&] {
    trv_model_build_f(model_of(model), libs_of(libraries), text_of(build_method), initialize_xyz);
  });
}

void trv_model_build_ic(void* model, void* libraries, int initialize_xyz, int* ierr)
{
  c_boundary("trv_model_build_ic", ierr,
             [&] { trv_model_build_ic_f(model_of(model), libs_of(libraries), initialize_xyz); });
}

}  // extern "C"
