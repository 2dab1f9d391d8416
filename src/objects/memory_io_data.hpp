// The switches that decide which atoms are taken from atom files, and the
// directories searched for atom files: the `io_data` record and its
// lifecycle.
//
// The embedding program sets the members in place (their order and widths
// are fixed); the atom-file readers read them. The record keeps no owner.
#pragma once

#include "objects/array.hpp"
#include "runtime/cstring_routines.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct io_data {
  logical read_hetatm{false};          // take HETATM records that are not water
  logical read_hydrogen{false};        // take hydrogen atoms
  logical read_water{false};           // take water residues
  logical convert_mse{true};           // selenomethionine (MSE) becomes methionine (MET)
  logical hybrid36{true};              // residue numbers may be hybrid-36
  logical two_char_chain{true};        // chain identifiers from columns 21-22
  cstrvec atom_dirs = nullptr;         // directories searched for atom files, in order
  io_data* prev = nullptr;             // live list: next newer record
  io_data* next = nullptr;             // live list: next older record
};

static_assert(std::is_standard_layout_v<io_data>);
static_assert(offsetof(io_data, two_char_chain) == 20 && offsetof(io_data, atom_dirs) == 24);
static_assert(offsetof(io_data, next) == 40 && sizeof(io_data) == 48);

namespace memory_io_data {

// A new record with the switch defaults (false, false, false, true, true,
// true) and no directories, linked at the head of its list. Refuses to run
// before start-up.
void new_io_data(io_data*& out);
// The same defaults on an existing record without directories; links null.
void init_io_data(io_data& io);
// Frees the directory vector; the handle becomes null.
void dealloc_io_data(io_data& io);
// Unlinks the record, frees the directory vector, releases the record.
void free_io_data(io_data* io);
// 32 bytes per record from `first` on; at level 2 or more the row "name s
// 1 <records> Size Bytes".
std::int64_t mem1io_data(const io_data* first, std::string_view row, int level);

}  // namespace memory_io_data
}  // namespace trv
