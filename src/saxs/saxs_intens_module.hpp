// The SAXS profile commands: the intensity command (the model profile of
// one data set, optionally fitted to the measured one, written to a file)
// and the chi command (profiles, fit and chi of every data set on the SAXS
// list of an energy_data, one by one or as a mixture of conformations).
//
// The intensity command fits before it opens its file, so a fit that is
// refused (990) leaves no file. The chi command refuses (989) an empty
// list and a mixture whose members differ from the first in ns or maxs
// before anything changes; a failure of one profile (596, 705) or fit
// leaves ierr 1 while the others go on.
#pragma once

#include <string_view>

namespace trv {
struct energy_data;
struct model;
struct saxsdata;
}  // namespace trv

namespace trv::saxs_intens_module {

void saxs_intens(model& mdl, saxsdata& sx, std::string_view file, bool fit, int& ierr);

}  // namespace trv::saxs_intens_module

namespace trv::saxs_chifun_module {

void saxs_chifun(energy_data& ed, model& mdl, bool transfer_is, int& ierr);

}  // namespace trv::saxs_chifun_module
