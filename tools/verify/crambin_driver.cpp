// Driver of tools/verify/crambin_self_template, through the C interface:
// the PDB file argv[1] is read as a model and appended to an alignment
// twice, as template (entry 1) and as the model's sequence (entry 2), its
// hydrogen atoms included when argv[4] is "1". A
// model is generated along entry 2 with the residue topology file argv[2],
// given disulfides from the template and the template's coordinates, then
// written to argv[3] (PDB). Prints "disulfide I J" per model bridge
// (residue numbers as written) and "seqid S"; any failure prints its
// error record and ends with status 1.
#include "driver_support.hpp"

#include <tarvesse.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>
#include <tarvesse/topology.h>

#include <cstdio>
#include <cstdlib>

using verify::check;
using verify::open_or_die;

int main(int argc, char** argv)
{
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PDB TOPOLOGY OUTPUT_PDB HYDROGEN(0|1)\n", argv[0]);
    return 2;
  }
  int ierr = 0;
  trv_start(&ierr);
  check(ierr, "trv_start");

  void* libs = verify::read_libraries(argv[2], false, nullptr);

  void* io = trv_io_data_new();
  static_cast<trv_io_data*>(io)->read_hydrogen = argv[4][0] == '1' ? 1 : 0;
  const auto [tmpl, aln, mdl] = verify::model_along_self(argv[1], io, libs);
  trv_model_patch_ss_templates(mdl, aln, io, libs, &ierr);
  check(ierr, "trv_model_patch_ss_templates");
  trv_transfer_xyz(mdl, aln, io, libs, 0.0f, "", &ierr);
  check(ierr, "trv_transfer_xyz");

  const auto* m = static_cast<const trv_model*>(mdl);
  for (int k = 0; k < m->nss; ++k)
    std::printf("disulfide %d %d\n", trv_int2_get(&m->iss, 0, k), trv_int2_get(&m->iss, 1, k));
  std::printf("seqid %.2f\n", static_cast<double>(m->seqid));

  trv_file* fh = open_or_die(argv[3], "w");
  trv_model_write(mdl, libs, nullptr, 0, fh, "PDB", 0, 1, "", &ierr);
  check(ierr, "trv_model_write");
  trv_file_close(fh, &ierr);
  check(ierr, "closing the model file");

  trv_model_free(mdl);
  trv_alignment_free(aln);
  trv_model_free(tmpl);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return 0;
}
