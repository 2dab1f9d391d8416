// Writing a model's restraints file (see write_restraints_module.hpp).
#include "restraints/write_restraints_module.hpp"

#include "modelio/check_routines.hpp"
#include "modelio/rigid_body_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/failure.hpp"

#include <cstdio>
#include <string>

namespace trv::write_restraints_module {

namespace {

namespace rr = restraint_routines;

// Form number for which the parameter count may be cut before writing.
constexpr int form_spline = 10;

// Appends one value formatted with a one-conversion printf format.
template <class T>
void append(std::string& line, const char* format, T value)
{
  char buffer[64];
  // snprintf returns the full length the text needs, so n of 64 or more means the output was cut
  // and is formatted again into a larger buffer.
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  if (n < static_cast<int>(sizeof buffer)) {
    line.append(buffer, static_cast<std::size_t>(n));
    return;
  }
  // The extra byte takes snprintf's terminating NUL; only the n characters are appended.
  std::string wide(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(wide.data(), wide.size(), format, value);
  line.append(wide.data(), static_cast<std::size_t>(n));
}

void append_ints(std::string& line, const char* format, std::span<const int> values)
{
  for (int v : values) append(line, format, v);
}

// Reals are widened before they are formatted.
void append_reals(std::string& line, const char* format, std::span<const float> values)
{
  for (float v : values) append(line, format, static_cast<double>(v));
}

void put_line(trv_file* fh, const std::string& line)
{
  writetextf_(fh, line);
  endlinef_(fh);
}

template <class T>
std::span<const T> slice(const Array<T, 1>& a, int first, int n)
{
  // A count of 0 or less gives an empty span, so a(first) is never read for an empty record.
  if (n <= 0) return {};
  return {&a(first), static_cast<std::size_t>(n)};
}

}  // namespace

bool bignumb(std::span<const float> values)
{
  for (float v : values) {
    // A single such value switches the whole record: {1.5, -20000} is written with %14.4g for both
    // values.
    if (v >= 100000.0f || v <= -10000.0f) return true;
  }
  return false;
}

void write_parameter_array(trv_file* fh, const realvec& array)
{
  std::string line = "A ";
  const auto values = slice(array.array, 1, array.size);
  append_reals(line, bignumb(values) ? " %14.4g" : " %9.4f", values);
  put_line(fh, line);
}

void write_restraint(trv_file* fh, const restraints& rsr, int i)
{
  const int first = rsr.ispec(i);
  // Restraint i's words run from ispec(i) to the word before ispec(i + 1), and the last restraint
  // ends at nitcsr; with ispec(3) 21 and ispec(4) 30, restraint 3 is words 21..29.
  const int last = i == rsr.ncsr ? rsr.nitcsr : rsr.ispec(i + 1) - 1;
  const auto block = slice(rsr.itcsr, first, last - first + 1);
  const int natm = block[rr::word_natm - 1];
  int m = block[rr::word_npar - 1];
  // For the spline form with at least 2 parameters, the count is lowered by
  // get_spline_space_deriv's result, and the parameter slice below uses this lowered m.
  if (m >= 2 && block[rr::word_form - 1] == form_spline) m -= check_routines::get_spline_space_deriv(block);

  std::string line = "R ";
  // Writes words 1 to word_natm, then m, then every word from word_nfeat to the end of the block.
  append_ints(line, " %3d", block.first(rr::word_natm));
  append(line, " %3d", m);
  append_ints(line, " %3d", block.subspan(rr::word_nfeat - 1));
  line += ' ';
  // The natm atom numbers start at iatm(i) in indatm, and the m parameters start at ipcsr(i) in
  // pcsr.
  append_ints(line, "%5d ", slice(rsr.indatm, rsr.iatm(i), natm));
  line += "   ";
  const auto params = slice(rsr.pcsr, rsr.ipcsr(i), m);
  append_reals(line, bignumb(params) ? "%14.4g " : "%9.4f ", params);
  put_line(fh, line);
}

void write_excluded_atom(trv_file* fh, const restraints& rsr, int k)
{
  std::string line = "E";
  append(line, " %6d", rsr.iexcl(1, k));
  append(line, " %6d", rsr.iexcl(2, k));
  put_line(fh, line);
}

void write_symmetry(trv_file* fh, const symmetry& sym, int k)
{
  const int a = sym.isegsym(k);
  // Segment k runs up to the word before the next segment's start, and the last segment ends at
  // natmsym. Its n atoms of the first list are written, then the n atoms of the second, then the n
  // weights.
  const int b = k == sym.nsegsym ? sym.natmsym : sym.isegsym(k + 1) - 1;
  const int n = b - a + 1;
  std::string line = "S";
  append(line, " %6d", n);
  append_ints(line, " %6d", slice(sym.iatsym1, a, n));
  append_ints(line, " %6d", slice(sym.iatsym2, a, n));
  append_reals(line, " %8.4f", slice(sym.wghsym, a, n));
  put_line(fh, line);
}

void write_pseudo_atom(trv_file* fh, const pseudo_atoms& psd, int k)
{
  std::string line = "P";
  append(line, " %6d", psd.iatpsd(k));
  append(line, " %6d", psd.ipstyp(k));
  append(line, " %6d", psd.npsdef(k));
  // The npsdef(k) defining atoms start at ipsd(k) in indpsd.
  append_ints(line, " %6d", slice(psd.indpsd, psd.ipsd(k), psd.npsdef(k)));
  put_line(fh, line);
}

void write_restraints(trv_file* fh, const model& mdl, int& ierr)
{
  ierr = 0;
  const restraints& rsr = mdl.rsr;
  put_line(fh, header_line);
  for (int k = 1; k <= rsr.narrays; ++k) write_parameter_array(fh, rsr.arrays(k));
  // Only picked restraints are written, in the order indcsr lists them; indcsr(k) is the
  // restraint's index for ispec.
  for (int k = 1; k <= rsr.npick; ++k) write_restraint(fh, rsr, rsr.indcsr(k));
  for (int k = 1; k <= rsr.nexcl; ++k) write_excluded_atom(fh, rsr, k);
  for (int k = 1; k <= mdl.sym.nsegsym; ++k) write_symmetry(fh, mdl.sym, k);
  for (int k = 1; k <= mdl.psd.npsd; ++k) write_pseudo_atom(fh, mdl.psd, k);
  // Rigid bodies form a chain that is followed through next until null.
  for (const rigid_body* body = mdl.rigid_bodies; body != nullptr; body = body->next) {
    rigid_body_routines::write_rigid_body(fh, *body);
  }
  // The error state is checked once, after the last record, and any write failure in the file sets
  // ierr to 1.
  if (flag_of([&] { iserrorf_(fh); })) ierr = 1;
}

}  // namespace trv::write_restraints_module
