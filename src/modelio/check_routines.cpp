// Guards of models, template structures and alignment entries.
#include "modelio/check_routines.hpp"

#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"

#include <string_view>

namespace trv::check_routines {

void chk_aln_model(const sequence& model_seq, const sequence& entry_seq, const libraries& libs)
{
  if (model_seq.nres != entry_seq.nres)
    io_routines::wrtmsg_fail(340, "chk_aln_model", {.I = {model_seq.nres, entry_seq.nres}});
  for (int i = 1; i <= model_seq.nres; ++i) {
    const int t1 = model_seq.irestyp(i), t2 = entry_seq.irestyp(i);
    if (t1 == t2) continue;
    const char c1 = atom_residue_routines::int2chr(t1, libs), c2 = atom_residue_routines::int2chr(t2, libs);
    io_routines::wrtmsg(339, "chk_aln_model",
                        {.I = {i, t1, t2}, .S = {std::string_view(&c1, 1), std::string_view(&c2, 1)}});
  }
}

}  // namespace trv::check_routines
