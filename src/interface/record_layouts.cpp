// The record layouts of <tarvesse/records.h> agree with the records of the
// library: every member the header declares lies at the same offset, and
// every record and array descriptor has the same size. Nothing here runs.
#include <tarvesse/records.h>

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_rigid_body.hpp"
#include "objects/memory_saxsdata.hpp"

#include <cstddef>

namespace {

// Each use expands to one static_assert comparing the byte offset of a same-named member in the C
// record and in the library record. On a mismatch the compiler prints the library type and member
// built from the stringized arguments, for example "coordinates::natm", so the message points at
// the member whose placement differs.
#define TRV_SAME_MEMBER(c_type, cpp_type, member) \
  static_assert(offsetof(c_type, member) == offsetof(trv::cpp_type, member), #cpp_type "::" #member)
// A member the C layout names differently.
#define TRV_SAME_OFFSET(c_type, c_member, cpp_type, member) \
  static_assert(offsetof(c_type, c_member) == offsetof(trv::cpp_type, member), #cpp_type "::" #member)

// The array descriptors are checked first because the records below embed them. If trv_array1
// were, say, 8 bytes shorter than Array<float, 1>, every member after the first embedded
// descriptor would sit 8 bytes early in the C view, and the offset checks that follow would start
// failing one after another.
static_assert(sizeof(trv_array1) == sizeof(trv::Array<float, 1>));
// Each rank is its own template instance, so an equal size at rank 1 says nothing about ranks 2
// and 3; each needs its own check.
static_assert(sizeof(trv_array2) == sizeof(trv::Array<float, 2>));
static_assert(sizeof(trv_array3) == sizeof(trv::Array<float, 3>));

// Every record gets a size check next to its offset checks. Offsets only fix where members start,
// so a trailing member or padding the C header lacks shows up only in the size. Equal sizes also
// keep arrays of records, and records nested in other records, on the same stride.
static_assert(sizeof(trv_coordinates) == sizeof(trv::coordinates));
// The counts lead the coordinate record, so a C reader finds natm and natmtot where the library
// updates them; code walking the per-atom arrays should stop at these counts, not at maxatm.
TRV_SAME_MEMBER(trv_coordinates, coordinates, natm);
TRV_SAME_MEMBER(trv_coordinates, coordinates, natmtot);
TRV_SAME_MEMBER(trv_coordinates, coordinates, maxatm);
TRV_SAME_MEMBER(trv_coordinates, coordinates, nchange);
TRV_SAME_MEMBER(trv_coordinates, coordinates, iresatm);
TRV_SAME_MEMBER(trv_coordinates, coordinates, iatmr1);
TRV_SAME_MEMBER(trv_coordinates, coordinates, occ);
TRV_SAME_MEMBER(trv_coordinates, coordinates, biso);
// x, y and z are array descriptors. Their offsets, together with the descriptor size checks above,
// mean C code finds each coordinate array's data pointer and bounds exactly where the library
// keeps them.
TRV_SAME_MEMBER(trv_coordinates, coordinates, x);
TRV_SAME_MEMBER(trv_coordinates, coordinates, y);
TRV_SAME_MEMBER(trv_coordinates, coordinates, z);
TRV_SAME_MEMBER(trv_coordinates, coordinates, atmacc);
// Text members such as atmnam and element are checked by start offset only. A width that differed
// would move the next checked member and fail there. For the last member, inscode, only the record
// size check would catch it.
TRV_SAME_MEMBER(trv_coordinates, coordinates, atmnam);
TRV_SAME_MEMBER(trv_coordinates, coordinates, element);
TRV_SAME_MEMBER(trv_coordinates, coordinates, resnum);
TRV_SAME_MEMBER(trv_coordinates, coordinates, inscode);

// The sequence record follows the same pattern: the counts and their capacities first, then
// per-residue and per-segment storage, then text and the two range members.
static_assert(sizeof(trv_sequence) == sizeof(trv::sequence));
TRV_SAME_MEMBER(trv_sequence, sequence, nres);
TRV_SAME_MEMBER(trv_sequence, sequence, maxres);
TRV_SAME_MEMBER(trv_sequence, sequence, nseg);
TRV_SAME_MEMBER(trv_sequence, sequence, maxseg);
TRV_SAME_MEMBER(trv_sequence, sequence, nchange);
TRV_SAME_MEMBER(trv_sequence, sequence, segid);
TRV_SAME_MEMBER(trv_sequence, sequence, irestyp);
TRV_SAME_MEMBER(trv_sequence, sequence, iress1);
TRV_SAME_MEMBER(trv_sequence, sequence, iress2);
TRV_SAME_MEMBER(trv_sequence, sequence, resolution);
TRV_SAME_MEMBER(trv_sequence, sequence, rfactor);
TRV_SAME_MEMBER(trv_sequence, sequence, name);
TRV_SAME_MEMBER(trv_sequence, sequence, source);
TRV_SAME_MEMBER(trv_sequence, sequence, prottyp);
TRV_SAME_MEMBER(trv_sequence, sequence, rng_res);
TRV_SAME_MEMBER(trv_sequence, sequence, rng_chain);
// These two members also get whole-member size checks, because an offset check only fixes where a
// member starts. A C-side array with a different element count is rejected here even where padding
// would keep the record's total size equal.
static_assert(sizeof(trv_sequence::rng_res) == sizeof(trv::sequence::rng_res));
static_assert(sizeof(trv_sequence::rng_chain) == sizeof(trv::sequence::rng_chain));

// realvec pairs a data descriptor with a size. The restraint set keeps its separate parameter
// arrays as realvec records (trv_restraints_add fills them), so a C reader of those arrays depends
// on this layout.
static_assert(sizeof(trv_realvec) == sizeof(trv::realvec));
TRV_SAME_MEMBER(trv_realvec, realvec, array);
TRV_SAME_MEMBER(trv_realvec, realvec, size);

// The symmetry record holds only counts, capacities, a weight and index storage.
// trv_restraints_clear zeroes natmsym and nsegsym while leaving the storage allocated.
static_assert(sizeof(trv_symmetry) == sizeof(trv::symmetry));
TRV_SAME_MEMBER(trv_symmetry, symmetry, natmsym);
TRV_SAME_MEMBER(trv_symmetry, symmetry, maxatmsym);
TRV_SAME_MEMBER(trv_symmetry, symmetry, nsegsym);
TRV_SAME_MEMBER(trv_symmetry, symmetry, maxsegsym);
TRV_SAME_MEMBER(trv_symmetry, symmetry, wghsym);
TRV_SAME_MEMBER(trv_symmetry, symmetry, isegsym);
TRV_SAME_MEMBER(trv_symmetry, symmetry, iatsym1);
TRV_SAME_MEMBER(trv_symmetry, symmetry, iatsym2);

// The restraint pools are checked as count and capacity pairs (ncsr and maxcsr, nindatm and
// maxindatm, and so on). The clearing and adding commands change the counts and keep the storage,
// so C code must read each pool only up to its count, never up to its capacity.
static_assert(sizeof(trv_restraints) == sizeof(trv::restraints));
TRV_SAME_MEMBER(trv_restraints, restraints, nindatm);
TRV_SAME_MEMBER(trv_restraints, restraints, maxindatm);
TRV_SAME_MEMBER(trv_restraints, restraints, ncsr);
TRV_SAME_MEMBER(trv_restraints, restraints, maxcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, nitcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, maxitcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, nexcl);
TRV_SAME_MEMBER(trv_restraints, restraints, maxexcl);
TRV_SAME_MEMBER(trv_restraints, restraints, npick);
TRV_SAME_MEMBER(trv_restraints, restraints, npairs);
TRV_SAME_MEMBER(trv_restraints, restraints, maxpairs);
TRV_SAME_MEMBER(trv_restraints, restraints, npcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, maxpcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, pairs_update);
TRV_SAME_MEMBER(trv_restraints, restraints, span_range);
TRV_SAME_MEMBER(trv_restraints, restraints, narrays);
TRV_SAME_MEMBER(trv_restraints, restraints, maxarrays);
// arrays is the descriptor of realvec records. Its offset is fixed here and the realvec layout
// above, so both levels of indirection agree between the two views.
TRV_SAME_MEMBER(trv_restraints, restraints, arrays);
TRV_SAME_MEMBER(trv_restraints, restraints, pcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, iapairs);
TRV_SAME_MEMBER(trv_restraints, restraints, iatm);
TRV_SAME_MEMBER(trv_restraints, restraints, indatm);
TRV_SAME_MEMBER(trv_restraints, restraints, indcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, ipcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, itcsr);
TRV_SAME_MEMBER(trv_restraints, restraints, ispec);
TRV_SAME_MEMBER(trv_restraints, restraints, iexcl);

// In the pseudo-atom record, npsd counts the definitions and nindpsd counts their pooled atom
// indices. For definition k, ipsd(k) is its first slot in the indpsd pool and npsdef(k) its
// length. The pseudo-atom functions read and write exactly these members, so C readers must find
// them at the same places.
static_assert(sizeof(trv_pseudo_atoms) == sizeof(trv::pseudo_atoms));
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, nindpsd);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, maxindpsd);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, npsdsv);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, maxpsdsv);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, npsd);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, maxpsd);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, psdsv);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, iatpsd);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, indpsd);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, ipsd);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, ipsdsv);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, ipstyp);
TRV_SAME_MEMBER(trv_pseudo_atoms, pseudo_atoms, npsdef);

// intcoor, like realvec, pairs an array descriptor with a size, and both members must keep their
// order and placement.
static_assert(sizeof(trv_intcoor) == sizeof(trv::intcoor));
TRV_SAME_MEMBER(trv_intcoor, intcoor, array);
TRV_SAME_MEMBER(trv_intcoor, intcoor, size);

// Topology counts come before their capacities, and both come before the index arrays. A size
// mismatch here would also shift every model member declared after topo.
static_assert(sizeof(trv_model_topology) == sizeof(trv::model_topology));
TRV_SAME_MEMBER(trv_model_topology, model_topology, nangle);
TRV_SAME_MEMBER(trv_model_topology, model_topology, nbond);
TRV_SAME_MEMBER(trv_model_topology, model_topology, ndihe);
TRV_SAME_MEMBER(trv_model_topology, model_topology, nimpr);
TRV_SAME_MEMBER(trv_model_topology, model_topology, maxangle);
TRV_SAME_MEMBER(trv_model_topology, model_topology, maxbond);
TRV_SAME_MEMBER(trv_model_topology, model_topology, maxdihe);
TRV_SAME_MEMBER(trv_model_topology, model_topology, maximpr);
TRV_SAME_MEMBER(trv_model_topology, model_topology, iata);
TRV_SAME_MEMBER(trv_model_topology, model_topology, iatb);
TRV_SAME_MEMBER(trv_model_topology, model_topology, iatd);
TRV_SAME_MEMBER(trv_model_topology, model_topology, iati);
TRV_SAME_MEMBER(trv_model_topology, model_topology, natc);
TRV_SAME_MEMBER(trv_model_topology, model_topology, iatc);

// The model record nests several of the records checked above. Each nested member's offset,
// together with that record's size check, extends the layout agreement to every member inside it.
static_assert(sizeof(trv_model) == sizeof(trv::model));
TRV_SAME_MEMBER(trv_model, model, nss);
TRV_SAME_MEMBER(trv_model, model, maxss);
TRV_SAME_MEMBER(trv_model, model, trace_file);
TRV_SAME_MEMBER(trv_model, model, seqid);
TRV_SAME_MEMBER(trv_model, model, last_energy);
TRV_SAME_MEMBER(trv_model, model, remark);
// cd and seq are whole nested records. Their offsets here, combined with the coordinate and
// sequence checks above, make, for example, the model's natm line up at offsetof(trv_model, cd)
// plus offsetof(trv_coordinates, natm) in both views.
TRV_SAME_MEMBER(trv_model, model, cd);
TRV_SAME_MEMBER(trv_model, model, seq);
TRV_SAME_MEMBER(trv_model, model, header);
TRV_SAME_MEMBER(trv_model, model, extra_data);
TRV_SAME_MEMBER(trv_model, model, charge);
TRV_SAME_MEMBER(trv_model, model, vx);
TRV_SAME_MEMBER(trv_model, model, vy);
TRV_SAME_MEMBER(trv_model, model, vz);
TRV_SAME_MEMBER(trv_model, model, dvx);
TRV_SAME_MEMBER(trv_model, model, dvy);
TRV_SAME_MEMBER(trv_model, model, dvz);
TRV_SAME_MEMBER(trv_model, model, iatta);
TRV_SAME_MEMBER(trv_model, model, iatttyp);
TRV_SAME_MEMBER(trv_model, model, idihres);
TRV_SAME_MEMBER(trv_model, model, natngh);
TRV_SAME_MEMBER(trv_model, model, iss);
// psd nests the pseudo-atom record checked above at the same offset, so the pseudo-atom counts and
// pools read through a C model are the library's own.
TRV_SAME_MEMBER(trv_model, model, psd);
// The C header exposes the library's hashc member only as an opaque block named opaque_pairs. Its
// offset and size must both match so that intcoor and every later member stay aligned, while C
// code gets no typed view of the block's contents.
static_assert(offsetof(trv_model, opaque_pairs) == offsetof(trv::model, hashc));
static_assert(sizeof(trv_model::opaque_pairs) == sizeof(trv::model::hashc));
TRV_SAME_MEMBER(trv_model, model, intcoor);
TRV_SAME_MEMBER(trv_model, model, scaln);
TRV_SAME_MEMBER(trv_model, model, method);
TRV_SAME_MEMBER(trv_model, model, rsrrng);
TRV_SAME_MEMBER(trv_model, model, nstep);
TRV_SAME_MEMBER(trv_model, model, istep);
// sym and rsr nest the symmetry and restraint records; the restraint commands work through
// mdl.rsr, so this offset is where C code sees their results.
TRV_SAME_MEMBER(trv_model, model, sym);
TRV_SAME_MEMBER(trv_model, model, rsr);
TRV_SAME_MEMBER(trv_model, model, gprsr);
TRV_SAME_MEMBER(trv_model, model, topo);
TRV_SAME_MEMBER(trv_model, model, rigid_bodies);
// owner, prev and next close the model record. atoms_of_owner walks live models by following next
// from the first one, so the C view of next must hold the same link.
TRV_SAME_MEMBER(trv_model, model, owner);
TRV_SAME_MEMBER(trv_model, model, prev);
TRV_SAME_MEMBER(trv_model, model, next);

// The rigid-body record holds per-body motion state (position, quaternion, velocities, force and
// torque) after its atom count and index storage. It also ends with chain links, which
// trv_restraints_clear releases along with the bodies.
static_assert(sizeof(trv_rigid_body) == sizeof(trv::rigid_body));
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, natm);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, maxatm);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, indatm);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, pos);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, quat);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, scale);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, inv_scale);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, mass);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, inertia);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, vel);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, quat_vel);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, force);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, torque);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, torque_body);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, bodypos);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, selected);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, prev);
TRV_SAME_MEMBER(trv_rigid_body, rigid_body, next);

// The I/O settings record is mostly flags plus a directory list and chain links; a flag that moved
// would be read from its neighbour's bytes.
static_assert(sizeof(trv_io_data) == sizeof(trv::io_data));
TRV_SAME_MEMBER(trv_io_data, io_data, read_hetatm);
TRV_SAME_MEMBER(trv_io_data, io_data, read_hydrogen);
TRV_SAME_MEMBER(trv_io_data, io_data, read_water);
TRV_SAME_MEMBER(trv_io_data, io_data, convert_mse);
TRV_SAME_MEMBER(trv_io_data, io_data, hybrid36);
TRV_SAME_MEMBER(trv_io_data, io_data, two_char_chain);
TRV_SAME_MEMBER(trv_io_data, io_data, atom_dirs);
TRV_SAME_MEMBER(trv_io_data, io_data, prev);
TRV_SAME_MEMBER(trv_io_data, io_data, next);

// The energy settings record mixes switches, cutoffs, counters and nested storage. Every member is
// pinned, so a setting written from C lands in the member the energy code reads.
static_assert(sizeof(trv_energy_data) == sizeof(trv::energy_data));
TRV_SAME_MEMBER(trv_energy_data, energy_data, user_terms);
TRV_SAME_MEMBER(trv_energy_data, energy_data, lennard_jones_switch);
TRV_SAME_MEMBER(trv_energy_data, energy_data, coulomb_switch);
TRV_SAME_MEMBER(trv_energy_data, energy_data, contact_shell);
TRV_SAME_MEMBER(trv_energy_data, energy_data, relative_dielectric);
TRV_SAME_MEMBER(trv_energy_data, energy_data, radii_factor);
TRV_SAME_MEMBER(trv_energy_data, energy_data, dynamic_pairs);
TRV_SAME_MEMBER(trv_energy_data, energy_data, reserved_switch);
TRV_SAME_MEMBER(trv_energy_data, energy_data, update_dynamic);
TRV_SAME_MEMBER(trv_energy_data, energy_data, nonbonded_sel_atoms);
TRV_SAME_MEMBER(trv_energy_data, energy_data, covalent_cys);
TRV_SAME_MEMBER(trv_energy_data, energy_data, excl_pairs);
TRV_SAME_MEMBER(trv_energy_data, energy_data, nlogn_use);
TRV_SAME_MEMBER(trv_energy_data, energy_data, max_grid_cells);
TRV_SAME_MEMBER(trv_energy_data, energy_data, sphere_stdv);
TRV_SAME_MEMBER(trv_energy_data, energy_data, coulomb_factor);
TRV_SAME_MEMBER(trv_energy_data, energy_data, shift_since_update);
TRV_SAME_MEMBER(trv_energy_data, energy_data, group_cutoff);
TRV_SAME_MEMBER(trv_energy_data, energy_data, counters);
TRV_SAME_MEMBER(trv_energy_data, energy_data, density);
TRV_SAME_MEMBER(trv_energy_data, energy_data, saxs_list);
TRV_SAME_MEMBER(trv_energy_data, energy_data, aij);
TRV_SAME_MEMBER(trv_energy_data, energy_data, bij);
TRV_SAME_MEMBER(trv_energy_data, energy_data, svdwcnt);
TRV_SAME_MEMBER(trv_energy_data, energy_data, prev);
TRV_SAME_MEMBER(trv_energy_data, energy_data, next);

// The structure record nests another coordinate record as its own cd member, separate from the
// model's, so the coordinate checks above cover it too.
static_assert(sizeof(trv_structure) == sizeof(trv::structure));
TRV_SAME_MEMBER(trv_structure, structure, struc_read);
TRV_SAME_MEMBER(trv_structure, structure, lookup_flag);
TRV_SAME_MEMBER(trv_structure, structure, cd);
TRV_SAME_MEMBER(trv_structure, structure, idihc);
TRV_SAME_MEMBER(trv_structure, structure, imnchw);
TRV_SAME_MEMBER(trv_structure, structure, idsta1);
TRV_SAME_MEMBER(trv_structure, structure, idsta2);
TRV_SAME_MEMBER(trv_structure, structure, neigh);
TRV_SAME_MEMBER(trv_structure, structure, ineigh);
TRV_SAME_MEMBER(trv_structure, structure, isstruc);
TRV_SAME_MEMBER(trv_structure, structure, dih);
TRV_SAME_MEMBER(trv_structure, structure, acc);
TRV_SAME_MEMBER(trv_structure, structure, curvn);

// Each alignment sequence carries cache members besides its code and file names; all keep the
// library's order.
static_assert(sizeof(trv_alnsequence) == sizeof(trv::alnsequence));
TRV_SAME_MEMBER(trv_alnsequence, alnsequence, filled);
TRV_SAME_MEMBER(trv_alnsequence, alnsequence, code);
TRV_SAME_MEMBER(trv_alnsequence, alnsequence, found_file);
TRV_SAME_MEMBER(trv_alnsequence, alnsequence, atom_file);
TRV_SAME_MEMBER(trv_alnsequence, alnsequence, cache_file);
TRV_SAME_MEMBER(trv_alnsequence, alnsequence, cache_res);
TRV_SAME_MEMBER(trv_alnsequence, alnsequence, cache_chain);

// The alignment record nests struc, seq and alnseq storage and ends with owner and chain links,
// like the model record.
static_assert(sizeof(trv_alignment) == sizeof(trv::alignment));
TRV_SAME_MEMBER(trv_alignment, alignment, nseq);
TRV_SAME_MEMBER(trv_alignment, alignment, maxseq);
TRV_SAME_MEMBER(trv_alignment, alignment, naln);
TRV_SAME_MEMBER(trv_alignment, alignment, maxaln);
TRV_SAME_MEMBER(trv_alignment, alignment, ncomment);
TRV_SAME_MEMBER(trv_alignment, alignment, maxcomment);
TRV_SAME_MEMBER(trv_alignment, alignment, ialn);
TRV_SAME_MEMBER(trv_alignment, alignment, fix_position);
TRV_SAME_MEMBER(trv_alignment, alignment, iconf);
TRV_SAME_MEMBER(trv_alignment, alignment, pred_ss);
TRV_SAME_MEMBER(trv_alignment, alignment, invaln);
TRV_SAME_MEMBER(trv_alignment, alignment, caln);
TRV_SAME_MEMBER(trv_alignment, alignment, comment);
TRV_SAME_MEMBER(trv_alignment, alignment, alnacc);
TRV_SAME_MEMBER(trv_alignment, alignment, prof);
TRV_SAME_MEMBER(trv_alignment, alignment, struc);
TRV_SAME_MEMBER(trv_alignment, alignment, seq);
TRV_SAME_MEMBER(trv_alignment, alignment, alnseq);
TRV_SAME_MEMBER(trv_alignment, alignment, fractglsim);
TRV_SAME_MEMBER(trv_alignment, alignment, owner);
TRV_SAME_MEMBER(trv_alignment, alignment, prev);
TRV_SAME_MEMBER(trv_alignment, alignment, next);

// The SAXS record is the longest checked here. Its scalar settings, then its array descriptors,
// then its flags, lookups, links and text fields must all match one for one.
static_assert(sizeof(trv_saxsdata) == sizeof(trv::saxsdata));
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, ns);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, maxns);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, natomtyp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, reserved_count);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, s_max);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, s_min);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, ds);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, s_low);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, s_hi);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, s_hybrid);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, norm);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, scale);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, offset);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, chi);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, rho_solv);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, dr);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, dr_exp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, nr_exp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, lookup_step);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, atmindx);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, s);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, w_s);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, intensity);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, p_r);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, formfactor);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, isaxsatm);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, nsaxsatm);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, nr);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, int_exp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, sigma_exp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, p_r_exp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, r_exp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, p_r_sig);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, p_r_resamp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, use_lookup);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, use_offset);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, use_rolloff);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, use_conv);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, mixflag);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, sinc_lookup);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, cos_lookup);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, prev);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, next);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, reserved_text);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, spaceflag);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, represtyp);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, wswitch);
TRV_SAME_MEMBER(trv_saxsdata, saxsdata, formfactor_file);
// Four SAXS members carry different names in the C header, so TRV_SAME_OFFSET pairs each C name
// with its library name. The assertion text uses the library name, for example
// "saxsdata::fit_par1" when rolloff_a is misplaced.
TRV_SAME_OFFSET(trv_saxsdata, rolloff_a, saxsdata, fit_par1);
TRV_SAME_OFFSET(trv_saxsdata, rolloff_b, saxsdata, fit_par2);
TRV_SAME_OFFSET(trv_saxsdata, lookup_density, saxsdata, nlookup);
TRV_SAME_OFFSET(trv_saxsdata, smooth_pr, saxsdata, pr_smooth);
// saxsdata_pt is a small record with a saxs member and a next link; its size and both offsets are
// pinned like the larger records.
static_assert(sizeof(trv_saxsdata_pt) == sizeof(trv::saxsdata_pt));
TRV_SAME_MEMBER(trv_saxsdata_pt, saxsdata_pt, saxs);
TRV_SAME_MEMBER(trv_saxsdata_pt, saxsdata_pt, next);

#undef TRV_SAME_OFFSET
#undef TRV_SAME_MEMBER

}  // namespace
