// Adding one excluded pair, pseudo atom or restraint (see
// add_restraint_module.hpp).
#include "restraints/add_restraint_module.hpp"

#include "energy/pseudo_atoms_routines.hpp"
#include "modelio/check_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/user_features.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace trv::add_restraint_module {

namespace {

// Routine name passed with every message written from this file.
constexpr const char* tag = "add_restraint";

// The nearest integer, halves away from zero; non-finite values and values
// beyond the integer range become the range's ends.
int nint(float value)
{
  // NaN becomes INT_MIN. Otherwise nint(2.5) is 3, nint(-2.5) is -3, and 1e10 clamps to INT_MAX.
  if (std::isnan(value)) return INT_MIN;
  const double r = std::round(static_cast<double>(value));
  return static_cast<int>(std::clamp(r, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The atoms of all `texts`; false (and nothing written) when one is not found.
bool find_atoms(std::span<const std::string_view> texts, const coordinates& cd, const sequence& seq,
                std::vector<int>& atoms)
{
  // atoms is sized to the texts and zeroed before the search writes into it by position.
  atoms.assign(texts.size(), 0);
  bool found = false;
  // A nonzero flag_of result counts as not found, just as a false return from indxatm2n does.
  if (flag_of([&] { found = atom_residue_routines::indxatm2n(texts, cd, seq, atoms); }) != 0) return false;
  return found;
}

bool find_or_report(std::span<const std::string_view> texts, const coordinates& cd, const sequence& seq,
                    std::vector<int>& atoms)
{
  if (find_atoms(texts, cd, seq, atoms)) return true;
  // Message 442 lists every specification. excluded_pair calls find_atoms directly so that it can
  // name the single atom that was missing.
  io_routines::wrtmsg(442, tag, {.s = {texts}});
  return false;
}

int excluded_pair(restraints& rsr, std::span<const std::string_view> texts, const coordinates& cd,
                  const sequence& seq)
{
  if (texts.size() != 2) {
    io_routines::wrtmsg(399, tag);
    return 1;
  }
  int atoms[2] = {};
  for (int k = 0; k < 2; ++k) {
    std::vector<int> one;
    // Each atom is looked up alone so the message can say "1" or "2"; a failure on the first stops
    // before the second is tried.
    if (!find_atoms(texts.subspan(static_cast<std::size_t>(k), 1), cd, seq, one)) {
      io_routines::wrtmsg(445, tag, {.S = {k == 0 ? "1" : "2"}});
      return 1;
    }
    atoms[k] = one[0];
  }
  // The pair is added only after both atoms are found, so a failure leaves rsr untouched.
  restraint_routines::add_excluded_pair(rsr, atoms[0], atoms[1]);
  return 0;
}

int pseudo_atom(pseudo_atoms& psd, std::span<const std::string_view> texts, std::span<const float> values,
                const coordinates& cd, const sequence& seq)
{
  // values[2] is the count of defining atoms. For example, {12, 1, 3} with three specifications
  // gives ndef 3.
  const int ndef = nint(values[2]);
  if (ndef < 1 || static_cast<std::size_t>(ndef) != texts.size()) {
    io_routines::wrtmsg(399, tag);
    return 1;
  }
  std::vector<int> atoms;
  if (!find_or_report(texts, cd, seq, atoms)) return 1;
  // k is the index the new pseudo atom will get. npsd is not raised until the check passes, so a
  // failed definition leaves psd unchanged.
  const int k = psd.npsd + 1, kind = nint(values[1]);
  if (pseudo_atoms_routines::check_definition(kind, atoms, cd.natm, k, tag) != 0) return 1;
  grow_pseudo_atoms(psd, ndef);
  psd.npsd = k;
  psd.iatpsd(k) = nint(values[0]);
  psd.ipstyp(k) = kind;
  psd.npsdef(k) = ndef;
  // The defining atoms are appended after the existing ones. With nindpsd 10 and ndef 3, ipsd(k)
  // is 11, indpsd(11..13) gets the atoms and nindpsd becomes 13.
  psd.ipsd(k) = psd.nindpsd + 1;
  std::copy(atoms.begin(), atoms.end(), &psd.indpsd(psd.nindpsd + 1));
  psd.nindpsd += ndef;
  return 0;
}

int restraint(restraints& rsr, std::span<const std::string_view> texts, std::span<const float> values,
              const coordinates& cd, const sequence& seq)
{
  namespace rr = restraint_routines;
  const std::size_t n_values = values.size();
  int words[7] = {};
  // With fewer than 7 values, words stays all zero; the n_values < 7 test below then rejects the
  // input.
  if (n_values >= 7) std::transform(values.begin(), values.begin() + 7, words, nint);
  const int form = words[0], natm = words[4], npar = words[5], nfeat = words[6];
  const bool binormal = form == rr::form_binormal;
  // The || short-circuit means n_values - 7 is only computed when there are at least 7 values, so
  // the unsigned subtraction cannot wrap.
  if (n_values < 7 || npar < 0 || n_values - 7 != static_cast<std::size_t>(npar) ||
      natm < 0 || static_cast<std::size_t>(natm) != texts.size() || nfeat != (binormal ? 2 : 1) ||
      (binormal && natm != 8)) {
    io_routines::wrtmsg(399, tag);
    return 1;
  }
  std::vector<int> block(words, words + 7);
  // A binormal block is extended by three words: words 2 and 3 again, then 4.
  if (binormal) block.insert(block.end(), {words[1], words[2], 4});
  const auto params = values.subspan(7);
  check_routines::rsr_limits limits{restr_common::nmthcns, restr_common::nfeats, restr_common::nphycns};
  user_feature_get_index_range_(limits.user_feature[0], limits.user_feature[1]);
  user_form_get_index_range_(limits.user_form[0], limits.user_form[1]);
  // The index the new restraint will get, passed so the checks can name it in their messages.
  const int number = rsr.ncsr + 1;
  if (check_routines::chk_rsr_type(block, params, limits, number, tag, true) != 0 ||
      check_routines::chk_rsr_feature_atoms(block, number, tag) != 0) {
    return 1;
  }
  std::vector<int> atoms;
  if (!find_or_report(texts, cd, seq, atoms)) return 1;
  // Words 2 to 4 of the block are passed separately from the form.
  rr::addone(rsr, atoms, params, form, words[1], words[2], words[3]);
  return 0;
}

}  // namespace

void grow_pseudo_atoms(pseudo_atoms& psd, int ndef)
{
  // Both needs are judged before either capacity changes, so one reallocation serves both.
  const bool more_atoms = psd.npsd + 1 > psd.maxpsd, more_defining = psd.nindpsd + ndef > psd.maxindpsd;
  // For example, npsd 100 with maxpsd 100 grows the capacity to 120.
  if (more_atoms) psd.maxpsd = std::max(psd.npsd + 1, psd.maxpsd + 20);
  if (more_defining) psd.maxindpsd = std::max(psd.nindpsd + ndef, psd.maxindpsd + 20);
  if (more_atoms || more_defining) memory_pseudo_atoms::alloc_pseudo_atoms(psd);
}

void add_restraint(restraints& rsr, std::span<const std::string_view> atom_texts, std::span<const float> values,
                   pseudo_atoms& psd, const coordinates& cd, const sequence& seq, int& ierr)
{
  // This test comes first, so three values whose first rounds to 0 make an excluded pair, not a
  // pseudo atom.
  if (!values.empty() && nint(values[0]) == 0) {
    ierr = excluded_pair(rsr, atom_texts, cd, seq);
  } else if (values.size() == 3) {
    ierr = pseudo_atom(psd, atom_texts, values, cd, seq);
  } else {
    ierr = restraint(rsr, atom_texts, values, cd, seq);
  }
}

}  // namespace trv::add_restraint_module
