// Form-factor files and atom types of the SAXS set-up (see saxs_routines.hpp).
#include "saxs/saxs_routines.hpp"

#include "objects/memory_saxsdata.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"
#include "saxs/saxs_lines.hpp"
#include "saxs/saxs_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace trv::saxs_routines {

namespace {

// 4 pi and 2/3 as single-precision values.
constexpr double ff_four_pi = 12.566370964050293;
constexpr double ff_two_thirds = 0.6666666865348816;

// One line of an all-atom or heavy-atom file.
struct atom_line {
  std::array<double, 5> a{};
  double c = 0.0;
  std::array<double, 5> b{};
  double volume = 0.0;
  double g = 0.0;
};

// g = V^(2/3) / (4 pi); for example a volume of 8 gives 4 / 12.566 ≈ 0.318.
double ff_gaussian_g(double volume) { return std::pow(volume, ff_two_thirds) / ff_four_pi; }

double ff_f0(const atom_line& l, double s)
{
  // u = (s / 4pi)^2, so s = 4pi gives u = 1 and f = c + sum of a_k exp(-b_k).
  const double u = (s / ff_four_pi) * (s / ff_four_pi);
  double f = l.c;
  for (int k = 0; k < 5; ++k) f += l.a[k] * std::exp(-l.b[k] * u);
  return f;
}

// The solvent term is the volume times a Gaussian in s^2, with the width g from ff_gaussian_g.
double ff_solvent(const atom_line& l, double s) { return l.volume * std::exp(-l.g * s * s); }

// Reads words first..last (1-based) of a line as single-precision numbers;
// message 988 and false at the first that cannot be read.
bool ff_read_numbers(const saxs_lines::data_lines& lines, const std::vector<std::string>& words, int first,
                     std::span<double> out)
{
  // Word k of out is word first+k of the line. The message carries the file's line number and the
  // 1-based index of the failing word.
  for (std::size_t k = 0; k < out.size(); ++k) {
    const int word = first + static_cast<int>(k);
    float value = 0.0f;
    const std::string_view text = word <= static_cast<int>(words.size()) ? std::string_view(words[word - 1]) : "";
    if (string_routines::str_r(text, value) != 0) {
      const std::string file = lines.file_name();
      io_routines::wrtmsg(988, "saxs_formfactor", {.I = {lines.line_number(), word}, .S = {file}});
      return false;
    }
    // Values are parsed as float and then widened, so each keeps single precision.
    out[k] = static_cast<double>(value);
  }
  return true;
}

bool ff_read_atom_line(const saxs_lines::data_lines& lines, std::vector<std::string> words, atom_line& out)
{
  // Keeps the name word plus 12 numbers: v[0..4] are a, v[5] is c, v[6..10] are b and v[11] is the
  // volume.
  if (words.size() > 13) words.resize(13);
  std::array<double, 12> v{};
  if (!ff_read_numbers(lines, words, 2, v)) return false;
  for (int k = 0; k < 5; ++k) {
    out.a[k] = v[k];
    out.b[k] = v[6 + k];
  }
  out.c = v[5];
  out.volume = v[11];
  out.g = ff_gaussian_g(out.volume);
  return true;
}

// Runs `body` over the open file; 1 when it cannot be opened or the body
// reports a failure (the file is closed either way).
template <class Body>
int ff_with_file(const saxsdata& sx, Body&& body)
{
  trv_file* fh = nullptr;
  try {
    // If the file cannot be opened, this returns 1 without calling closef_.
    fh = openf_(sx.formfactor_file.view(), "r");
  } catch (const Failure&) {
    return 1;
  }
  int status = 1;
  try {
    saxs_lines::data_lines lines(fh);
    status = body(lines) ? 0 : 1;
  } catch (const Failure&) {
    status = 1;
  }
  // The body's status goes to closef_ as its error flag, and a close failure can also turn it
  // nonzero.
  int ierr = status;
  closef_(fh, ierr);
  return ierr != 0 ? 1 : 0;
}

void ff_more_lines_notice(std::string_view routine)
{
  const std::string text = "\n" + std::string(routine) + ":More formfactors in FILE than specified in natomtyp\n" +
                           " ignoring these lines";
  saxs_text::log_free({std::string_view(text)});
}

}  // namespace

int saxs_formallatm(saxsdata& sx)
{
  return ff_with_file(sx, [&](saxs_lines::data_lines& lines) {
    std::vector<std::string> words;
    // Line t fills formfactor row t for s points 1..ns. If the file has fewer lines than natomtyp,
    // the remaining rows are not written.
    for (int t = 1; lines.next(words); ++t) {
      // Extra lines end the read with a notice and still count as success.
      if (t > sx.natomtyp) {
        ff_more_lines_notice("saxs_formallatm");
        return true;
      }
      atom_line l;
      if (!ff_read_atom_line(lines, words, l)) return false;
      for (int i = 1; i <= sx.ns; ++i) sx.formfactor(t, i) = ff_f0(l, sx.s(i)) - sx.rho_solv * ff_solvent(l, sx.s(i));
    }
    return true;
  });
}

int saxs_formheavatm(saxsdata& sx)
{
  // Rows are kept first, because each output group combines two of them after the file is closed.
  std::vector<atom_line> read;
  const int status = ff_with_file(sx, [&](saxs_lines::data_lines& lines) {
    std::vector<std::string> words;
    for (int t = 1; lines.next(words); ++t) {
      if (t > sx.natomtyp) {
        ff_more_lines_notice("saxs_formheavatm");
        return true;
      }
      atom_line l;
      if (!ff_read_atom_line(lines, words, l)) return false;
      read.push_back(l);
    }
    return true;
  });
  if (status != 0) return status;
  static constexpr std::array<int, 14> base = {3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 10, 10, 9, 15};
  static constexpr std::array<int, 14> hydrogens = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 0, 1, 0, 0};
  const int nread = static_cast<int>(read.size());
  for (int group = 1; group <= 14; ++group) {
    const int b = base[group - 1];
    const int h = hydrogens[group - 1];
    // Group g combines read row base[g] with hydrogens[g] copies of row 1. If that row is beyond
    // natomtyp or was not read, the group is zero at every s.
    const bool present = b <= sx.natomtyp && b <= nread;
    for (int i = 1; i <= sx.ns; ++i) {
      double f = 0.0;
      if (present) {
        const double s = sx.s(i);
        const atom_line& heavy = read[b - 1];
        const atom_line& hydrogen = read[0];
        f = ff_f0(heavy, s) + h * ff_f0(hydrogen, s) -
            sx.rho_solv * (ff_solvent(heavy, s) + h * ff_solvent(hydrogen, s));
      }
      sx.formfactor(group, i) = f;
    }
  }
  return 0;
}

int saxs_formca(saxsdata& sx)
{
  const int status = ff_with_file(sx, [&](saxs_lines::data_lines& lines) {
    std::vector<std::string> words;
    for (int t = 1; lines.next(words); ++t) {
      // Only the first 10 words are considered, and fewer than 4 words stop the read with message
      // 988.
      if (words.size() > 10) words.resize(10);
      if (words.size() < 4) {
        log_routines::logout("saxs_formca: Not enough columns in formfactor file");
        log_routines::logout("  ----- exit ----- \n");
        const std::string file = lines.file_name();
        io_routines::wrtmsg(988, "saxs_formfactor",
                            {.I = {lines.line_number(), static_cast<int>(words.size()) + 1}, .S = {file}});
        return false;
      }
      // The warning is given for the first line only, and words 8 to 10 are ignored.
      if (t == 1 && words.size() > 7) {
        log_routines::logout("saxs_formca: More parameters in file than needed - ");
        log_routines::logout(" omitted everything beyond column 7!\n");
      }
      if (t > sx.natomtyp) {
        log_routines::logout("saxs_formca: More formfactors in FILE than specified");
        log_routines::logout("    in natomtyp - ignoring these...");
        saxs_text::log_free({"    -> natomtyp = ", sx.natomtyp, "\n"});
        return true;
      }
      std::array<double, 6> v{};
      // Words 2 to 7 give two Gaussians (v[0], v[1]; v[2], v[3]), a constant v[4] and a volume
      // v[5]. A line with fewer than 7 words fails here.
      if (!ff_read_numbers(lines, words, 2, v)) return false;
      const double g = ff_gaussian_g(v[5]);
      for (int i = 1; i <= sx.ns; ++i) {
        const double s2 = sx.s(i) * sx.s(i);
        sx.formfactor(t, i) = v[0] * std::exp(-v[1] * s2) + v[2] * std::exp(-v[3] * s2) + v[4] -
                              sx.rho_solv * v[5] * std::exp(-g * s2);
      }
    }
    return true;
  });
  if (status != 0) return status;
  // Row natomtyp+1 is zero at every s point; saxs_assignformfactorca returns 21 for an
  // unrecognized residue type.
  for (int i = 1; i <= sx.ns; ++i) sx.formfactor(sx.natomtyp + 1, i) = 0.0;
  return 0;
}

int saxs_assignformfactorca(int residue_type)
{
  // Types 1..20 are used directly as row numbers; any other type is logged and mapped to 21.
  if (residue_type >= 1 && residue_type <= 20) return residue_type;
  log_routines::logout("\nsaxs_assignformfactorca" + format_fields::text("unrecognized residue type ", 27) +
                       format_fields::integer(residue_type, 3));
  return 21;
}

int saxs_assformfac_allat(char first)
{
  // A name is matched by its first character only, and any unlisted character maps to row 1.
  switch (first) {
  case 'H': return 1;
  case 'C': return 3;
  case 'N': return 4;
  case 'O': return 5;
  case 'M': return 8;
  case 'P': return 9;
  case 'S': return 10;
  default: return 1;
  }
}

namespace {

// Residue types of the heavy-atom table beyond the twenty standard ones,
// resolved by name: a bare CG (ASX), a Gln-like CD (GLX), the histidine
// forms (HSE, HSP) and a proline-like N (HYP). A type the residue table
// lacks is 0 and matches nothing.
bool ff_is(int r, std::initializer_list<int> types)
{
  // Requiring r != 0 keeps type 0 (a missing residue) from matching any list.
  return r != 0 && std::find(types.begin(), types.end(), r) != types.end();
}
bool ff_asx(int r) { return ff_is(r, {residues_common::iasxtyp}); }
bool ff_glx(int r) { return ff_is(r, {residues_common::iglxtyp}); }
bool ff_his(int r) { return ff_is(r, {residues_common::ihsetyp, residues_common::ihsptyp}); }
bool ff_hyp(int r) { return ff_is(r, {residues_common::ihyptyp}); }
bool ff_word_of(std::string_view name, std::initializer_list<std::string_view> words)
{
  return std::find(words.begin(), words.end(), name) != words.end();
}

}  // namespace

int saxs_assformfac_heavat(std::string_view atom_name, int r)
{
  // Checks go in order and the first matching name wins, so each name maps through exactly one
  // rule.
  const std::string name = string_routines::str_s(atom_name);
  if (name == "CA") return r == 6 ? 3 : 2;
  if (name == "CT") return 4;
  if (name == "C") return 1;
  // For example r = 1 gives 4, r = 6 gives 1, r in {8, 17, 18} gives 2, and any other r gives 3.
  if (name == "CB") return r == 1 ? 4 : r == 6 ? 1 : ff_is(r, {8, 17, 18}) ? 2 : 3;
  if (name == "CG") return ff_is(r, {3, 5, 7, 12, 19, 20}) || ff_asx(r) || ff_his(r) ? 1 : r == 10 ? 2 : 3;
  if (name == "CG1") return r == 8 ? 3 : 4;
  if (name == "CG2") return 4;
  if (name == "CD") return ff_is(r, {4, 14}) || ff_glx(r) ? 1 : 3;
  if (name == "CD1") return ff_is(r, {5, 19, 20}) ? 2 : ff_is(r, {8, 10}) ? 4 : 1;
  if (name == "CD2") return ff_is(r, {5, 7, 20}) || ff_his(r) ? 2 : r == 10 ? 4 : 1;
  if (name == "CE") return r == 9 ? 3 : r == 11 ? 4 : 1;
  if (name == "CE1") return ff_is(r, {5, 7, 20}) || ff_his(r) ? 2 : 1;
  if (name == "CE2") return ff_is(r, {5, 20}) ? 2 : 1;
  if (name == "CE3") return r == 19 ? 2 : 1;
  if (name == "CZ") return r == 5 ? 2 : 1;
  if (name == "CZ1") return 1;
  if (name == "CZ2" || name == "CZ3") return r == 19 ? 2 : 1;
  if (ff_word_of(name, {"CH2", "CHA", "CHC", "CHD"})) return 2;
  if (ff_word_of(name, {"CAA", "CBA", "CBB", "CBC", "CAD", "CBD"})) return 3;
  if (name == "N") return r == 13 || ff_hyp(r) ? 5 : 6;
  if (name == "ND") return 5;
  if (name == "ND1") return r == 7 ? 6 : 5;
  if (name == "ND2") return r == 12 ? 7 : 5;
  if (name == "NH1" || name == "NH2") return r == 15 ? 7 : 5;
  if (name == "NE") return r == 15 ? 6 : 5;
  if (name == "NE1") return r == 19 ? 6 : 5;
  if (name == "NE2") return r == 14 || ff_glx(r) ? 7 : 5;
  if (name == "NZ") return r == 9 ? 8 : 5;
  if (ff_word_of(name, {"NA", "NB", "NC"})) return 5;
  if (ff_word_of(name, {"O", "OE1", "OE2", "OD1", "OD2", "O1A", "O2A", "OXT", "OT1", "OT2"})) return 9;
  if (name == "OG") return r == 16 ? 10 : 9;
  if (name == "OG1") return r == 17 ? 10 : 9;
  if (name == "OH") return r == 20 ? 10 : 9;
  if (name == "SD") return 11;
  if (name == "SG") return r == 2 ? 12 : 11;
  if (name == "P") return 13;
  // Any name that begins with "AU" takes group 14, whatever follows.
  if (name.starts_with("AU")) return 14;
  // An unknown name is logged and falls back to group 1 rather than failing.
  const std::string text = "\nsaxs_assformfac_heavat: ATOM <" + std::string(name) + "> unknown \n";
  saxs_text::log_free({std::string_view(text)});
  return 1;
}

void saxs_freqweight(Array<double, 1>& w_s, const Array<double, 1>& s, std::string_view wswitch, double s_hybrid,
                     const saxsdata& sx)
{
  // The trimmed name is compared; any scheme other than "sq" or "hybrid" gives weight 1.
  const std::string scheme = string_routines::str_s(wswitch);
  for (int i = 1; i <= sx.ns; ++i) {
    // Only points 1..ns are written, although w_s holds maxns entries.
    if (scheme == "sq") w_s(i) = s(i);
    else if (scheme == "hybrid") w_s(i) = s(i) > s_hybrid ? s(i) : s_hybrid;
    else w_s(i) = 1.0;
  }
}

}  // namespace trv::saxs_routines
