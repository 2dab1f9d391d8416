// Writing models: the hybrid-36 atom serial field of PDB files.
#include "modelio/write_model_module.hpp"

#include "runtime/assert_routines.hpp"

namespace trv::write_model_module {

namespace {
constexpr std::string_view upper_alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view lower_alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
}  // namespace

std::string hybrid36_encode(int serial)
{
  if (serial < 100000) return "*****";  // not a hybrid-36 serial; the writer uses decimal
  if (serial < 43770016) return base36_encode(serial + 16696160, upper_alphabet);  // + 10*36^4 - 100000
  if (serial <= 87440031) return base36_encode(serial - 26973856, lower_alphabet);  // - (43770016 - 10*36^4)
  return "*****";
}

std::string base36_encode(int value, std::string_view alphabet)
{
  TRV_ASSERT(alphabet.size() == 36 && value >= 0, "write_model_module");
  std::string digits(5, '0');
  for (int i = 4; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = alphabet[static_cast<std::size_t>(value % 36)];
    value /= 36;
  }
  return digits;
}

}  // namespace trv::write_model_module
