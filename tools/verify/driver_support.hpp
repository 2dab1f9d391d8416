// What the driver programs of tools/verify share: ending with the error
// record after a failed call, opening a file or ending, reading the
// shipped libraries, and a model of the sequence of a PDB file aligned
// with that file as its template.
#pragma once

#include <tarvesse.h>
#include <tarvesse/alignment.h>
#include <tarvesse/libraries.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>
#include <tarvesse/topology.h>

#include <cstdio>
#include <cstdlib>

namespace verify {

// Ends the program with status 1 and the error record when ierr is set.
inline void check(int ierr, const char* what)
{
  if (ierr == 0) return;
  GError* err = trv_error_get();
  std::fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "(no error record)");
  std::exit(1);
}

// Starts the library with its log dropped.
inline void start_silently()
{
  int ierr = 0;
  trv_start(&ierr);
  check(ierr, "trv_start");
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
}

inline trv_file* open_or_die(const char* path, const char* mode)
{
  trv_file* fh = trv_file_open(path, mode);
  if (!fh) {
    std::fprintf(stderr, "cannot open %s\n", path);
    std::exit(1);
  }
  return fh;
}

// A new libraries object with the shipped residue types and the residue
// topology file `topology`, reduced to its default submodel (heavy atoms)
// when `heavy_atoms` is set, and the parameter file `parameters` unless
// that is null.
// A new libraries object with the shipped residue types only.
inline void* read_residue_types()
{
  int ierr = 0;
  void* libs = trv_libraries_new(nullptr);
  trv_file* fh = open_or_die("${LIB}/restyp.lib", "r");
  trv_libraries_read_libs(libs, fh, &ierr);
  check(ierr, "trv_libraries_read_libs");
  trv_file_close(fh, &ierr);
  return libs;
}

// A new model holding every atom of the PDB file `pdb`.
inline void* read_pdb_model(const char* pdb, void* io, void* libs)
{
  int ierr = 0;
  void* model = trv_model_new(nullptr);
  trv_file* fh = open_or_die(pdb, "r");
  trv_model_read(model, io, libs, fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
  check(ierr, "trv_model_read");
  trv_file_close(fh, &ierr);
  return model;
}

inline void* read_libraries(const char* topology, bool heavy_atoms, const char* parameters)
{
  int ierr = 0;
  void* libs = read_residue_types();
  char* top = static_cast<char*>(libs) + TRV_LIBRARIES_TOPOLOGY_OFFSET;
  trv_file* fh = open_or_die(topology, "r");
  trv_topology_read(top, libs, fh, &ierr);
  check(ierr, "trv_topology_read");
  trv_file_close(fh, &ierr);
  if (heavy_atoms) {
    trv_topology_model_make(top, libs, &ierr);
    check(ierr, "trv_topology_model_make");
  }
  if (parameters != nullptr) {
    fh = open_or_die(parameters, "r");
    trv_parameters_read(static_cast<char*>(libs) + TRV_LIBRARIES_PARAMETERS_OFFSET, top, fh, &ierr);
    check(ierr, "trv_parameters_read");
    trv_file_close(fh, &ierr);
  }
  return libs;
}

// A model of the sequence of a PDB file and its alignment with that file.
struct SelfTemplate {
  void* tmpl;   // the file read as a model
  void* aln;    // the file twice: template "tmpl" and "target"
  void* model;  // the target's topology (default patches), no coordinates
};

// Reads the PDB file `pdb` with the switches of `io` into a SelfTemplate.
inline SelfTemplate model_along_self(const char* pdb, void* io, void* libs)
{
  int ierr = 0;
  void* tmpl = read_pdb_model(pdb, io, libs);
  void* aln = trv_alignment_new(nullptr);
  trv_alignment_append_model(aln, tmpl, libs, pdb, "tmpl");
  trv_alignment_append_model(aln, tmpl, libs, pdb, "target");
  void* model = trv_model_new(nullptr);
  trv_model_topology_generate(model, aln, io, libs, 1, 1, 0, &ierr);
  check(ierr, "trv_model_topology_generate");
  return {tmpl, aln, model};
}

}  // namespace verify
