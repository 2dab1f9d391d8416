// The grid search (see em_grid_search_module.hpp).
#include "em/em_grid_search_module.hpp"

#include "em/em_routines.hpp"
#include "em/em_support_routines.hpp"
#include "em/mrc_files.hpp"
#include "runtime/format_fields.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace trv::em_grid_search_module {

namespace {

// Largest atom count of any component read in this process (only rises).
int em_largest_atoms = 0;

using pdb_line = FixedText<200>;

// True for any line whose first four characters are ATOM, whatever follows them, so the test needs
// no blank after the record name.
bool em_is_atom(const pdb_line& l) { return std::string_view(l.data(), 4) == "ATOM"; }
// Accepts both atom record kinds; em_count_atoms and read_pdb use it to decide which lines hold
// atoms, and anything else (TER, END, remarks) counts as a non-atom line.
bool em_is_atom_or_het(const pdb_line& l)
{
  return em_is_atom(l) || std::string_view(l.data(), 6) == "HETATM";
}

// Columns first..last (from 1) of a line, blanks removed.
std::string em_columns(const pdb_line& l, int first, int last)
{
  // Columns are 1-based and inclusive: first 31, last 38 reads buffer indices 30..37. The line
  // buffer must hold at least `last` characters.
  std::string s;
  for (int c = first - 1; c < last; ++c)
    if (l.data()[c] != ' ') s += l.data()[c];
  return s;
}

// Never returns: fails with 866, giving the file's current line number, its display name and the
// offending text.
[[noreturn]] void em_bad_number(trv_file* fh, const std::string& text)
{
  io_routines::wrtmsg_fail(866, "read_pdb", {.I = {trv_file_linenum_get_(fh)}, .S = {std::string(fh->display_name()), text}});
}

// Reads the eight columns first..first+7. Blank columns give 0.0. Trailing text or a non-finite
// value is refused through em_bad_number.
double em_coordinate(trv_file* fh, const pdb_line& l, int first)
{
  std::string s = em_columns(l, first, first + 7);
  if (s.empty()) return 0.0;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) em_bad_number(fh, s);
  // A number written without a decimal point is taken in thousandths, so "12345" becomes 12.345
  // while "12.345" stays as written.
  if (s.find('.') == std::string::npos) v /= 1000.0;
  return v;
}

// Blank columns give 0. Trailing text, a strtol range error or a value outside the 32-bit int
// range is refused with 866.
int em_integer(trv_file* fh, const pdb_line& l, int first, int last)
{
  const std::string s = em_columns(l, first, last);
  if (s.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) em_bad_number(fh, s);
  return static_cast<int>(v);
}

// Skips to the first line starting with "ATOM"; 865 at the end of the file.
void em_skip_to_atoms(trv_file* fh, pdb_line& line)
{
  // On return `line` still holds that first ATOM line, so callers count or parse it before reading
  // on.
  while (readlinef_(fh, line))
    if (em_is_atom(line)) return;
  io_routines::wrtmsg_fail(865, "read_pdb", {.S = {std::string(fh->display_name())}});
}

// Atom count of the first `segments` segments of a component file.
int em_count_atoms(const std::string& name, int segments)
{
  // The ATOM line found by em_skip_to_atoms is the first atom, hence count starts at 1. Each later
  // ATOM/HETATM line adds one. Any other line, or the end of the file, closes a segment. Example:
  // three ATOM lines, TER, two ATOM lines, END with segments 2 give 3 + 2 = 5. Consecutive
  // non-atom lines each close a segment, with 0 atoms.
  OpenFile fh(name, "r");
  pdb_line line;
  em_skip_to_atoms(fh, line);
  int atoms = 0, count = 1, ended = 0;
  while (ended < segments) {
    const bool more = readlinef_(fh, line);
    if (more && em_is_atom_or_het(line)) {
      ++count;
      continue;
    }
    atoms += count;
    count = 0;
    ++ended;
    if (!more) break;
  }
  fh.close();
  return atoms;
}

// Fixed PDB columns: serial 7-11, atom name 13-16 with a blank appended, residue name 18-20,
// residue number 23-26, insertion code 27, segment 73-76, coordinates 31-38, 39-46 and 47-54.
void em_parse_atom(trv_file* fh, const pdb_line& l, em_atom& at, const density& map)
{
  at.serial = em_integer(fh, l, 7, 11);
  at.atom_name = std::string(l.data() + 12, 4) + " ";
  at.res_name = std::string(l.data() + 17, 3);
  at.seg_id = std::string(l.data() + 72, 4);
  at.ins_code = std::string(l.data() + 26, 1);
  int ierr = 0;
  at.res_number = extract_pdb_resnum_(std::string_view(l.data() + 22, 4), false, ierr);
  // A residue number the extractor refuses is reported with its four raw columns.
  if (ierr != 0) em_bad_number(fh, std::string(l.data() + 22, 4));
  const double x = em_coordinate(fh, l, 31), y = em_coordinate(fh, l, 39), z = em_coordinate(fh, l, 47);
  // The B factor columns 61-66 are only checked to be a number. Their value is not stored.
  if (!em_columns(l, 61, 66).empty()) {
    const std::string b = em_columns(l, 61, 66);
    char* end = nullptr;
    std::strtod(b.c_str(), &end);
    if (*end != '\0') em_bad_number(fh, b);
  }
  // Positions move into the map frame: each coordinate minus the map origin plus one voxel size.
  // Example: x 10.0, origin 2.0, voxel 1.5 give 9.5.
  const double v = static_cast<double>(map.voxel_size);
  at.current[0] = (x - static_cast<double>(map.origin_x)) + v;
  at.current[1] = y + (v - static_cast<double>(map.origin_y));
  at.current[2] = z + (v - static_cast<double>(map.origin_z));
}

void em_require(bool ok, const std::string& why)
{
  // Any broken precondition fails with 864 and the given reason.
  if (!ok) io_routines::wrtmsg_fail(864, "em_grid_search", {.S = {why}});
}

}  // namespace

// Counts every component's atoms before any array is sized. This is why each file is opened twice:
// once by em_count_atoms, once below.
void read_pdb(const density& map, int& largest, int dock_order, std::span<const std::string> component_files,
              std::span<const int> component_segments)
{
  const int n = static_cast<int>(component_files.size());
  std::vector<std::string> names;
  std::vector<int> atoms;
  for (int i = 0; i < n; ++i) {
    std::string name = component_files[static_cast<std::size_t>(i)];
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
    atoms.push_back(em_count_atoms(name, component_segments[static_cast<std::size_t>(i)]));
    largest = std::max(largest, atoms.back());
  }
  // SIZE order: whenever an earlier entry has fewer atoms than a later one, the two swap and the
  // scan restarts. The loop ends with atom counts non-increasing. Example: 100, 300, 200 become
  // 200, 300, 100, then 300, 200, 100.
  if (dock_order == 2 && n > 1) {
    bool swapped = true;
    while (swapped) {
      swapped = false;
      for (int last = n - 1; last >= 1 && !swapped; --last)
        for (int j = 0; j < last; ++j)
          if (atoms[static_cast<std::size_t>(j)] < atoms[static_cast<std::size_t>(last)]) {
            std::swap(atoms[static_cast<std::size_t>(j)], atoms[static_cast<std::size_t>(last)]);
            std::swap(names[static_cast<std::size_t>(j)], names[static_cast<std::size_t>(last)]);
            swapped = true;
            break;
          }
    }
  }
  // Earlier EM arrays are dropped before pdb and prot are sized again. prot rows use `largest`,
  // which may still hold a count from an earlier call.
  em_common::release_arrays();
  em_common::pdb.resize(1, n, false, "read_pdb", "pdb");
  em_common::prot.resize({{{1, n}, {1, std::max(largest, 1)}}}, false, "read_pdb", "prot");
  for (int i = 1; i <= n; ++i) {
    em_component& c = em_common::pdb(i);
    c.nsegs = component_segments[static_cast<std::size_t>(i - 1)];
    c.natoms = atoms[static_cast<std::size_t>(i - 1)];
    cstring_assign_(c.file_name, names[static_cast<std::size_t>(i - 1)].c_str());
    OpenFile fh(names[static_cast<std::size_t>(i - 1)], "r");
    pdb_line line;
    em_skip_to_atoms(fh, line);
    int a = 0;
    // Fills slots 1, 2, ... with ATOM/HETATM lines only, skipping TER and similar lines. It stops
    // after natoms atoms or at the end of the file, and natoms then becomes the number actually
    // parsed.
    do {
      if (em_is_atom_or_het(line)) em_parse_atom(fh, line, em_common::prot(i, ++a), map);
    } while (a < c.natoms && readlinef_(fh, line));
    fh.close();
    c.natoms = a;
    c.total_mass = 0;
    // Each atom's mass, after zandmass, is summed into total_mass. work, saved and accepted start
    // at zero. initial keeps the read position so that one_search_pass can restore it between
    // starts.
    for (int k = 1; k <= a; ++k) {
      em_atom& at = em_common::prot(i, k);
      em_support_routines::zandmass(at);
      for (int d = 0; d < 3; ++d) {
        at.work[d] = at.saved[d] = at.accepted[d] = 0;
        at.initial[d] = at.current[d];
      }
      c.total_mass += at.mass;
    }
    em_support_routines::com(i);
    em_support_routines::minmax(i);
    // The size is the largest extent over the three axes: extents 20, 35 and 28 give 35.
    c.size = std::max({c.upper[0] - c.lower[0], c.upper[1] - c.lower[1], c.upper[2] - c.lower[2]});
  }
}

void one_search_pass(const density& map, int start_kind, int component, trv_file* out, trv_file* best, float step,
                     std::string_view format_word, int mode)
{
  em_component& c = em_common::pdb(component);
  double score = 0;
  const float v = map.voxel_size;
  // CENTER: the translation moves the centre of mass onto the map centre at (n + 1) / 2 voxels.
  // Example: nx 64, voxel 2 give 65.0 on each axis.
  if (start_kind == 1) {
    const double centre[3] = {static_cast<double>((static_cast<float>(map.nx) + 1.0f) * 0.5f * v),
                              static_cast<double>((static_cast<float>(map.ny) + 1.0f) * 0.5f * v),
                              static_cast<double>((static_cast<float>(map.nz) + 1.0f) * 0.5f * v)};
    em_routines::runsearch(map, c.com[0] - centre[0], c.com[1] - centre[1], c.com[2] - centre[2], score, step, out,
                           mode, component, 1, best, format_word);
    return;
  }
  // SPECIFIC: no translation, so the run starts from the positions in the file, shifted into the
  // map frame.
  if (start_kind == 3) {
    em_routines::runsearch(map, 0, 0, 0, score, step, out, mode, component, 1, best, format_word);
    return;
  }
  // ENTIRE: b start units a side, the map length over the component size rounded half away from
  // zero. Example: voxel 2, nx 64, size 40 give q 3.2, b 3, 27 units.
  const double q = static_cast<double>(v) * map.nx / c.size;
  const int b = static_cast<int>(q >= 0 ? q + 0.5 : q - 0.5);
  const int units = b * b * b;
  struct unit {
    int index[3] = {0, 0, 0};
    double score = 0;
  };
  // The list is kept sorted by descending score and never changes length. A new score is inserted
  // before the first entry it equals or beats, and the last entry drops. A unit scoring below
  // every entry, for instance a negative score against the zero placeholders, is not kept, and the
  // placeholders stay at index (0,0,0).
  std::vector<unit> list(static_cast<std::size_t>(units));
  log_routines::logout("INIT   > Initial scores in the entire grid");
  log_routines::logout("INIT   > " + std::string(33, '-'));
  // Grid index times voxel size, in float, as the centre position of a unit.
  auto position = [&](int index) { return static_cast<double>(static_cast<float>(index) * v); };
  if (b >= 1) {
    // w voxels per unit and h its half. With nx 64 and b 3 the unit centres fall at 10, 31 and 52.
    const int w = map.nx / b, h = w / 2;
    for (int ux = 0; ux < b; ++ux)
      for (int uy = 0; uy < b; ++uy)
        for (int uz = 0; uz < b; ++uz) {
          const int idx[3] = {w * ux + h, w * uy + h, w * uz + h};
          double t[3];
          for (int d = 0; d < 3; ++d) t[d] = c.com[d] - position(idx[d]);
          for (int a = 1; a <= c.natoms; ++a) {
            em_atom& at = em_common::prot(component, a);
            // work holds the component translated so that its centre of mass sits on the unit
            // centre. Only work is scored, so current is left untouched.
            for (int d = 0; d < 3; ++d) at.work[d] = at.current[d] - t[d];
          }
          double s = 0;
          // The map's ccf_type picks the scorer. Any other value leaves the score at 0.
          if (map.ccf_type == 1) em_support_routines::ccf_pdb2map(map, component, s, 2);
          else if (map.ccf_type == 2) em_support_routines::lccf_pdb2map(map, component, s);
          for (std::size_t e = 0; e < list.size(); ++e)
            if (s >= list[e].score) {
              list.insert(list.begin() + static_cast<std::ptrdiff_t>(e), unit{{idx[0], idx[1], idx[2]}, s});
              list.pop_back();
              break;
            }
        }
  }
  log_routines::logout("INIT   > Initial scores on the grid units");
  log_routines::logout("INIT   > " + std::string(32, '-'));
  // Only positive scores are logged.
  for (const unit& e : list)
    if (e.score > 0) log_routines::logout("INIT   > " + format_fields::fixed(e.score, 12, 3));
  // Starts are run from the best initial score down. Each start writes its header and centre to
  // both the output file and the log.
  for (int l = 1; l <= units; ++l) {
    const unit& e = list[static_cast<std::size_t>(l - 1)];
    double t[3];
    for (int d = 0; d < 3; ++d) t[d] = c.com[d] - position(e.index[d]);
    const std::string head = "dock   > Start docking in grid unit no." + format_fields::integer(l, 2) + "\ndock   > " +
                             std::string(34, '=');
    const std::string where = "dock   > The center of the section is:" + format_fields::integer(e.index[0], 3) +
                              format_fields::integer(e.index[1], 3) + format_fields::integer(e.index[2], 3);
    for (const std::string& line : {head, where}) {
      io_routines::writelinef(out, line);
      log_routines::logout(line);
    }
    em_routines::runsearch(map, t[0], t[1], t[2], score, step, out, mode, component, l, best, format_word);
    // The atoms return to their read positions and the centre of mass is recomputed, so every
    // start begins from the same place whatever runsearch left. After the last start the final
    // positions are kept.
    if (l < units) {
      for (int a = 1; a <= c.natoms; ++a) {
        em_atom& at = em_common::prot(component, a);
        for (int d = 0; d < 3; ++d) at.current[d] = at.initial[d];
      }
      em_support_routines::com(component);
    }
  }
}

void em_grid_search(const density& map, std::string_view em_file_format, int num_components,
                    std::string_view dock_order, std::string_view start_type, std::string_view translate_type,
                    int num_steps, float angular_step, float temperature, int num_solutions,
                    const std::function<trv_file*()>& open_output, std::span<const std::string> component_files,
                    std::span<const int> component_segments)
{
  // Checked before the try block, so a non-cubic map fails before any EM state is touched.
  if (map.nx != map.ny || map.nx != map.nz)
    io_routines::wrtmsg_fail(528, "em_grid_search", {.I = {map.nx, map.ny, map.nz}});
  mrc_files::require_map_scales(map, "em_grid_search");
  try {
    em_common::tag = {};
    // At least one component and one solution are required.
    if (num_components < 1 || num_solutions < 1)
      io_routines::wrtmsg_fail(862, "em_grid_search", {.I = {num_components, num_solutions}});
    // On refusal, reports the shorter of the two list lengths and the requested count.
    if (static_cast<int>(component_files.size()) < num_components ||
        static_cast<int>(component_segments.size()) < num_components)
      io_routines::wrtmsg_fail(867, "em_grid_search",
                               {.I = {static_cast<int>(std::min(component_files.size(), component_segments.size())),
                                      num_components}});
    em_common::prots_num = num_components;
    // The first two filter values of the map, 0 when absent.
    em_common::val1 = map.filter_values.count() >= 1 ? static_cast<double>(map.filter_values(1)) : 0.0;
    em_common::val2 = map.filter_values.count() >= 2 ? static_cast<double>(map.filter_values(2)) : 0.0;
    em_common::steps_num = num_steps;
    em_common::models_num = num_solutions;
    em_common::maxt = static_cast<double>(temperature);

    optvar opt;
    optvar_routines::read_optvar("CENTER ENTIRE SPECIFIC", start_type, opt, "START_TYPE", false, false);
    // Option positions: start kind 1 CENTER, 2 ENTIRE, 3 SPECIFIC. Translation mode is position
    // minus one: NONE 0, RANDOM 1, EXHAUSTIVE 2. Order 1 INPUT, 2 SIZE.
    const int start_kind = optvar_routines::num_optvar(opt);
    optvar_routines::read_optvar("NONE RANDOM EXHAUSTIVE", translate_type, opt, "TRANSLATE_TYPE", false, false);
    const int mode = optvar_routines::num_optvar(opt) - 1;
    optvar_routines::read_optvar("INPUT SIZE", dock_order, opt, "DOCK_ORDER", false, false);
    const int order = optvar_routines::num_optvar(opt);
    // The model maps' format is used only once the first start has been
    // written; a word outside the list is refused here, before any file.
    optvar_routines::read_optvar("XPLOR MRC CCP4", em_file_format, opt, "EM_FILE_FORMAT", false, false);

    const auto files = component_files.first(static_cast<std::size_t>(num_components));
    const auto segments = component_segments.first(static_cast<std::size_t>(num_components));
    // Every pair is compared by the stem of its trimmed file name, and the first clash fails with
    // 863.
    for (int i = 0; i < num_components; ++i)
      for (int j = 0; j < i; ++j) {
        std::string a = files[static_cast<std::size_t>(i)], b = files[static_cast<std::size_t>(j)];
        while (!a.empty() && a.back() == ' ') a.pop_back();
        while (!b.empty() && b.back() == ' ') b.pop_back();
        const std::string stem = em_support_routines::get_target_filename(a.c_str());
        if (stem == em_support_routines::get_target_filename(b.c_str()))
          io_routines::wrtmsg_fail(863, "em_grid_search", {.S = {b, a, stem}});
      }

    float step = angular_step;
    em_require(!std::isnan(step), "the angular step is not a number");
    // A step outside (0, 90] degrees becomes 2·asin(resolution / nz) radians. resolution ≤ nz
    // keeps the asin argument at most 1. Example: resolution 8, nz 64 give 0.2507 rad, logged as
    // 14.4 degrees.
    if (step <= 0.0f || step > 90.0f) {
      em_require(map.resolution <= static_cast<float>(map.nz),
                 "the resolution exceeds the map's point count, so no default angular step exists");
      step = static_cast<float>(2.0 * std::asin(static_cast<double>(map.resolution) / map.nz));
      log_routines::logwarning("read_data> Warning: search step size must be larger than 0 and smaller than 90. "
                               "It will be set to " +
                               format_fields::fixed(static_cast<double>(step * 57.29578f), 7, 1));
    } else {
      // Degrees to radians: 10 becomes 0.1745.
      step = step * 3.1415927f / 180.0f;
    }

    read_pdb(map, em_largest_atoms, order, files, segments);
    // Component 1 is the first in docking order, after any SIZE sort, and it is the one placed on
    // the start grid.
    if (start_kind == 2) {
      const double size = em_common::pdb(1).size;
      em_require(size > 0, "a component of size 0 cannot be placed on a grid of start units");
      // At most one start unit a side per map point: a component smaller
      // than a voxel would put every unit on one point outside the map.
      const double units = static_cast<double>(map.voxel_size) * map.nx / size;
      using mrc_files::scale_text;
      // Example: voxel 2, nx 64, size 1 give 128 units a side, more than 64.5, so the search is
      // refused.
      em_require(units < map.nx + 0.5, "a component of size " + scale_text(size) + " is smaller than a voxel (" +
                                           scale_text(map.voxel_size) + "), so ENTIRE would need " +
                                           scale_text(units) + " start units a side on a map of " +
                                           std::to_string(map.nx) + " points");
    }

    // At least 1 atom a row, so the arrays below are never sized empty.
    const int n = num_components, largest = std::max(em_largest_atoms, 1), models = num_solutions;
    em_common::nsatom.resize(1, n, false, "em_grid_search", "nsatom");
    em_common::insatom.resize({{{1, largest}, {1, n}}}, false, "em_grid_search", "insatom");
    for (int i = 1; i <= n; ++i) {
      em_common::nsatom(i) = em_common::pdb(i).natoms;
      // Each component selects all of its atoms, in order.
      for (int j = 1; j <= em_common::pdb(i).natoms; ++j) em_common::insatom(j, i) = j;
    }
    // Per component and solution: the best scores, ranks and coordinates of up to `largest` atoms.
    // The grid arrays are nz by ny by nx.
    memory_array::alloc2real8(em_common::best_ccf, 1, n, 1, models, false, "em_grid_search", "best_ccf");
    memory_array::alloc2int(em_common::rank, 1, n, 1, models, false, "em_grid_search", "rank");
    for (Array<float, 3>* m : {&em_common::best_model_x, &em_common::best_model_y, &em_common::best_model_z})
      memory_array::alloc3real(*m, 1, n, 1, models, 1, largest, false, "em_grid_search", "best_model");
    memory_array::alloc3real8(em_common::gridprot, 1, map.nz, 1, map.ny, 1, map.nx, false, "em_grid_search",
                              "gridprot");
    memory_array::alloc3real(em_common::newgridprot, 1, map.nz, 1, map.ny, 1, map.nx, false, "em_grid_search",
                             "newgridprot");

    // Every refusal of the arguments, the map and the components has passed:
    // only now is the output opened (and emptied). A failure from here on may
    // leave the files written so far.
    trv_file* const output_file = open_output();
    // Every component gets a header line and a "bestCC_<stem>" file opened with "w", which empties
    // it, but only component 1 is searched.
    for (int i = 1; i <= n; ++i) {
      const em_component& c = em_common::pdb(i);
      std::string name = c.file_name ? c.file_name : "";
      // Pads or cuts the name to 50 characters so the header keeps a fixed width.
      name.resize(50, ' ');
      const std::string header = "dock   > Docking protein no." + format_fields::integer(i, 2) + ": " + name +
                                 "\ndock   > " + std::string(69, '=');
      io_routines::writelinef(output_file, header);
      iserrorf_(output_file);
      log_routines::logout(header);
      OpenFile best("bestCC_" + em_support_routines::get_target_filename(c.file_name), "w");
      if (i == 1) one_search_pass(map, start_kind, i, output_file, best, step, em_file_format, mode);
      best.close();
    }
  } catch (const Failure&) {
    // Releases the EM arrays on failure as well, then passes the failure on.
    em_common::release_arrays();
    throw;
  }
  // Releases the EM arrays after a completed search.
  em_common::release_arrays();
}

}  // namespace trv::em_grid_search_module
