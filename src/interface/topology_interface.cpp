// The exported topology, parameter, group-restraint and atom-class
// families (<tarvesse/topology.h>).
//
// The topology and parameters handles are parts of one `libraries` record;
// the readers need the whole record (atom-type list, capacities), which is
// found from the address of its topology part.
#include <tarvesse/topology.h>

#include "energy/read_atom_classes_module.hpp"
#include "interface/c_arguments.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_parameters.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "topology/make_topology_model_module.hpp"
#include "topology/read_parameters_module.hpp"
#include "topology/read_topology_module.hpp"
#include "topology/write_topology_model_module.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace trv {

// These asserts tie the C++ layout to the offsets published in the C header. C callers derive part
// handles from a libraries pointer, and libraries_holding relies on the topology offset to step
// back.
static_assert(offsetof(libraries, topology) == TRV_LIBRARIES_TOPOLOGY_OFFSET);
static_assert(offsetof(libraries, parameters) == TRV_LIBRARIES_PARAMETERS_OFFSET);

namespace {

using c_arguments::text_of;

// Each handle is an unchecked cast. A null handle or a handle of the wrong kind gives undefined
// behaviour.
libraries& libs_of(void* handle) { return *static_cast<libraries*>(handle); }
topology& topology_of(void* handle) { return *static_cast<topology*>(handle); }
parameters& parameters_of(void* handle) { return *static_cast<parameters*>(handle); }
group_restraints& group_restraints_of(void* handle) { return *static_cast<group_restraints*>(handle); }
atom_classes& atom_classes_of(void* handle) { return *static_cast<atom_classes*>(handle); }

// The libraries record whose topology part `top` is (a standard-layout
// member at a fixed offset).
libraries& libraries_holding(topology& top)
{
  // This steps back from the member to its enclosing record. It is valid only when top really is
  // the topology part of a libraries object, for example a handle formed as the libraries address
  // plus TRV_LIBRARIES_TOPOLOGY_OFFSET.
  return *reinterpret_cast<libraries*>(reinterpret_cast<char*>(&top) - offsetof(libraries, topology));
}

void trv_topology_clear_f(topology& top, const libraries& libs)
{
  read_topology_module::reset_topology(top, libs);
  // These fields are set after reset_topology, so they take these values whatever the reset left
  // in them.
  top.maxrestop = libs.nrestyp;
  top.nsubmodels = 0;
  top.nfilesread = 1;
}

int trv_topology_in_memory_f(topology& top)
{
  // The test uses the whole enclosing libraries record, not only the topology part. A true result
  // becomes -1 and a false one becomes 0.
  return atom_residue_routines::topology_read(libraries_holding(top)) ? -1 : 0;
}

void trv_topology_read_f(topology& top, libraries& libs, trv_file* fh)
{
  read_topology_module::read_topology_command(fh, top, libs);
}

void trv_topology_model_write_f(const topology& top, const libraries& libs, trv_file* fh)
{
  write_topology_model_module::write_topology_model_command(fh, top, libs);
}

void trv_topology_model_make_f(topology& top, const libraries& libs)
{
  make_topology_model_module::make_topology_model_command(top, libs);
}

char* trv_topology_element_get_f(const topology& top, const int& type)
{
  c_arguments::require_element(top.element, type, "trv_topology_element_get_f");
  // The C index is 0-based and the fixed-text array is 1-based, hence the +1. For example, type 0
  // reads element(1). The index is checked against the array before the access.
  return cstring_from_fixed_(top.element(type + 1).view());
}

void trv_topology_element_set_f(topology& top, const int& type, std::string_view element)
{
  c_arguments::require_element(top.element, type, "trv_topology_element_set_f");
  // This uses the same 0-based to 1-based shift as the getter, after the same index check.
  top.element(type + 1) = element;
}

void trv_parameters_clear_f(parameters& par)
{
  // Only the four counts and the idih and iimp index arrays are zeroed. Every other parameters
  // field keeps its contents.
  par.nbndprm = par.nangprm = par.ndihprm = par.nimpprm = 0;
  std::ranges::fill(par.idih.elements(), 0);
  std::ranges::fill(par.iimp.elements(), 0);
}

int trv_parameters_in_memory_f(const parameters& par) { return atom_residue_routines::parameters_read(par) ? -1 : 0; }

void trv_parameters_read_f(parameters& par, topology& top, trv_file* fh)
{
  // The reader fills a parameters and a group-restraints record together. Here the
  // group-restraints side goes to a throwaway record, and the flags are true,false, the reverse of
  // the group-restraints read below.
  group_restraints scratch;
  memory_group_restraints::init_group_restraints(scratch);
  read_parameters_module::read_parameters(fh, par, scratch, true, false, libraries_holding(top));
}

void trv_group_restraints_read_f(group_restraints& gr, topology& top, trv_file* fh)
{
  libraries& libs = libraries_holding(top);
  // The scratch parameters record needs the libraries record to initialise, which is found from
  // the topology part.
  parameters scratch;
  memory_parameters::init_parameters(scratch, libs);
  // The flags here are false,true. The reader writes into gr, while the parameters side lands in
  // scratch and is dropped.
  read_parameters_module::read_parameters(fh, scratch, gr, false, true, libs);
}

void trv_group_restraints_clear_f(group_restraints& gr)
{
  // Four counters and the iarsr and iarsr2 arrays are zeroed. The atom classes and the other
  // arrays are left as they are.
  gr.ngrsr = gr.nindatt = gr.npacsr = gr.nitacsr = 0;
  std::ranges::fill(gr.iarsr.elements(), 0);
  std::ranges::fill(gr.iarsr2.elements(), 0);
}

void trv_atom_classes_read_f(group_restraints& gr, trv_file* fh)
{
  // A nonzero status from the reader is turned into a failure, so it reaches the caller through
  // the boundary.
  if (read_atom_classes_module::read_atom_classes_(gr, gr.classes, fh) != 0) fail();
}

void trv_group_restraints_redim_f(group_restraints& gr) { alloc_routines::amaxgroup_restraints(gr); }

char* trv_atom_classes_name_get_f(const atom_classes& classes, const int& cls)
{
  c_arguments::require_element(classes.grpatm, cls, "trv_atom_classes_name_get_f");
  // Class index 0 maps to grpatm(1), after the index check.
  return cstring_from_fixed_(classes.grpatm(cls + 1).view());
}

void trv_atom_classes_name_set_f(atom_classes& classes, const int& cls, std::string_view name)
{
  c_arguments::require_element(classes.grpatm, cls, "trv_atom_classes_name_set_f");
  classes.grpatm(cls + 1) = name;
}

// Column 1 of the pair table holds residue names, column 2 atom names.
// Entries are the second index of the pair table.
void require_pair_entry(const atom_classes& classes, int entry, std::string_view routine)
{
  // An unallocated pair table passes an upper bound of 0 to the index check.
  c_arguments::require_index(entry, classes.attmod.allocated() ? classes.attmod.ubound(2) : 0, routine);
}

char* atom_classes_pair_get(const atom_classes& classes, int column, int entry)
{
  require_pair_entry(classes, entry, "atom_classes_pair_get");
  // Column 1 or 2 is fixed by the exported callers. The entry is shifted by one into the 1-based
  // second index.
  return cstring_from_fixed_(classes.attmod(column, entry + 1).view());
}

void atom_classes_pair_set(atom_classes& classes, int column, int entry, std::string_view text)
{
  require_pair_entry(classes, entry, "atom_classes_pair_set");
  classes.attmod(column, entry + 1) = text;
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_topology_clear(void* top, void* libs)
{
  // No error flag is given, so a failure here has no ierr to report it.
  c_boundary("trv_topology_clear", nullptr, [&] { trv_topology_clear_f(topology_of(top), libs_of(libs)); });
}

int trv_topology_in_memory(void* top)
{
  return c_boundary_value("trv_topology_in_memory", 0, [&] { return trv_topology_in_memory_f(topology_of(top)); });
}

void trv_topology_read(void* top, void* libs, trv_file* fh, int* ierr)
{
  c_boundary("trv_topology_read", ierr, [&] {
    // The open-file check runs inside the boundary, before the reader is given the handle.
    require_open_file(fh, "trv_topology_read");
    trv_topology_read_f(topology_of(top), libs_of(libs), fh);
  });
}

void trv_topology_model_write(void* top, void* libs, trv_file* fh, int* ierr)
{
  c_boundary("trv_topology_model_write", ierr, [&] {
    require_open_file(fh, "trv_topology_model_write");
    trv_topology_model_write_f(topology_of(top), libs_of(libs), fh);
  });
}

void trv_topology_model_make(void* top, void* libs, int* ierr)
{
  c_boundary("trv_topology_model_make", ierr, [&] { trv_topology_model_make_f(topology_of(top), libs_of(libs)); });
}

char* trv_topology_element_get(void* top, int type)
{
  return c_boundary_value("trv_topology_element_get", static_cast<char*>(nullptr),
                          [&] { return trv_topology_element_get_f(topology_of(top), type); });
}

void trv_topology_element_set(void* top, int type, const char* element)
{
  c_boundary("trv_topology_element_set", nullptr,
             [&] { trv_topology_element_set_f(topology_of(top), type, text_of(element)); });
}

void trv_parameters_clear(void* par)
{
  c_boundary("trv_parameters_clear", nullptr, [&] { trv_parameters_clear_f(parameters_of(par)); });
}

int trv_parameters_in_memory(void* par)
{
  return c_boundary_value("trv_parameters_in_memory", 0, [&] { return trv_parameters_in_memory_f(parameters_of(par)); });
}

void trv_parameters_read(void* par, void* top, trv_file* fh, int* ierr)
{
  c_boundary("trv_parameters_read", ierr, [&] {
    require_open_file(fh, "trv_parameters_read");
    // The reader gets top rather than a libraries handle and finds the libraries record from it.
    // So top must be the topology part of a libraries record.
    trv_parameters_read_f(parameters_of(par), topology_of(top), fh);
  });
}

void trv_group_restraints_read(void* gr, void* top, trv_file* fh, int* ierr)
{
  c_boundary("trv_group_restraints_read", ierr, [&] {
    require_open_file(fh, "trv_group_restraints_read");
    // This has the same requirement as the parameters read: top must be the topology part of a
    // libraries record.
    trv_group_restraints_read_f(group_restraints_of(gr), topology_of(top), fh);
  });
}

void trv_group_restraints_clear(void* gr)
{
  c_boundary("trv_group_restraints_clear", nullptr, [&] { trv_group_restraints_clear_f(group_restraints_of(gr)); });
}

void trv_atom_classes_read(void* gr, trv_file* fh, int* ierr)
{
  c_boundary("trv_atom_classes_read", ierr, [&] {
    require_open_file(fh, "trv_atom_classes_read");
    // The atom classes are read into the classes member of the group-restraints record that gr
    // points to.
    trv_atom_classes_read_f(group_restraints_of(gr), fh);
  });
}

void trv_group_restraints_redim(void* gr)
{
  c_boundary("trv_group_restraints_redim", nullptr, [&] { trv_group_restraints_redim_f(group_restraints_of(gr)); });
}

char* trv_atom_classes_name_get(void* classes, int cls)
{
  return c_boundary_value("trv_atom_classes_name_get", static_cast<char*>(nullptr),
                          [&] { return trv_atom_classes_name_get_f(atom_classes_of(classes), cls); });
}

void trv_atom_classes_name_set(void* classes, int cls, const char* name)
{
  c_boundary("trv_atom_classes_name_set", nullptr,
             [&] { trv_atom_classes_name_set_f(atom_classes_of(classes), cls, text_of(name)); });
}

char* trv_atom_classes_residue_get(void* classes, int entry)
{
  return c_boundary_value("trv_atom_classes_residue_get", static_cast<char*>(nullptr),
                          [&] { return atom_classes_pair_get(atom_classes_of(classes), 1, entry); });
}

void trv_atom_classes_residue_set(void* classes, int entry, const char* residue)
{
  c_boundary("trv_atom_classes_residue_set", nullptr,
             [&] { atom_classes_pair_set(atom_classes_of(classes), 1, entry, text_of(residue)); });
}

char* trv_atom_classes_atom_get(void* classes, int entry)
{
  return c_boundary_value("trv_atom_classes_atom_get", static_cast<char*>(nullptr),
                          [&] { return atom_classes_pair_get(atom_classes_of(classes), 2, entry); });
}

void trv_atom_classes_atom_set(void* classes, int entry, const char* atom)
{
  c_boundary("trv_atom_classes_atom_set", nullptr,
             [&] { atom_classes_pair_set(atom_classes_of(classes), 2, entry, text_of(atom)); });
}

}  // extern "C"
