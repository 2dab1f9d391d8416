// The exported analysis family (<tarvesse/analysis.h>): the write_data
// and volume commands on a model.
#include <tarvesse/analysis.h>

#include "analysis/atom_radii.hpp"
#include "analysis/volume_cavity_module.hpp"
#include "analysis/volume_module.hpp"
#include "analysis/write_data_module.hpp"
#include "interface/c_arguments.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/mdt_dat_common.hpp"
#include "runtime/optvar_routines.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace trv {
namespace {

using c_arguments::text_of;

// The chain identifier of every residue: residues iress1(j)..iress2(j) get
// the identifier of chain j; residues outside every chain are blank.
std::vector<FixedText<20>> residue_chains(const sequence& seq)
{
  // One identifier per residue, with a negative nres taken as 0. Each chain's range is clipped to
  // 1..nres, and where ranges overlap the later chain wins. With nres 5, chain A on 1..3 and chain
  // B on 4..7, residues 4 and 5 get B, and 6 and 7 are skipped.
  std::vector<FixedText<20>> chains(static_cast<std::size_t>(std::max(seq.nres, 0)));
  for (int j = 1; j <= seq.nseg; ++j)
    for (int r = std::max(seq.iress1(j), 1); r <= std::min(seq.iress2(j), seq.nres); ++r)
      chains[static_cast<std::size_t>(r - 1)] = seq.segid(j);
  return chains;
}

void trv_model_write_data_f(model& mdl, const energy_data& ed, const libraries& libs, const int& access_type,
                            const float& neighbour_distance, const int& data_column, std::string_view output,
                            std::string_view file_root, const float& probe, const float& step,
                            std::string_view donor_acceptor_lib)
{
  // A model without atoms is refused before the output words are parsed.
  atom_residue_routines::require_model(mdl, "trv_model_write_data_f");
  optvar words;
  // The OUTPUT text is parsed against write_data_module::output_words into words, which write_data
  // receives along with the data.
  optvar_routines::read_optvar(write_data_module::output_words, output, words, "OUTPUT", true, false);

  coordinates& cd = mdl.cd;
  const int nres = mdl.seq.nres;
  const std::vector<FixedText<20>> chains = residue_chains(mdl.seq);
  // data gathers the model's atom and residue counts, its per-atom and per-residue arrays and the
  // chain identifiers built above.
  const write_data_module::model_data data = {
      .natm = cd.natm,
      .nres = nres,
      .biso = cd.biso.elements(),
      .atmacc = cd.atmacc.elements(),
      .x = cd.x.elements(),
      .y = cd.y.elements(),
      .z = cd.z.elements(),
      .atmnam = cd.atmnam.elements(),
      .iresatm = cd.iresatm.elements(),
      .iatmr1 = cd.iatmr1.elements(),
      .irestyp = mdl.seq.irestyp.elements(),
      .resnum = cd.resnum.elements(),
      .inscode = cd.inscode.elements(),
      .chain = chains,
      .seq = &mdl.seq,
  };
  // The radii factor comes from the energy data, and the side-chain neighbour switch comes from
  // the shared mdt_dat_common::sdchngh, not from the arguments.
  const write_data_module::settings settings = {
      .root = file_root,
      .access_type = access_type,
      .probe = probe,
      .step = step,
      .radii_factor = ed.radii_factor,
      .neighbour_distance = neighbour_distance,
      .data_column = data_column,
      .sidechain_neighbours = mdt_dat_common::sdchngh != 0,
      .donor_acceptor_lib = donor_acceptor_lib,
  };
  write_data_module::write_data(words, data, settings, libs);
}

// What the volume commands need of a model: a model with atoms, the atom
// type of every atom and the radius of every type, under the wrapper's name.
void type_for_volume(const model& mdl, const libraries& libs, std::string_view routine, Array<std::int32_t, 1>& iattyp2,
                     Array<float, 1>& radius_of_type)
{
  // A model without atoms is refused under the wrapper's routine name before any atom is typed.
  atom_residue_routines::require_model(mdl, routine);
  const coordinates& cd = mdl.cd;
  atom_radii::type_atoms({cd.natm, cd.atmnam.elements(), cd.iresatm.elements(), mdl.seq.irestyp.elements()}, libs,
                         routine, iattyp2);
  // The table is built with factor 1.0. The energy data's radii factor reaches the volume code
  // separately, through its settings.
  atom_radii::radius_table(libs, 1.0f, routine, radius_of_type);
}

// Types every atom for its radius, then measures the volumes.
void trv_volume_f(const model& mdl, const energy_data& ed, const libraries& libs, std::string_view file_root,
                  std::string_view output, const float& grid_unit, const int& steps, const int& orient)
{
  Array<std::int32_t, 1> iattyp2;
  Array<float, 1> radius_of_type;
  type_for_volume(mdl, libs, "trv_volume_f", iattyp2, radius_of_type);
  const coordinates& cd = mdl.cd;
  // Trailing blanks of the root are cut before the suffix, so "prot  " gives "prot.cav".
  // trv_volume_cavity_f builds the same name.
  const std::string cross_section_file = std::string(rtrim_blanks(file_root)) + ".cav";
  // Only the lowest bit of orient counts: 2 turns it off and 3 turns it on.
  const volume_module::settings settings = {
      .cross_section_file = cross_section_file,
      .output = output,
      .grid_unit = grid_unit,
      .steps = steps,
      .radii_factor = ed.radii_factor,
      .orient = (orient & 1) != 0,
  };
  volume_module::volume(settings, {cd.x.elements(), cd.y.elements(), cd.z.elements(), cd.natm, iattyp2.elements()},
                        radius_of_type.elements());
}

// Types every atom as trv_volume_f does, then runs the cavity analysis;
// the atom records of the cavity file show the model's names and numbers.
void trv_volume_cavity_f(const model& mdl, const energy_data& ed, const libraries& libs, std::string_view file_root,
                         std::string_view output, const volume_cavity_module::settings& given)
{
  Array<std::int32_t, 1> iattyp2;
  Array<float, 1> radius_of_type;
  type_for_volume(mdl, libs, "trv_volume_cavity_f", iattyp2, radius_of_type);
  const coordinates& cd = mdl.cd;
  const std::string file = std::string(rtrim_blanks(file_root)) + ".cav";

  // One label per atom, with atom i at index i - 1.
  std::vector<volume_cavity_module::atom_label> labels(static_cast<std::size_t>(cd.natm));
  for (int i = 1; i <= cd.natm; ++i) {
    const int r = cd.iresatm(i);
    auto& label = labels[static_cast<std::size_t>(i - 1)];
    // PDB alignment: names shorter than four characters start in column 14.
    const std::string_view name = cd.atmnam(i).view();
    // A name of fewer than four characters gets one leading blank, so "CA" becomes " CA". Names of
    // four or more characters stay as they are.
    label.name = name.size() >= 4 ? std::string(name) : " " + std::string(name);
    // An atom whose residue index falls outside 1..nres keeps an empty residue name and number.
    if (r >= 1 && r <= mdl.seq.nres) {
      // The residue name is padded and cut to three characters. The number is formed from the
      // residue number and the first character of the padded insertion code.
      label.residue = atom_residue_routines::int2crm(mdl.seq.irestyp(r), libs).padded().substr(0, 3);
      label.resid = atom_residue_routines::num_inscode_to_resid5(cd.resnum(r), cd.inscode(r).padded()[0]);
    }
  }
  // The caller's settings are copied, and file, output and radii factor are always replaced, the
  // last from the energy data.
  volume_cavity_module::settings s = given;
  s.file = file;
  s.output = output;
  s.radii_factor = ed.radii_factor;
  volume_cavity_module::volume_cavity(s, {cd.x.elements(), cd.y.elements(), cd.z.elements(), cd.natm, iattyp2.elements()},
                                      radius_of_type.elements(), labels);
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_model_write_data(void* model, void* energy_data, void* libraries, int access_type, float neighbour_distance,
                          int data_column, const char* output, const char* file_root, float probe_radius,
                          float integration_step, const char* donor_acceptor_lib, int* ierr)
{
  c_boundary("trv_model_write_data", ierr, [&] {
    // Each handle is cast to its object, and each C string becomes a view through text_of.
    trv_model_write_data_f(*static_cast<trv::model*>(model), *static_cast<const trv::energy_data*>(energy_data),
                           *static_cast<const trv::libraries*>(libraries), access_type, neighbour_distance,
                           data_column, text_of(output), text_of(file_root), probe_radius, integration_step,
                           text_of(donor_acceptor_lib));
  });
}

void trv_volume(void* model, void* energy_data, void* libraries, const char* file_root, const char* output,
                float grid_unit, int number_of_steps, int orient, int* ierr)
{
  c_boundary("trv_volume", ierr, [&] {
    // Handles and strings are converted as in trv_model_write_data. orient is passed on whole and
    // reduced to its lowest bit in trv_volume_f.
    trv_volume_f(*static_cast<const trv::model*>(model), *static_cast<const trv::energy_data*>(energy_data),
                 *static_cast<const trv::libraries*>(libraries), text_of(file_root), text_of(output), grid_unit,
                 number_of_steps, orient);
  });
}

void trv_volume_cavity(void* model, void* energy_data, void* libraries, const char* file_root, const char* output,
                       float grid_unit, int number_of_steps, float probe_radius, float short_cutoff, float long_cutoff,
                       float min_cluster_volume, float cluster_distance, int orient, int shell, int* ierr)
{
  c_boundary("trv_volume_cavity", ierr, [&] {
    // Only the lowest bit of orient and of shell counts.
    const volume_cavity_module::settings s = {
        .file = {},
        .output = {},
        .grid_unit = grid_unit,
        .steps = number_of_steps,
        .probe_radius = probe_radius,
        .radii_factor = 1.0f,  // the energy data's, set by the wrapper
        .short_cutoff = short_cutoff,
        .long_cutoff = long_cutoff,
        .min_cluster_volume = min_cluster_volume,
        .cluster_distance = cluster_distance,
        .orient = (orient & 1) != 0,
        .shell = (shell & 1) != 0,
    };
    trv_volume_cavity_f(*static_cast<const trv::model*>(model), *static_cast<const trv::energy_data*>(energy_data),
                        *static_cast<const trv::libraries*>(libraries), text_of(file_root), text_of(output), s);
  });
}

}  // extern "C"
