// Writing models: the hybrid-36 atom serial field of PDB files.
#include "modelio/write_model_module.hpp"

#include "residues/resnum_text.hpp"

namespace trv::write_model_module {

std::string hybrid36_encode(int serial)
{
  if (serial < 100000) return "*****";  // not a hybrid-36 serial; the writer uses decimal
  if (serial < 43770016) return base36_encode(serial + 16696160, base36_upper);  // + 10*36^4 - 100000
  if (serial <= 87440031) return base36_encode(serial - 26973856, base36_lower);  // - (43770016 - 10*36^4)
  return "*****";
}

std::string base36_encode(int value, std::string_view alphabet)
{
  std::string digits(5, '0');
  base36_digits(value, alphabet, digits);
  return digits;
}

}  // namespace trv::write_model_module
