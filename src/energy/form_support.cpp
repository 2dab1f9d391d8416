// Scratch room and the gradient step of the restraint forms (see form_support.hpp).
#include "energy/form_support.hpp"

#include "features/features_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/assert_routines.hpp"

#include <algorithm>

namespace trv::form_support {

namespace {

// busy marks that a live scratch is using this thread's buffer.
struct thread_buffer {
  std::vector<float> data;
  bool busy = false;
};

thread_buffer& buffer()
{
  // One buffer per thread, kept for the thread's lifetime and reused by later scratch objects.
  thread_local thread_buffer b;
  return b;
}

}  // namespace

scratch::scratch(std::size_t size) : size_(size)
{
  // Requests of up to 512 reals use the inline array; e.g. three atoms need 9.
  if (size <= local_floats) {
    base_ = local_.data();
    return;
  }
  thread_buffer& b = buffer();
  // A nested request while the buffer is in use gets its own heap vector, leaving the outer user's
  // data untouched.
  if (b.busy) {
    own_.resize(size);
    base_ = own_.data();
    return;
  }
  // The buffer only grows, so its largest size seen on the thread is kept.
  if (b.data.size() < size) b.data.resize(size);
  b.busy = thread_buffer_ = true;
  base_ = b.data.data();
}

scratch::~scratch()
{
  // Only the scratch that claimed the thread buffer releases it; a nested one leaves the flag
  // alone.
  if (thread_buffer_) buffer().busy = false;
}

std::span<float> scratch::take(std::size_t n)
{
  // The total taken must fit within the size asked for at construction; each span handed out is
  // zeroed.
  TRV_ASSERT(used_ + n <= size_, "form_support.cpp");
  const std::span<float> s(base_ + used_, n);
  std::fill(s.begin(), s.end(), 0.0f);
  used_ += n;
  return s;
}

int feature_count(std::span<const int> block) { return block.size() >= 7 ? std::max(block[6], 1) : 1; }

int add_gradient(std::span<const int> atoms, std::span<const int> block, const coordinates& xyz,
                 std::span<const float> values, std::span<const float> dedf, const gradient& grad)
{
  const std::size_t natm = atoms.size();
  // Room for three spans of natm reals, one per coordinate axis.
  scratch room(3 * natm);
  return add_gradient(atoms, block, xyz, values, dedf, grad, room.take(natm), room.take(natm), room.take(natm));
}

int add_gradient(std::span<const int> atoms, std::span<const int> block, const coordinates& xyz,
                 std::span<const float> values, std::span<const float> dedf, const gradient& grad,
                 std::span<float> fx, std::span<float> fy, std::span<float> fz)
{
  const std::size_t natm = atoms.size();
  const int ierr =
      features_routines::featder(xyz.x, xyz.y, xyz.z, xyz.mdl, atoms, block, values, fx.data(), fy.data(), fz.data());
  if (ierr != 0) return ierr;
  const int nfeat = static_cast<int>(dedf.size());
  const int total = static_cast<int>(natm);
  std::size_t j = 0;
  // Atoms are laid out feature by feature: j keeps moving through the list, so feature k's atoms
  // follow those of feature k - 1, each scaled by that feature's dE/df.
  for (int k = 1; k <= nfeat; ++k) {
    const float g = dedf[static_cast<std::size_t>(k - 1)];
    const int n = restraint_routines::get_multi_restraint_natm(block, k, nfeat, total);
    // j < natm stops at the end of the atom list even if the per-feature counts add up to more.
    for (int i = 0; i < n && j < natm; ++i, ++j) {
      const auto a = static_cast<std::size_t>(atoms[j] - 1);
      grad.dx[a] += g * fx[j];
      grad.dy[a] += g * fy[j];
      grad.dz[a] += g * fz[j];
    }
  }
  return 0;
}

int add_gradient(std::span<const int> atoms, std::span<const int> block, const coordinates& xyz,
                 std::span<const float> values, float dedx, const gradient& grad)
{
  // Only the first feature value is used; values must hold at least one entry.
  return add_gradient(atoms, block, xyz, values.first(1), std::span<const float>(&dedx, 1), grad);
}

}  // namespace trv::form_support
