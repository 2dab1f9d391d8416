// Reading a restraints file into a model (see read_restraints_module.hpp).
#include "restraints/read_restraints_module.hpp"

#include "energy/pseudo_atoms_routines.hpp"
#include "modelio/rigid_body_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/user_features.hpp"
#include "restraints/add_restraint_module.hpp"
#include "restraints/define_symmetry_module.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/token_routines.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace trv::read_restraints_module {

namespace {

namespace rr = restraint_routines;

// Form number for spline restraints. Forms at or above it take their feature count from word 7;
// exactly this form may refer to an "A" array and gets its grid checked.
constexpr int form_spline = 10;

// Reads `n` integers (reals) from the line into `out`; false after a token
// error (the tokenizer has written its message). Nothing is reserved ahead,
// so a count larger than the line cannot make the reader allocate for it.
template <class T>
bool read_values(const GString* line, int& pos, int n, std::vector<T>& out, int& ierr)
{
  // The vectors passed in are thread-local scratch shared between records, so old values must be
  // cleared first.
  out.clear();
  for (int k = 0; k < n; ++k) {
    if constexpr (std::is_same_v<T, int>) {
      out.push_back(dstr_token_int_(line, pos, ierr));
    } else {
      out.push_back(dstr_token_float_(line, pos, ierr));
    }
    // Stops at the first token error; `out` then holds only the values read before it.
    if (ierr != 0) return false;
  }
  return true;
}

// A negative count in a record, refused before anything grows.
bool negative_count(int count, std::string_view routine, int& ierr)
{
  // A count of zero is allowed; only a negative count writes 399.
  if (count >= 0) return false;
  io_routines::wrtmsg(399, routine);
  ierr = 1;
  return true;
}

// Every atom index of a record at least 1 (and at most `upper` when it is
// above 0): message 333 with the index and the record's number.
bool atoms_in_range(std::span<const int> atoms, int record, std::string_view routine, int& ierr, int upper = 0)
{
  // An empty list passes without calling the checker.
  if (atoms.empty()) return true;
  // The checker takes the 1-based range 1..size of the span and returns nonzero on the first bad
  // index.
  if (check_routines::chk_rsr_indatm(atoms, 1, static_cast<int>(atoms.size()), record, routine, upper) == 0) {
    return true;
  }
  ierr = 1;
  return false;
}

template <class T>
std::span<const T> slice(const Array<T, 1>& a, int first, int n)
{
  // A count of zero or less yields an empty span, so a(first) is never read when nothing was
  // added.
  if (n <= 0) return {};
  // Views n consecutive elements starting at the 1-based element `first`.
  return {&a(first), static_cast<std::size_t>(n)};
}

// The counts of everything a file can add, to take a record or a file back.
struct Counts {
  // Fill counts of every store a file can extend. Restoring them only moves the counts back;
  // entries beyond them are not cleared.
  int ncsr, nitcsr, nindatm, npcsr, nexcl, narrays, npsd, nindpsd, natmsym, nsegsym;

  // Taken once before the file and again before each record, so either a single record or the
  // whole file can be taken back.
  static Counts of(const model& mdl)
  {
    const restraints& r = mdl.rsr;
    return {r.ncsr,     r.nitcsr,        r.nindatm,       r.npcsr,          r.nexcl,
            r.narrays,  mdl.psd.npsd,    mdl.psd.nindpsd, mdl.sym.natmsym, mdl.sym.nsegsym};
  }
  void restore(model& mdl) const
  {
    restraints& r = mdl.rsr;
    r.ncsr = ncsr;
    r.nitcsr = nitcsr;
    r.nindatm = nindatm;
    r.npcsr = npcsr;
    r.nexcl = nexcl;
    r.narrays = narrays;
    mdl.psd.npsd = npsd;
    mdl.psd.nindpsd = nindpsd;
    mdl.sym.natmsym = natmsym;
    mdl.sym.nsegsym = nsegsym;
  }
};

// Every atom index that the file added (from `start` on, and the first
// `nbodies` rigid bodies of the list) within 1..upper; message 333 for the
// first outside.
bool added_atoms_in_range(const model& mdl, const Counts& start, int nbodies, int upper, int& ierr)
{
  const restraints& r = mdl.rsr;
  constexpr std::string_view tag = "rdcsr2";
  // Covers only the restraints added since `start`; each restraint's atom count is stored at
  // word_natm of its integer block.
  for (int i = start.ncsr + 1; i <= r.ncsr; ++i) {
    const int natm = r.itcsr(r.ispec(i) + rr::word_natm - 1);
    if (!atoms_in_range(slice(r.indatm, r.iatm(i), natm), i, tag, ierr, upper)) return false;
  }
  for (int k = start.nexcl + 1; k <= r.nexcl; ++k) {
    // The two atoms of an excluded pair are checked together, under the pair's number k.
    const int pair[2] = {r.iexcl(1, k), r.iexcl(2, k)};
    if (!atoms_in_range(pair, k, tag, ierr, upper)) return false;
  }
  const symmetry& sym = mdl.sym;
  // Every symmetry pair the file added is reported under the number of the first new segment.
  const int npairs = sym.natmsym - start.natmsym;
  if (!atoms_in_range(slice(sym.iatsym1, start.natmsym + 1, npairs), start.nsegsym + 1, tag, ierr, upper) ||
      !atoms_in_range(slice(sym.iatsym2, start.natmsym + 1, npairs), start.nsegsym + 1, tag, ierr, upper)) {
    return false;
  }
  // Pseudo atoms are defined on real atoms only.
  const pseudo_atoms& psd = mdl.psd;
  // Defining atoms of pseudo atoms are bounded by natm, the real atoms, not by `upper`, which also
  // counts pseudo atoms.
  for (int k = start.npsd + 1; k <= psd.npsd; ++k) {
    if (!atoms_in_range(slice(psd.indpsd, psd.ipsd(k), psd.npsdef(k)), k, tag, ierr, mdl.cd.natm)) return false;
  }
  int number = 0;
  // New bodies sit at the head of the list, so the first `nbodies` belong to this file; they are
  // numbered from 1 starting at the head.
  for (const rigid_body* body = mdl.rigid_bodies; body != nullptr && number < nbodies; body = body->next) {
    if (!atoms_in_range(slice(body->indatm, 1, body->natm), ++number, tag, ierr, upper)) return false;
  }
  return true;
}

// Frees the first `n` rigid bodies of the model's list.
void drop_rigid_bodies(model& mdl, int n)
{
  // Removal starts at the head and stops early if the list runs out.
  for (int k = 0; k < n && mdl.rigid_bodies != nullptr; ++k) {
    rigid_body* head = mdl.rigid_bodies;
    mdl.rigid_bodies = head->next;
    // The new head must not keep a link back to the freed body.
    if (mdl.rigid_bodies != nullptr) mdl.rigid_bodies->prev = nullptr;
    // The head is cut from the rest of the list before it is freed.
    head->next = nullptr;
    memory_rigid_body::dealloc_rigid_body(head);
  }
}

}  // namespace

// ---- Records ---------------------------------------------------------------------

void read_restraint(restraints& rsr, const GString* line, int pos, int array_offset,
                    const check_routines::rsr_limits& limits, int& ierr)
{
  constexpr std::string_view tag = "read_restraint";
  ierr = 0;
  // Scratch reused from record to record: no allocation per line.
  thread_local std::vector<int> block, further, atoms;
  thread_local std::vector<float> params;
  // The first seven words: block[0] is the form, block[4] the atom count, block[5] the parameter
  // count and block[6] word 7.
  if (!read_values(line, pos, 7, block, ierr)) return;
  const int form = block[0], natm = block[4], npar = block[5], word7 = block[6];
  // Feature count: 1 by default, 2 for a binormal whose word 7 is 2, and word 7 itself (0 read as
  // 1) for forms from form_spline up. Example: form 10 with word 7 equal to 3 gives nfeat 3, so
  // six further words follow.
  int nfeat = 1;
  if (form == rr::form_binormal && word7 == 2) nfeat = 2;
  if (form >= form_spline) nfeat = word7 == 0 ? 1 : word7;
  // Checking nfeat - 1 rejects a negative word 7 on spline forms.
  if (negative_count(natm, tag, ierr) || negative_count(npar, tag, ierr) || negative_count(nfeat - 1, tag, ierr)) {
    return;
  }
  // A count beyond the line's tokens fails at the first missing token.
  const int nfurther = static_cast<int>(std::min<std::int64_t>(3 * std::int64_t{nfeat - 1}, INT_MAX));
  if (!read_values(line, pos, nfurther, further, ierr)) return;
  // The further feature words follow the first seven in the block.
  block.insert(block.end(), further.begin(), further.end());
  if (!read_values(line, pos, natm, atoms, ierr) || !read_values(line, pos, npar, params, ierr)) return;
  // A binormal without word 7 equal to 2 gets its second feature's three words built from
  // block[1], block[2] and 4, making a ten-word block with two features.
  if (form == rr::form_binormal && word7 != 2) {
    block.insert(block.end(), {block[1], block[2], 4});
    nfeat = 2;
  }
  // Word 7 is stored as the final feature count, whatever the record held.
  block[6] = nfeat;

  // The number this restraint would get, used only in messages.
  const int number = rsr.ncsr + 1;
  // A spline with exactly one parameter refers to an array instead of holding its values.
  const bool in_array = form == form_spline && npar == 1;
  int fail = 0;
  if (in_array) {
    // The value is clamped to ±1e9 before truncation so the int conversion cannot overflow, then
    // shifted by the arrays held before the file. Example: offset 2 and value 1.0 give k = 3, the
    // file's first "A" record.
    const int k = static_cast<int>(std::trunc(std::clamp(static_cast<double>(params[0]), -1e9, 1e9))) + array_offset;
    // The shifted index replaces the parameter, so the stored restraint names the array by its
    // index in the whole set.
    params[0] = static_cast<float>(k);
    // Only arrays already counted qualify, so an "A" record must come before the restraints that
    // use it.
    if (k < 1 || k > rsr.narrays) {
      io_routines::wrtmsg(673, tag, {.I = {k, rsr.narrays}});
      ierr = 1;
      return;
    }
    const realvec& array = rsr.arrays(k);
    // Checked against the referenced array's values; the final true marks the array case.
    fail = check_routines::chk_rsr_type(block, slice(array.array, 1, array.size), limits, number, tag, true);
  } else {
    fail = check_routines::chk_rsr_type(block, params, limits, number, tag, false);
    // The precomputation below needs a grid it can compute on.
    if (fail == 0 && form == form_spline) {
      // The grid check runs only after the type check passes.
      fail = check_routines::chk_rsr_spline_grid(block, nfeat, params, number, tag);
    }
  }
  // Atoms are only checked to be at least 1 here; the upper bound is checked once the whole file
  // is read, after all its pseudo atoms are known.
  if (fail != 0 || check_routines::chk_rsr_feature_atoms(block, number, tag) != 0 ||
      !atoms_in_range(atoms, number, tag, ierr)) {
    ierr = 1;
    return;
  }

  // Array-backed splines get no derivative space.
  const int nderiv = in_array ? 0 : check_routines::get_spline_space_deriv(block);
  rr::append_restraint(rsr, block, atoms, params, nderiv);
  // maxresf keeps the largest feature count of any restraint read.
  restr_common::maxresf = std::max(restr_common::maxresf, nfeat);
}

void read_excluded_pair(restraints& rsr, const GString* line, int pos, int& ierr)
{
  ierr = 0;
  thread_local std::vector<int> pair;
  // The pair is reported under the number it would get, nexcl + 1.
  if (!read_values(line, pos, 2, pair, ierr) || !atoms_in_range(pair, rsr.nexcl + 1, "read_excluded_pair", ierr)) {
    return;
  }
  rr::add_excluded_pair(rsr, pair[0], pair[1]);
}

void read_pseudo_atom(pseudo_atoms& psd, const GString* line, int pos, int n_real, int& ierr)
{
  constexpr std::string_view tag = "read_pseudo_atom";
  ierr = 0;
  std::vector<int> head, defining;
  // head holds the value stored as iatpsd, the kind and the count of defining atoms; the count is
  // refused when negative before that many values are read.
  if (!read_values(line, pos, 3, head, ierr) || negative_count(head[2], tag, ierr) ||
      !read_values(line, pos, head[2], defining, ierr)) {
    return;
  }
  // The definition is checked before the store grows, so a refused record leaves psd untouched.
  if (pseudo_atoms_routines::check_definition(head[1], defining, n_real, psd.npsd + 1, tag) != 0) {
    ierr = 1;
    return;
  }
  // Room is made for head[2] more defining atoms.
  add_restraint_module::grow_pseudo_atoms(psd, head[2]);
  const int k = ++psd.npsd;
  psd.iatpsd(k) = head[0];
  psd.ipstyp(k) = head[1];
  psd.npsdef(k) = head[2];
  // The new definition starts right after the existing ones.
  psd.ipsd(k) = psd.nindpsd + 1;
  // Skipped for zero defining atoms, so indpsd(nindpsd + 1) is never touched in that case.
  if (head[2] > 0) std::copy(defining.begin(), defining.end(), &psd.indpsd(psd.nindpsd + 1));
  psd.nindpsd += head[2];
}

void read_symmetry(const GString* line, symmetry& sym, int pos, int& ierr)
{
  constexpr std::string_view tag = "read_symmetry";
  ierr = 0;
  // The record is a count n followed by all n first atoms, then all n second atoms, then n
  // weights.
  const int n = dstr_token_int_(line, pos, ierr);
  if (ierr != 0 || negative_count(n, tag, ierr)) return;
  std::vector<int> first, second;
  std::vector<float> weights;
  if (!read_values(line, pos, n, first, ierr) || !read_values(line, pos, n, second, ierr) ||
      !read_values(line, pos, n, weights, ierr) || !atoms_in_range(first, sym.nsegsym + 1, tag, ierr) ||
      !atoms_in_range(second, sym.nsegsym + 1, tag, ierr)) {
    return;
  }
  // Called with the pair count and a growth size of 1.5 times maxatmsym, at least 20.
  define_symmetry_module::reserve_symmetry_pairs(sym, n, std::max(sym.maxatmsym * 3 / 2, 20));
  // A new segment is opened before the pairs are appended, so all n pairs belong to it.
  define_symmetry_module::new_symmetry_seg(sym);
  for (int k = 0; k < n; ++k) {
    // Pair numbers continue from natmsym.
    const int p = ++sym.natmsym;
    sym.iatsym1(p) = first[static_cast<std::size_t>(k)];
    sym.iatsym2(p) = second[static_cast<std::size_t>(k)];
    sym.wghsym(p) = weights[static_cast<std::size_t>(k)];
  }
}

void read_parameter_array(const GString* line, realvec& array, int& ierr)
{
  ierr = 0;
  // The array is emptied first, so reading it again replaces its values.
  memory_vector::setdim1realvec(array, 0, "read_parameter_array");
  // Reading starts at fixed position 2, not at a position passed in.
  int pos = 2;
  do {
    const float value = dstr_token_float_(line, pos, ierr);
    // On a token error the values read so far stay in the array, but the caller does not count it.
    if (ierr != 0) return;
    memory_vector::set1realvec(array, array.size + 1, value, "read_parameter_array");
  } while (pos >= 0);
}

// ---- Files -----------------------------------------------------------------------

bool rsrtyp(trv_file* fh, int& ierr)
{
  ierr = 0;
  FixedText<80> first;
  bool found = false;
  // flag_of's result becomes the error code; `found` is set only when a line was read.
  ierr = flag_of([&] {
    // At the end of the file nothing is read and the answer is false.
    if (!readlinef_(fh, first, false)) return;
    // The line is put back so the record loop reads it again.
    unreadlinef_(fh);
    found = first.view().find("USER") != std::string_view::npos;
  });
  return ierr == 0 && found;
}

void rdcsr2(trv_file* fh, model& mdl, int& ierr)
{
  ierr = 0;
  restraints& rsr = mdl.rsr;
  // Limits are built from restr_common, with the user feature and form ranges filled in just
  // below.
  check_routines::rsr_limits limits{restr_common::nmthcns, restr_common::nfeats, restr_common::nphycns};
  user_feature_get_index_range_(limits.user_feature[0], limits.user_feature[1]);
  user_form_get_index_range_(limits.user_form[0], limits.user_form[1]);
  // Snapshot for taking back the whole file if the final atom check fails.
  const Counts start = Counts::of(mdl);
  // Fixed before any line is read, so the file's "A" records count from 1 on top of the arrays
  // already held.
  const int array_offset = rsr.narrays;
  // Counts the rigid bodies this file added; the final check and the rollback use it.
  int nbodies = 0;

  // The line buffer is freed by its deleter on every return.
  std::unique_ptr<GString, void (*)(GString*)> line(g_string_new(nullptr), [](GString* s) { g_string_free(s, TRUE); });
  char token[80];
  while (ierr == 0) {
    bool got = false;
    // A read failure ends the file with ierr 1.
    if (flag_of([&] { got = dstr_readline_(fh, line.get()); }) != 0) {
      ierr = 1;
      break;
    }
    if (!got) break;
    int pos = 0;
    dstr_token_(line.get(), token, pos);
    // Snapshot for taking back just this record if it fails.
    const Counts before = Counts::of(mdl);
    int fail = 0;
    switch (token[0]) {
    case 'R': read_restraint(rsr, line.get(), pos, array_offset, limits, fail); break;
    case 'E': read_excluded_pair(rsr, line.get(), pos, fail); break;
    case 'P': read_pseudo_atom(mdl.psd, line.get(), pos, mdl.cd.natm, fail); break;
    case 'S': read_symmetry(line.get(), mdl.sym, pos, fail); break;
    // Header lines are skipped.
    case 'T': break;
    case ' ':
    case '#': break;
    case 'B':
      // The new body lands at the head, where its atoms are checked to be at least 1; on failure
      // it is freed and the count undone.
      ++nbodies;
      rigid_body_routines::read_rigid_body(line.get(), pos, mdl.rigid_bodies, fail);
      if (fail == 0 && !atoms_in_range(slice(mdl.rigid_bodies->indatm, 1, mdl.rigid_bodies->natm), nbodies,
                                       "rdcsr2", fail)) {
        drop_rigid_bodies(mdl, 1);
        --nbodies;
      }
      break;
    case 'A': {
      const int k = rsr.narrays + 1;
      // Capacity grows to the largest of k, 20 and 1.5 times the old size. Example: maxarrays 20
      // and k = 21 give 30.
      if (k > rsr.maxarrays) {
        rsr.maxarrays = std::max({k, 20, rsr.maxarrays * 3 / 2});
        alloc_routines::amaxrestraints(rsr);
      }
      read_parameter_array(line.get(), rsr.arrays(k), fail);
      // narrays advances only on success, so a failed array is not counted.
      if (fail == 0) rsr.narrays = k;
      break;
    }
    default: {
      // An unknown record writes 305 with the token's trailing blanks removed.
      const std::string_view text(token, sizeof token);
      io_routines::wrtmsg(305, "rdcsr2", {.S = {text.substr(0, text.find_last_not_of(' ') + 1)}});
      fail = 1;
    }
    }
    if (fail != 0) {
      // Counts go back to before this record; records read earlier stay.
      before.restore(mdl);
      ierr = 1;
    }
  }
  if (ierr != 0) return;
  // The upper bound is taken after the loop, so it includes every pseudo atom the file added.
  if (!added_atoms_in_range(mdl, start, nbodies, mdl.cd.natm + mdl.psd.npsd, ierr)) {
    // The counts go back to before the file, and the file's rigid bodies are freed as well.
    start.restore(mdl);
    drop_rigid_bodies(mdl, nbodies);
    return;
  }
  io_routines::wrtmsg(307, "rdcsr2",
                      {.I = {rsr.ncsr - start.ncsr, rsr.nexcl - start.nexcl, mdl.psd.npsd - start.npsd}});
}

void read_restraints(trv_file* fh, model& mdl, int& ierr)
{
  restraints& rsr = mdl.rsr;
  // Restraint count before the file; restraints above it are the ones to pick.
  const int ncsr = rsr.ncsr;
  const bool user = rsrtyp(fh, ierr);
  // An error while peeking at the first line stops the read before any record.
  if (ierr != 0) return;
  if (user) {
    io_routines::wrtmsg(703, "rdcsrs");
    ierr = 1;
    return;
  }
  rdcsr2(fh, mdl, ierr);
  if (ierr != 0) return;
  const int added = rsr.ncsr - ncsr;
  // The picked list must hold every added restraint. Example: npick 100, 30 added, maxcsr 120
  // gives max(130, 180) = 180.
  if (rsr.npick + added > rsr.maxcsr) {
    rsr.maxcsr = std::max(rsr.npick + added, rsr.maxcsr * 3 / 2);
    memory_restraints::alloc_restraints(rsr);
  }
  // Added restraints are appended to the picked list in index order.
  for (int i = ncsr + 1; i <= rsr.ncsr; ++i) rsr.indcsr(++rsr.npick) = i;
  io_routines::wrtmsg(304, "rdcsrs", {.I = {rsr.ncsr, rsr.npick, rsr.nexcl, mdl.psd.npsd}});
}

int ifndpsd(std::span<const int> atoms, const pseudo_atoms& psd)
{
  const int n = static_cast<int>(atoms.size());
  for (int k = 1; k <= psd.npsd; ++k) {
    // Only definitions with the same atom count are compared.
    if (psd.npsdef(k) != n) continue;
    // With no atoms, the first definition with npsdef 0 matches without reading indpsd.
    if (n < 1 || std::equal(atoms.begin(), atoms.end(), &psd.indpsd(psd.ipsd(k)))) return k;
  }
  return 0;
}

}  // namespace trv::read_restraints_module
