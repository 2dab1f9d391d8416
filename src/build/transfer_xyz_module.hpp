// Transfer of template coordinates: every atom of a model takes the plain
// mean of the coordinates, B factors and occupancies of the same-named atom
// in the template residues aligned with its residue (entries 1..n-1 of the
// alignment are the templates, entry n the model). No superposition is
// made: the templates are expected to share one frame. Atoms that no
// template covers become undefined (-999.0, B 0.0, occupancy kept). A
// residue with atoms of the undefined type (taken from template residues,
// patch_module::addblkatms) is no mean: each of its atoms takes the values
// of the last template whose residue there has the residue's type and the
// atom, and the mean of all only when none has.
//
// With a positive cluster cut-off the templates must be structures of the
// model's own molecule (the model's atoms and residues): each residue is
// then averaged over the largest cluster of templates that agree on that
// residue (resclust), and the record files "nmemb.dat" and "occupancy.dat"
// are written into the current directory, replacing older ones.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <span>
#include <string_view>

namespace trv::transfer_xyz_module {

// The sequence identity (percent) of entry n with the closest of entries
// 1..n-1: identical aligned residues over the shorter of the two lengths;
// 0 for a template when either has no residues, 0 when n is 1.
float get_seq_id(const alignment& aln);

// Clusters the n templates by the conformation of residue r (atoms taken
// by index, the same in every template): distances without superposition,
// the RMS deviation (`rmsd`) or the largest atom displacement; then wpga
// and size_clusters at `cut`. nmemb (n) and imemb (n by n, column-major)
// receive the clusters, largest first.
void resclust(std::span<const structure> strucs, std::span<const sequence> seqs, int r, int n, float cut,
              int& nclusters, std::span<int> nmemb, std::span<int> imemb, bool rmsd);

// Sets the model's seqid, reads the templates and transfers their
// coordinates. Refusals, all before any coordinate changes: 587 (no
// entries or positions), 336 (fewer than two entries; seqid not set), the
// reader's or template check's message, 507 (the model and entry n differ
// in length); with clustering 337 (a template without the model's atom and
// residue counts), the option reader's message for a bad `cluster_method`
// (RMSD or MAXIMAL_DISTANCE) and the file layer's for a record file that
// cannot be opened. Residue types that differ between entry n and the
// model are reported (508), and so is an aligned residue that no template
// atom name matched (404); both go on. Ends with 511.
void transfer_xyz(float cluster_cut, std::string_view cluster_method, alignment& aln, model& mdl, const io_data& io,
                  libraries& libs);

}  // namespace trv::transfer_xyz_module
