// The exported SAXS family (<tarvesse/saxs.h>): set-up of a SAXS data set
// and the SAXS list of an energy_data.
#include <tarvesse/saxs.h>

#include "interface/c_arguments.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_saxsdata.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "saxs/ini_saxs_module.hpp"
#include "saxs/saxs_intens_module.hpp"
#include "saxs/saxs_pr_module.hpp"
#include "saxs/saxs_read_module.hpp"

#include <string_view>

namespace trv {
namespace {

void trv_saxs_ini_f(saxsdata& sx, model& mdl, const int* isel, const int& nsel,
                    const ini_saxs_module::saxs_settings& settings, int& ierr)
{
  // Clears ierr before the call, so the status the caller sees is only what ini_saxs leaves in it.
  ierr = 0;
  ini_saxs_module::ini_saxs(sx, mdl, isel, nsel, settings, ierr);
}

// Links sx into ed.saxs_list after the n-th node, counting from 1. The node holds only the
// pointer; the saxsdata is not copied. If n <= 0 or the list is empty, the node becomes the new
// head.
void trv_saxsdata_pt_new_f(energy_data& ed, const int& n, saxsdata* sx)
{
  auto* node = new saxsdata_pt{sx, nullptr};
  if (n <= 0 || ed.saxs_list == nullptr) {
    node->next = ed.saxs_list;
    ed.saxs_list = node;
    return;
  }
  // The walk stops at the last node, so an n past the end appends. With list A,B,C and n=2, before
  // moves from A to B, giving A,B,new,C. With n=10, the walk stops at C and the node goes after
  // it.
  saxsdata_pt* before = ed.saxs_list;
  for (int k = 1; k < n && before->next != nullptr; ++k) before = before->next;
  node->next = before->next;
  before->next = node;
}

// Unlinks and frees the list node at 0-based position n. n=0 or a negative n removes the head, and
// n=1 removes the second node. An empty list is left as it is.
void trv_saxsdata_pt_del_f(energy_data& ed, const int& n)
{
  if (ed.saxs_list == nullptr) return;
  saxsdata_pt** link = &ed.saxs_list;
  // The walk holds the address of the link to rewrite, so removing the head needs no special case.
  // It stops on the last node, so an n past the end removes the tail. With A,B,C and n=5, link
  // reaches C's link and C is removed.
  for (int k = 0; k < n && (*link)->next != nullptr; ++k) link = &(*link)->next;
  saxsdata_pt* const gone = *link;
  *link = gone->next;
  delete gone;
}

// Opens the file, runs the reader and closes the file, keeping the
// reader's failure; a failed close also gives 1.
template <class Reader>
void saxs_read_file(saxsdata& sx, std::string_view file, int& ierr, Reader reader)
{
  ierr = 0;
  trv_file* fh = nullptr;
  try {
    // If the open throws, there is no handle to close, so the function returns before closef_.
    fh = openf_(file, "r");
  } catch (const Failure&) {
    ierr = 1;
    return;
  }
  try {
    // A throw from the reader is caught here so that the file opened above is still closed.
    reader(sx, fh, ierr);
  } catch (const Failure&) {
    ierr = 1;
  }
  closef_(fh, ierr);
}

// Supplies the data reader to the shared open/read/close wrapper.
void trv_saxs_read_f(saxsdata& sx, std::string_view file, int& ierr)
{
  saxs_read_file(sx, file, ierr, saxs_read_module::saxs_read);
}

void trv_saxs_pr_read_f(saxsdata& sx, std::string_view file, int& ierr)
{
  // Supplies the P(r) reader to the same wrapper, so both reads share its error handling.
  saxs_read_file(sx, file, ierr, saxs_pr_read_module::saxs_pr_read);
}

}  // namespace
}  // namespace trv

using trv::c_boundary;

extern "C" void trv_saxs_ini(void* saxs, void* mdl, const int* isel, int nsel, double s_min, double s_max, int maxs,
                             int ns, int natomtyp, const char* represtyp, const char* formfactor_file,
                             const char* wswitch, double s_hybrid, double s_low, double s_hi, const char* spaceflag,
                             double rho_solv, int use_lookup, int nr, double dr, int nr_exp, double dr_exp,
                             int use_offset, int use_rolloff, int use_conv, int mixflag, int smooth_pr, int* ierr)
{
  // Copies the flat C arguments into one saxs_settings. A nonzero status from the set-up is passed
  // to trv::fail() inside the lambda that c_boundary runs with ierr.
  c_boundary("trv_saxs_ini", ierr, [&] {
    trv::ini_saxs_module::saxs_settings in;
    in.s_min = s_min;
    in.s_max = s_max;
    in.maxs = maxs;
    in.ns = ns;
    in.natomtyp = natomtyp;
    // The four text arguments are taken through text_of, not used as raw char pointers.
    in.represtyp = trv::c_arguments::text_of(represtyp);
    in.formfactor_file = trv::c_arguments::text_of(formfactor_file);
    in.wswitch = trv::c_arguments::text_of(wswitch);
    in.s_hybrid = s_hybrid;
    in.s_low = s_low;
    in.s_hi = s_hi;
    in.spaceflag = trv::c_arguments::text_of(spaceflag);
    in.rho_solv = rho_solv;
    // Each int flag is read from its lowest bit only: 1 and 3 give true, 2 gives false, and -1
    // gives true.
    in.use_lookup = (use_lookup & 1) != 0;
    in.nr = nr;
    in.dr = dr;
    in.nr_exp = nr_exp;
    in.dr_exp = dr_exp;
    in.use_offset = (use_offset & 1) != 0;
    in.use_rolloff = (use_rolloff & 1) != 0;
    in.use_conv = (use_conv & 1) != 0;
    in.mixflag = (mixflag & 1) != 0;
    in.smooth_pr = (smooth_pr & 1) != 0;
    int status = 0;
    trv::trv_saxs_ini_f(*static_cast<trv::saxsdata*>(saxs), *static_cast<trv::model*>(mdl), isel, nsel, in, status);
    if (status != 0) trv::fail();
  });
}

extern "C" void trv_saxsdata_pt_new(void* energy_data, int n, void* saxs)
{
  // It is given no ierr, so the caller gets no status from this insertion.
  c_boundary("trv_saxsdata_pt_new", nullptr, [&] {
    trv::trv_saxsdata_pt_new_f(*static_cast<trv::energy_data*>(energy_data), n, static_cast<trv::saxsdata*>(saxs));
  });
}

extern "C" void trv_saxsdata_pt_del(void* energy_data, int n)
{
  // It is also given no ierr, like the insertion.
  c_boundary("trv_saxsdata_pt_del", nullptr,
             [&] { trv::trv_saxsdata_pt_del_f(*static_cast<trv::energy_data*>(energy_data), n); });
}

extern "C" void trv_saxs_intens(void* mdl, void* saxs, const char* file, int fit, int* ierr)
{
  c_boundary("trv_saxs_intens", ierr, [&] {
    int status = 0;
    // The intensity routine gets fit as the low bit of the int, and the output file as text.
    trv::saxs_intens_module::saxs_intens(*static_cast<trv::model*>(mdl), *static_cast<trv::saxsdata*>(saxs),
                                         trv::c_arguments::text_of(file), (fit & 1) != 0, status);
    if (status != 0) trv::fail();
  });
}

extern "C" void trv_saxs_read(void* saxs, const char* file, int* ierr)
{
  c_boundary("trv_saxs_read", ierr, [&] {
    int status = 0;
    // The read status is turned into a failure only after the file has been closed by the wrapper.
    trv::trv_saxs_read_f(*static_cast<trv::saxsdata*>(saxs), trv::c_arguments::text_of(file), status);
    if (status != 0) trv::fail();
  });
}

extern "C" void trv_saxs_pr_read(void* saxs, const char* file, int* ierr)
{
  c_boundary("trv_saxs_pr_read", ierr, [&] {
    int status = 0;
    trv::trv_saxs_pr_read_f(*static_cast<trv::saxsdata*>(saxs), trv::c_arguments::text_of(file), status);
    if (status != 0) trv::fail();
  });
}

extern "C" void trv_saxs_chifun(void* energy_data, void* mdl, int transfer_is, int* ierr)
{
  c_boundary("trv_saxs_chifun", ierr, [&] {
    int status = 0;
    // transfer_is is reduced to its low bit, as the set-up flags are. The energy_data and the
    // model are handed over as references.
    trv::saxs_chifun_module::saxs_chifun(*static_cast<trv::energy_data*>(energy_data),
                                         *static_cast<trv::model*>(mdl), (transfer_is & 1) != 0, status);
    if (status != 0) trv::fail();
  });
}

extern "C" void trv_saxs_pr(void* mdl, void* saxs, const char* file, int* ierr)
{
  c_boundary("trv_saxs_pr", ierr, [&] {
    int status = 0;
    // The P(r) routine writes to the file named by file, taken through text_of.
    trv::saxs_pr_module::saxs_pr(*static_cast<trv::model*>(mdl), *static_cast<trv::saxsdata*>(saxs),
                                 trv::c_arguments::text_of(file), status);
    if (status != 0) trv::fail();
  });
}
