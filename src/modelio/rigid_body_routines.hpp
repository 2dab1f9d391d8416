// Rigid bodies of a model in an optimisation: which bodies move with the
// selected atoms, which selected atoms stay free, and the reference frame
// each moving body gets from the current coordinates.
//
// The bodies form the model's list (memory_rigid_body); each carries its
// own `selected` flag, which select_rigid_bodies rewrites for every body.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_rigid_body.hpp"

#include <tarvesse/file.h>

#include <glib.h>

#include <span>

namespace trv::rigid_body_routines {

// Marks the listed atoms; a body with a listed atom is selected (every
// atom of a body must lie in 1..natm: 693; an atom may belong to one
// selected body only: 690), a partly listed body moves whole (698). The
// listed atoms 1..natm outside the selected bodies, ascending, go to
// free_atoms(1..nfree); `free_atoms` must hold natm_all entries. Listed
// indices outside 1..natm_all are passed over (callers check them first).
// Throws after 693 or 690; flags set before stay.
void select_rigid_bodies(std::span<const int> atoms, int natm, int natm_all, rigid_body* list,
                         Array<std::int32_t, 1>& free_atoms, int& nfree, int& nselected);

// The 1-based number of the body holding each atom 1..natm, 0 for none:
// bodies count along the whole list (selected or not, empty ones too) and
// a later body overwrites an earlier one. An atom outside 1..natm fails
// with 693 (tag "rigid_body_classify_atoms"); `body_of` holds at least
// natm entries, atom i at index i - 1.
void rigid_body_classify_atoms(const rigid_body* list, std::span<int> body_of, int natm);

// Message 698 for the first atom of a selected body that is not marked 2.
void check_selected_rigid_body(const rigid_body& body, std::span<const std::int8_t> marks);

// The body's reference state from the current coordinates: centre (pos),
// offsets in the body frame (bodypos), orientation (0, 0, 0, 1), mass
// natm x 0.012011, principal moments from the offsets, zero velocities.
void setup_rigid_body(rigid_body& body, std::span<const float> x, std::span<const float> y,
                      std::span<const float> z, int natm_all);

// scale = max(|value|, 1e-10) and inv_scale = 1 / scale.
void rigid_body_set_scale(rigid_body& body, float value);

// A new empty body (no atoms, no capacity, scale 1.0) at the tail of
// `list`; returns it.
rigid_body& append_rigid_body(rigid_body*& list);

// A "B" line of a restraints file ("B", the scale, the atoms): a new body
// at the head of `list` (bodies read in order stand reversed). `pos` is the
// position after the "B" token. A bad token, also a scale that is not
// finite, gives the tokenizer's message; a line without atoms gives message
// 694. On either, ierr = 1 and the body stays in the list with what was
// read; bodypos always has room for every atom held.
void read_rigid_body(const GString* line, int pos, rigid_body*& list, int& ierr);

// The body's "B" line: "B ", the scale with "%12.5f ", each atom "%6d ".
void write_rigid_body(trv_file* fh, const rigid_body& body);

}  // namespace trv::rigid_body_routines
