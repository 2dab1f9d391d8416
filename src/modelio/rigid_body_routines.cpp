// Rigid bodies of a model in an optimisation: selection and set-up.
#include "modelio/rigid_body_routines.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/token_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace trv::rigid_body_routines {

namespace {
// Every atom of a body weighs as one carbon atom, so a body of 10 atoms gets mass 10 x 0.012011 =
// 0.12011.
constexpr float carbon_mass = 0.012011f;  // kg/mol
}  // namespace

void rigid_body_classify_atoms(const rigid_body* list, std::span<int> body_of, int natm)
{
  // Clearing first leaves 0 on every atom that no body holds.
  std::fill_n(body_of.begin(), natm, 0);
  // Counts every body in list order, empty or unselected ones too, so the numbers match list
  // positions.
  int number = 0;
  for (const rigid_body* body = list; body != nullptr; body = body->next) {
    ++number;
    for (int k = 1; k <= body->natm; ++k) {
      const int a = body->indatm(k);
      if (a < 1 || a > natm) io_routines::wrtmsg_fail(693, "rigid_body_classify_atoms", {.I = {a, natm}});
      // A later body simply overwrites the number an earlier body set for a shared atom.
      body_of[static_cast<std::size_t>(a - 1)] = number;
    }
  }
}

void select_rigid_bodies(std::span<const int> atoms, int natm, int natm_all, rigid_body* list,
                         Array<std::int32_t, 1>& free_atoms, int& nfree, int& nselected)
{
  // Marks are indexed directly by the 1-based atom number: 0 not listed, 1 listed and still free,
  // 2 claimed by a selected body.
  std::vector<std::int8_t> marks(static_cast<std::size_t>(std::max(natm_all, natm)) + 1, 0);
  for (const int a : atoms)
    if (a >= 1 && a <= natm_all) marks[static_cast<std::size_t>(a)] = 1;
  nfree = 0;
  nselected = 0;
  for (rigid_body* body = list; body; body = body->next) {
    body->selected = false;
    for (int k = 1; k <= body->natm; ++k) {
      const int a = body->indatm(k);
      if (a < 1 || a > natm) io_routines::wrtmsg_fail(693, "select_rigid_bodies", {.I = {a, natm}});
      std::int8_t& mark = marks[static_cast<std::size_t>(a)];
      // A mark of 2 means an earlier selected body already claimed this atom.
      if (mark >= 2) io_routines::wrtmsg_fail(690, "select_rigid_bodies", {.I = {a}});
      // Only a listed atom selects the body; unlisted atoms of the body keep mark 0.
      if (mark == 1) {
        body->selected = true;
        mark = 2;
      }
    }
    if (body->selected) {
      // The check runs after the whole body is marked. For example, listed atoms {1,2,3} and body
      // {2,4} give marks 1, 2, 1, 0, so the body is selected, atom 4 draws 698, and the free atoms
      // are 1 and 3.
      check_selected_rigid_body(*body, marks);
      ++nselected;
    }
  }
  // Atoms still marked 1 belong to no selected body; scanning upward keeps free_atoms ascending.
  for (int a = 1; a <= natm; ++a)
    if (marks[static_cast<std::size_t>(a)] == 1) free_atoms(++nfree) = a;
}

void check_selected_rigid_body(const rigid_body& body, std::span<const std::int8_t> marks)
{
  for (int k = 1; k <= body.natm; ++k) {
    const int a = body.indatm(k);
    // Returns after the first unmarked atom, so a body draws at most one 698.
    if (marks[static_cast<std::size_t>(a)] != 2) {
      io_routines::wrtmsg(698, "check_selected_rigid_body", {.I = {a}});
      return;
    }
  }
}

void setup_rigid_body(rigid_body& body, std::span<const float> x, std::span<const float> y,
                      std::span<const float> z, int natm_all)
{
  const int n = body.natm;
  // Grows bodypos only when it has too few columns, and then to at least maxatm so later atoms
  // still fit.
  if (n > 0 && (!body.bodypos.allocated() || body.bodypos.ubound(2) < n)) {
    body.bodypos.resize({{{1, 3}, {1, std::max(n, body.maxatm)}}}, true, "setup_rigid_body", "bodypos");
  }
  auto at = [](std::span<const float> v, int a) { return v[static_cast<std::size_t>(a - 1)]; };
  double centre[3] = {0.0, 0.0, 0.0};
  for (int k = 1; k <= n; ++k) {
    const int a = body.indatm(k);
    // An atom outside 1..natm_all adds nothing to the centre sum.
    if (a < 1 || a > natm_all) continue;
    centre[0] += at(x, a);
    centre[1] += at(y, a);
    centre[2] += at(z, a);
  }
  for (int d = 0; d < 3; ++d) body.pos[d] = n > 0 ? static_cast<float>(centre[d] / n) : 0.0f;
  float sums[3] = {0.0f, 0.0f, 0.0f};  // sums of y2+z2, x2+z2, x2+y2
  for (int k = 1; k <= n; ++k) {
    const int a = body.indatm(k);
    // Such an atom also gets a zero offset and adds nothing to the moments.
    const bool inside = a >= 1 && a <= natm_all;
    const float dx = inside ? at(x, a) - body.pos[0] : 0.0f;
    const float dy = inside ? at(y, a) - body.pos[1] : 0.0f;
    const float dz = inside ? at(z, a) - body.pos[2] : 0.0f;
    body.bodypos(1, k) = dx;
    body.bodypos(2, k) = dy;
    body.bodypos(3, k) = dz;
    // For a single offset (1, 0, 0) the sums become 0, 1, 1.
    sums[0] += dy * dy + dz * dz;
    sums[1] += dx * dx + dz * dz;
    sums[2] += dx * dx + dy * dy;
  }
  // The identity orientation, with the scalar part stored last.
  body.quat[0] = body.quat[1] = body.quat[2] = 0.0f;
  body.quat[3] = 1.0f;
  body.mass = static_cast<float>(n) * carbon_mass;
  for (int d = 0; d < 3; ++d) body.inertia[d] = carbon_mass * sums[d];
  std::fill(std::begin(body.vel), std::end(body.vel), 0.0f);
  std::fill(std::begin(body.quat_vel), std::end(body.quat_vel), 0.0f);
}

}  // namespace trv::rigid_body_routines

namespace trv::rigid_body_routines {

void rigid_body_set_scale(rigid_body& body, float value)
{
  // The floor keeps inv_scale finite: 0 gives scale 1e-10 and inv_scale 1e10, and -2 gives 2.
  body.scale = std::max(std::fabs(value), 1e-10f);
  body.inv_scale = 1.0f / body.scale;
}

// Walks to the tail on each call and links both next and prev.
rigid_body& append_rigid_body(rigid_body*& list)
{
  auto* body = new rigid_body();
  if (list == nullptr) {
    list = body;
    return *body;
  }
  rigid_body* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = body;
  body->prev = last;
  return *body;
}

void read_rigid_body(const GString* line, int pos, rigid_body*& list, int& ierr)
{
  ierr = 0;
  // The body joins the list before any token is read, so a failed read leaves it there with what
  // it holds.
  auto* body = new rigid_body();
  body->next = list;
  if (list) list->prev = body;
  list = body;
  const int scale_pos = pos;
  const float scale = dstr_token_float_(line, pos, ierr);
  if (ierr != 0) return;
  // The converter takes "nan" and "inf" whole; such a scale would turn
  // every atom of the body into NaN, so it is a bad token like any other.
  if (!std::isfinite(scale)) {
    trv_logerror("dstr_token", TRV_TYPE_ERROR, "Could not read %s at position %d in input %s",
                 "a finite floating-point number", scale_pos, line->str);
    ierr = 1;
    return;
  }
  rigid_body_set_scale(*body, scale);
  // Atoms are read until the tokenizer leaves pos negative.
  while (pos >= 0) {
    const int atom = dstr_token_int_(line, pos, ierr);
    if (ierr != 0) return;
    if (body->natm == body->maxatm) {
      const std::int64_t natm = body->natm, maxatm = body->maxatm;
      // The first growth gives 16, then 32, 64 and so on, capped at the int32 maximum.
      const std::int64_t wanted = std::max<std::int64_t>({natm + 1, 2 * maxatm, 16});
      const int capacity = static_cast<int>(std::min<std::int64_t>(wanted, std::numeric_limits<std::int32_t>::max()));
      // bodypos grows with indatm, so that a body left by a bad token
      // still has a frame for every atom it holds.
      body->indatm.resize(1, capacity, true, "read_rigid_body", "indatm");
      body->bodypos.resize({{{1, 3}, {1, capacity}}}, false, "read_rigid_body", "bodypos");
      body->maxatm = capacity;
    }
    body->indatm(++body->natm) = atom;
  }
  // A scale alone, with no atoms, is refused.
  if (body->natm == 0) {
    io_routines::wrtmsg(694, "read_rigid_body");
    ierr = 1;
  }
}

void write_rigid_body(trv_file* fh, const rigid_body& body)
{
  std::string line = "B ";
  char buffer[64];
  // Clips the snprintf count to the buffer so a truncated number never reads past it.
  const auto put = [&](int n) { line.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1))); };
  put(std::snprintf(buffer, sizeof buffer, "%12.5f ", static_cast<double>(body.scale)));
  for (int k = 1; k <= body.natm; ++k) put(std::snprintf(buffer, sizeof buffer, "%6d ", body.indatm(k)));
  writetextf_(fh, line);
  endlinef_(fh);
}

}  // namespace trv::rigid_body_routines
