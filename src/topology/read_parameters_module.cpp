// Parameter file reader (see read_parameters_module.hpp).
#include "topology/read_parameters_module.hpp"

#include "modelio/check_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "restraints/spline_restraints_module.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/token_routines.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace trv::read_parameters_module {

namespace {

constexpr std::string_view routine = "read_parameters";
constexpr std::string_view check_routine = "rdparf";
constexpr int max_continuation_lines = 3;
constexpr int max_repeat_messages = 20;
constexpr std::int64_t max_count = std::numeric_limits<std::int32_t>::max();

enum class section { none, bond, angle, dihedral, improper, nonbonded, mrfp, mode, nbfix, hbond, end };

// Header table: entry k names the section of header_sections[k - 1]; a
// header matches when its first four characters are a whole word of it.
constexpr std::array<std::string_view, 10> headers = {"BOND", "ANGL THET", "DIHE PHI", "IMPR IMPH", "NBON NONB",
                                                      "MRFP", "MODE",      "NBFI",     "HBON",      "END"};
constexpr std::array<section, 10> header_sections = {
    section::bond, section::angle, section::dihedral, section::improper, section::nonbonded,
    section::mrfp, section::mode,  section::nbfix,    section::hbond,    section::end};

// The section a header's first four characters name; MOD5 is MODE that
// also switches spline conversion on.
section find_section(std::string_view key)
{
  if (key == "MOD5") return section::mode;
  const int k = string_routines::ifind2word(key, headers);
  return k == 0 ? section::none : header_sections[static_cast<std::size_t>(k - 1)];
}

struct gstring_free {
  void operator()(GString* s) const { g_string_free(s, TRUE); }
};
using line_buffer = std::unique_ptr<GString, gstring_free>;

std::string_view text_of(const GString* line) { return {line->str, line->len}; }

// The next line with its comment removed; false at the end of the file.
bool next_line(trv_file* fh, GString* line)
{
  if (!dstr_readline_(fh, line)) return false;
  const auto bang = text_of(line).find('!');
  if (bang != std::string_view::npos) g_string_truncate(line, bang);
  return true;
}

// The line continues on the next one: its last non-blank character is "-".
bool continues(const GString* line)
{
  const std::string_view text = text_of(line);
  const auto last = text.find_last_not_of(" \t\r");
  return last != std::string_view::npos && text[last] == '-';
}

// Blank-separated words of the line from `pos` on.
std::int64_t words_left(const GString* line, int pos)
{
  if (pos < 0) return 0;
  std::int64_t words = 0;
  bool in_word = false;
  for (const char c : text_of(line).substr(static_cast<std::size_t>(pos))) {
    if (c != ' ' && !in_word) ++words;
    in_word = c != ' ';
  }
  return words;
}

// A capacity grown for `needed` entries: at least 3/2 of the old one and
// `floor`.
std::int32_t grown(std::int32_t capacity, std::int64_t needed, std::int64_t floor)
{
  const std::int64_t wanted = std::max(needed, std::max(floor, std::int64_t{capacity} * 3 / 2));
  return static_cast<std::int32_t>(std::min(wanted, max_count));
}

// The typed words of a line, each failing with the tokenizer's message.
template <std::size_t N, std::size_t L>
std::array<FixedText<L>, N> names(const GString* line, int& pos)
{
  std::array<FixedText<L>, N> words;
  token_routines::dstr_tokens_str(line, words, pos);
  return words;
}
float real_word(const GString* line, int& pos)
{
  float value = 0.0f;
  token_routines::dstr_tokens_float(line, std::span(&value, 1), pos);
  return value;
}
int integer_word(const GString* line, int& pos)
{
  int value = 0;
  token_routines::dstr_tokens_int(line, std::span(&value, 1), pos);
  return value;
}

// The arrays of one bonded section of a parameters record, its count and
// capacity, and the floor of its growth.
struct bonded_table {
  Array<FixedText<4>, 2>& types;
  Array<float, 1>& force;
  Array<std::int32_t, 1>* integer;  // multiplicity or integer column; none for bonds and angles
  Array<float, 1>& reference;
  std::int32_t& count;
  std::int32_t& capacity;
  std::int64_t floor;
};

class reader {
public:
  reader(trv_file* fh, parameters& par, group_restraints& gr, bool accept_parameters, bool accept_mode,
         libraries& libs)
      : fh_(fh), par_(par), gr_(gr), accept_parameters_(accept_parameters), accept_mode_(accept_mode), libs_(libs)
  {
  }

  void read();

private:
  void data_line();
  // Makes room for one more entry of a bonded table; returns its index.
  std::int32_t append(std::int32_t& count, std::int32_t& capacity, std::int64_t floor);
  template <std::size_t N>
  void entry(bonded_table table);
  void nonbonded();
  void mode_row();
  [[noreturn]] void bad_layout() const { io_routines::wrtmsg_fail(259, routine, {.S = {text_of(line_.get())}}); }

  trv_file* fh_;
  parameters& par_;
  group_restraints& gr_;
  bool accept_parameters_, accept_mode_;
  libraries& libs_;
  line_buffer line_{g_string_new(nullptr)};
  section current_ = section::none;
  bool splines_ = false;  // a MOD5 header was read: form-10 rows become splines
  int repeats_ = 0;       // rows that replaced the row of a class pair
};

void reader::read()
{
  GString* line = line_.get();
  while (next_line(fh_, line)) {
    int pos = 0;
    FixedText<20> first;
    dstr_token_(line, std::span<char>(first.data(), first.length()), pos);
    const std::string_view word = first.view();
    if (word.empty() || word.front() == '*') continue;
    const std::string_view key = word.substr(0, 4);
    const section s = find_section(key);
    if (s == section::none) {
      data_line();
      continue;
    }
    if (s == section::end) break;
    current_ = s;
    if (key == "MOD5") splines_ = true;
    for (int c = 0; c < max_continuation_lines && continues(line); ++c)
      if (!next_line(fh_, line)) return;
  }
}

void reader::data_line()
{
  const bool accepted = current_ == section::mode ? accept_mode_ : accept_parameters_;
  if (current_ == section::none || !accepted) io_routines::wrtmsg_fail(233, routine);
  switch (current_) {
    case section::bond:
      entry<2>({par_.bnd, par_.fbnd, nullptr, par_.abnd, par_.nbndprm, par_.maxbndprm, 200});
      break;
    case section::angle:
      entry<3>({par_.ang, par_.fang, nullptr, par_.aang, par_.nangprm, par_.maxangprm, 200});
      break;
    case section::dihedral:
      entry<4>({par_.dih, par_.fdih, &par_.idih, par_.adih, par_.ndihprm, par_.maxdihprm, 200});
      break;
    case section::improper:
      entry<4>({par_.imp, par_.fimp, &par_.iimp, par_.aimp, par_.nimpprm, par_.maximpprm, 100});
      break;
    case section::nonbonded: nonbonded(); break;
    case section::mode: mode_row(); break;
    default: break;  // MRFP, NBFI, HBON: not used
  }
}

std::int32_t reader::append(std::int32_t& count, std::int32_t& capacity, std::int64_t floor)
{
  if (std::int64_t{count} + 1 > capacity) {
    capacity = grown(capacity, std::int64_t{count} + 1, floor);
    alloc_routines::amaxparameters(par_, libs_);
  }
  return ++count;
}

// An entry of BOND (N = 2), ANGL (3), DIHE or IMPR (4, with the integer
// column): the types, the force constant, the integer, the reference
// value. It is read whole before it is appended.
template <std::size_t N>
void reader::entry(bonded_table table)
{
  GString* line = line_.get();
  int pos = 0;
  const auto types = names<N, 4>(line, pos);
  const float force = real_word(line, pos);
  const int integer = table.integer ? integer_word(line, pos) : 0;
  const float reference = real_word(line, pos);
  const std::int32_t k = append(table.count, table.capacity, table.floor);
  for (std::size_t i = 0; i < N; ++i) table.types(static_cast<std::int32_t>(i + 1), k) = types[i];
  table.force(k) = force;
  if (table.integer) (*table.integer)(k) = integer;
  table.reference(k) = reference;
}

void reader::nonbonded()
{
  GString* line = line_.get();
  int pos = 0;
  const auto type = names<1, 20>(line, pos)[0];
  const int t = atom_residue_routines::iacrmtyp(type.view(), libs_);
  if (t < 1) io_routines::wrtmsg_fail(231, routine, {.S = {type.view()}});
  names<1, 20>(line, pos);  // not used
  const float emin = real_word(line, pos);
  const float rmin = real_word(line, pos);
  float emin14 = emin, rmin14 = rmin;
  FixedText<80> fifth;
  dstr_token_(line, std::span<char>(fifth.data(), fifth.length()), pos);
  if (!fifth.view().empty()) {
    if (string_routines::str_r(fifth.view(), emin14) != 0)
      io_routines::wrtmsg_fail(702, routine,
                               {.I = {trv_file_linenum_get_(fh_)}, .S = {io_routines::get_filename(fh_)}});
    rmin14 = real_word(line, pos);
  }
  par_.eminat(t) = emin;
  par_.rminat(t) = rmin;
  par_.eminat2(t) = emin14;
  par_.rminat2(t) = rmin14;
}

void reader::mode_row()
{
  GString* line = line_.get();
  int pos = 0;
  names<1, 1>(line, pos);  // not used
  std::array<int, 7> block{};
  token_routines::dstr_tokens_int(line, block, pos);
  block[6] = 1;  // one feature, whatever the file says
  const int npoints = block[1], nclasses = block[4], nparams = block[5];

  // Counts against what the line holds, before anything is read or kept.
  const std::int64_t left = words_left(line, pos);
  if (nclasses < 1 || nparams < 0 || npoints < 0 || nclasses > left || nparams > left - nclasses) bad_layout();

  const auto class_names = gr_.classes.grpatm.elements().first(static_cast<std::size_t>(gr_.classes.ncls));
  std::vector<int> classes;
  for (int c = 0; c < nclasses; ++c) {
    const auto name = names<1, atom_class_text_length>(line, pos)[0];
    const int index = string_routines::ifind2word(name.view(), class_names);
    if (index == 0) io_routines::wrtmsg_fail(236, routine, {.S = {name.view()}});
    classes.push_back(index);
  }
  std::vector<float> values(static_cast<std::size_t>(nparams));
  token_routines::dstr_tokens_float(line, values, pos);

  const int row = gr_.ngrsr + 1;
  if (check_routines::chk_rsr_spline(block, 1, values, row, check_routine, false) != 0) fail();
  // With 6 + npoints values: a grid the spline kernels can use.
  const float kind = values[0], lower = values[1], upper = values[2], spacing = values[3];
  if (npoints < 2 || !(spacing > 0.0f) || (kind < 0.0f && !(upper > lower))) bad_layout();
  const int derived = splines_ ? check_routines::get_spline_space_deriv(block) : 0;

  // Room for the row.
  const std::int64_t need_rows = std::int64_t{gr_.ngrsr} + 1, need_ints = std::int64_t{gr_.nitacsr} + 7,
                     need_classes = std::int64_t{gr_.nindatt} + nclasses,
                     need_params = std::int64_t{gr_.npacsr} + nparams + derived;
  if (std::max({need_rows, need_ints, need_classes, need_params}) > max_count) bad_layout();
  bool grow = false;
  const auto raise = [&](std::int32_t& capacity, std::int64_t needed, std::int64_t floor) {
    if (needed <= capacity) return;
    capacity = grown(capacity, needed, floor);
    grow = true;
  };
  raise(gr_.maxgrsr, need_rows, 100);
  raise(gr_.maxitacsr, need_ints, 100);
  raise(gr_.maxindatt, need_classes, 200);
  raise(gr_.maxpacsr, need_params, 200);
  if (grow) alloc_routines::amaxgroup_restraints(gr_);

  gr_.ngrsr = row;
  gr_.ispec(row) = gr_.nitacsr + 1;
  for (const int v : block) gr_.itacsr(++gr_.nitacsr) = v;
  gr_.iatt(row) = gr_.nindatt + 1;
  for (const int c : classes) gr_.indatt(++gr_.nindatt) = c;
  gr_.ipacsr(row) = gr_.npacsr + 1;
  for (const float v : values) gr_.pacsr(++gr_.npacsr) = v;
  if (derived > 0) {
    gr_.npacsr += derived;
    spline_restraints_module::tospl(
        std::span(&gr_.pacsr(gr_.ipacsr(row)), static_cast<std::size_t>(nparams + derived)),
        std::span(&gr_.itacsr(gr_.ispec(row)), block.size()));
  }

  if (nclasses != 2) {
    gr_.iarsr(classes.back()) = row;
    return;
  }
  const int c1 = classes[0], c2 = classes[1];
  if (const int earlier = gr_.iarsr2(c1, c2); earlier != 0) {
    ++repeats_;
    if (repeats_ <= max_repeat_messages)
      io_routines::wrtmsg(258, routine, {.I = {earlier, row}, .S = {gr_.classes.grpatm(c1).view(),
                                                                    gr_.classes.grpatm(c2).view()}});
    if (repeats_ == max_repeat_messages) io_routines::wrtmsg(293, routine, {.I = {repeats_}});
  }
  gr_.iarsr2(c1, c2) = row;
  gr_.iarsr2(c2, c1) = row;
}

}  // namespace

void read_parameters(trv_file* fh, parameters& par, group_restraints& gr, bool accept_parameters, bool accept_mode,
                     libraries& libs)
{
  // Every array of both records follows its capacities, the non-bonded ones
  // the atom types of the libraries record.
  if (libs.maxatmtyp < libs.natmtyp || libs.maxrestyp < libs.nrestyp) alloc_routines::amaxlibraries(libs);
  memory_parameters::alloc_parameters(par, libs);
  if (gr.classes.maxcls < gr.classes.ncls || gr.iarsr.count() < gr.classes.maxcls)
    alloc_routines::amaxgroup_restraints(gr);

  reader(fh, par, gr, accept_parameters, accept_mode, libs).read();

  std::string counts(10, ' ');
  for (const int n : {par.nbndprm, par.nangprm, par.ndihprm, par.nimpprm, accept_mode ? gr.ngrsr : 0})
    counts += string_routines::i_str(n, 8);
  io_routines::wrtmsg(232, routine, {.S = {counts}});
}

}  // namespace trv::read_parameters_module
