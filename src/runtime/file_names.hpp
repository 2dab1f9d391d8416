// File names: expansion of library, job and environment references,
// existence and removal, extension edits and path helpers.
//
// Expansion replaces "${LIB}"/"$(LIB)" by the library directory and
// "${JOB}"/"$(JOB)" by the job name (runtime/libs_c), then each "${NAME}"
// or "$(NAME)" by the environment variable's value (empty when unset). An
// inserted value is never expanded again, and nothing is ever run. The
// exported forms are declared in <tarvesse/file.h>.
#pragma once

#include <tarvesse/file.h>

#include <string>
#include <string_view>

namespace trv {

// The expanded name (trv_file_expand).
std::string expand_file_name(std::string_view name);
// expand_filename_: the name taken at its full length, expanded.
std::string expand_filename_(std::string_view name);

// Whether an already expanded name exists (any kind of file); a name that
// cannot be converted to the file-system encoding does not.
bool expanded_name_exists(std::string_view name);
// Removes an already expanded name; logs class 13 naming `shown_name` and
// throws on failure.
void remove_expanded_file(std::string_view name, std::string_view shown_name);

// trv_file_exists_z for a numeric-layer C string (null reads as "").
bool trv_file_exists_z_(const char* name);
// Removes the expanded file; 0 on success, non-zero on failure (logged).
int delete_file_(std::string_view name);

// The atom-file name of an alignment entry with its extension replaced
// (a name already ending in `new_ext` is kept, one ending in `old_ext` has
// it replaced, any other gets `new_ext` appended; both extensions are
// blank-trimmed). Unless `keep_here` is set or `found_file` is empty, the
// result is placed in the directory of `found_file`. New C string.
char* edit_file_extension_(const char* atom_file, const char* found_file, std::string_view old_ext,
                           std::string_view new_ext, bool keep_here);
// The last "/"-separated component of a path (null reads as "").
std::string_view rootfn_(const char* path);

// Appends "/" when the string is not empty and does not end in one, then
// the component.
void dstr_append_path(GString* path, std::string_view component);
// Replaces every occurrence of `pattern`, scanning on after each inserted
// replacement (a null replacement counts as empty).
void dstr_strsubg(GString* text, std::string_view pattern, const char* replacement);

}  // namespace trv
