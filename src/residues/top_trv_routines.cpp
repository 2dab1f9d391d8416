// The library-path file and the start-up libraries.
#include "residues/top_trv_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "runtime/assess_common.hpp"
#include "runtime/cmpcsr_common.hpp"
#include "runtime/dihlib_common.hpp"
#include "runtime/equiv_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/info_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/lib_common.hpp"
#include "runtime/libs_c.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/mdt_dat_common.hpp"
#include "runtime/mdt_mdt_common.hpp"
#include "runtime/radii_common.hpp"
#include "runtime/resgrp_common.hpp"
#include "runtime/sched_common.hpp"
#include "runtime/sigma_common.hpp"
#include "runtime/sstruc_common.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/system_services.hpp"
#include "runtime/top_common.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <string>
#include <vector>

namespace trv::top_trv_routines {
namespace {

// The keys of the library-path file and the variables they fill, in the
// order every line is matched against them; LIB_TARVESSE fills two.
struct path_key {
  // The key is compared exactly with the first word of a line, so case and spelling must match.
  const char* key;
  // The process-wide path that receives the second word. Every entry whose key matches is filled,
  // which is how one LIB_TARVESSE line sets two variables.
  FixedText<600>* variable;
};
// Every line is checked against all entries. A key given twice in the file keeps its last value,
// and a key absent from the file leaves its variable as it was.
const path_key path_keys[] = {
    {"MESSAGES_LIB", &top_common::msglib},      {"RESDIH_LIB", &dihlib_common::dihfnam},
    {"RESGRP_LIB", &resgrp_common::grpfil},     {"RR_MAT", &mdt_dat_common::rrfil},
    {"MNCHDEF_LIB", &mdt_mdt_common::fnvantrel}, {"FEATS_LIB", &lib_common::matfnam},
    {"RADII_LIB", &radii_common::vdwfnam},      {"MNCH_LIB", &cmpcsr_common::mnchf},
    {"MNCH1_LIB", &cmpcsr_common::mnchf1},      {"MNCH2_LIB", &cmpcsr_common::mnchf2},
    {"MNCH3_LIB", &cmpcsr_common::mnchf3},      {"MNCH4_LIB", &cmpcsr_common::mnchf4},
    {"TRVPRM_LIB", &sigma_common::modfil},      {"MODELS_LIB", &lib_common::modlib},
    {"ATMEQV_LIB", &equiv_common::eqvlib},      {"SCHED_LIB", &sched_common::schlib},
    {"SSTRUC_LIB", &sstruc_common::sslib},      {"MDT_LIB", &mdt_mdt_common::mdtlib},
    {"BIN_TARVESSE", &top_common::bindir},      {"PAIR_LIB", &assess_common::pairlib},
    {"SURF_LIB", &assess_common::surflib},      {"LIB_TARVESSE", &top_common::libdir},
    {"LIB_TARVESSE", &top_common::topdir},      {"INCLUDE", &top_common::incdir},
    {"DYNLIB", &top_common::dynlibdir},
};

// Words of the library-path file keep their first 128 characters.
constexpr std::size_t max_word = 128;
// Characters of one line that are read; the rest of a longer line is lost.
constexpr std::size_t max_line = 16384;

// The library-path file from the environment: LIBS_LIB<tag> itself, else
// <ROZOVEDAVO<tag>>/trvlib/libs.lib. Neither set: fatal text at error
// level, error record of class 0, failure.
void find_library_path_file(const std::string& tag)
{
  // The version tag is appended to both environment names. A non-blank LIBS_LIB<tag> value is
  // taken as the file path itself, unchanged.
  top_common::libslib = mygetenv_("LIBS_LIB" + tag);
  if (!top_common::libslib.blank()) return;
  // This value names a directory; the file path is built from it further down.
  top_common::libslib = mygetenv_("ROZOVEDAVO" + tag);
  if (top_common::libslib.blank()) {
    std::string text = "FATAL ERROR: ROZOVEDAVO" + tag + " environment variable not set: incomplete" +
                       " TARVESSE installation";
    // The text goes both to the log and, with class 0, to the stored error record before fail() is
    // called.
    log_routines::logerror(text);
    const int error_class = 0;  // the class of this report
    set_trv_error_(&error_class, text.c_str(), static_cast<int>(text.size()));
    fail();
  }
  // The directory is copied out first because libslib is then overwritten with the joined path. No
  // separator is checked, so "dir/" becomes "dir//trvlib/libs.lib".
  std::string path(top_common::libslib.view());
  path += "/trvlib/libs.lib";
  top_common::libslib = path;
}

// One line: the first word selects the variables, the second is the value.
void store_key(std::string_view line)
{
  // The length check below cuts each word before the key comparison, so a key longer than 128
  // characters is compared in its shortened form.
  std::vector<std::string> words = string_routines::str_sn(line, 2);
  for (std::string& word : words)
    if (word.size() > max_word) word.resize(max_word);
  // No break: each matching entry is assigned, so LIB_TARVESSE gives libdir and topdir the same
  // value.
  for (const path_key& entry : path_keys)
    if (words[0] == entry.key) *entry.variable = words[1];
}

}  // namespace

void inienv()
{
  // The dotless version text is written into the tag's eight-character buffer, and tag.str()
  // becomes the suffix of both environment names.
  FixedText<8> tag;
  info_routines::get_trv_version_nodots(std::span<char>(tag.data(), tag.length()));
  find_library_path_file(tag.str());

  OpenFile file(top_common::libslib.view(), "r");
  // One buffer of max_line blanks is reused for every line. The whole buffer, including the blanks
  // after the text, is passed to store_key.
  std::string line(max_line, ' ');
  for (;;) {
    bool end = false;
    io_routines::readdatalinef(file, std::span<char>(line), &end);
    // end is tested before store_key, so the call that reports end of file stores nothing.
    if (end) break;
    store_key(line);
  }
  file.close();
  // This runs after the whole file is read, so path expansion gets the libdir of the last
  // LIB_TARVESSE line.
  set_libdir_c_(top_common::libdir.view());
}

void topinit()
{
  // Allocation is set up before any library reader runs.
  alloc_routines::inialloc();
  // modfil is filled by inienv, so inienv must run before topinit. rdamod fills the row counts nx
  // and na, the coefficients a and the row total nmod.
  rdlib_routines::rdamod(sigma_common::modfil.view(), sigma_common::nx, sigma_common::na, sigma_common::a,
                         sigma_common::nmod);
  rdlib_routines::rdmdtfil(mdt_mdt_common::mdtlib.view(), mdt_mdt_common::mdtfiles, mdt_mdt_common::n_mdtfiles);
  rdlib_routines::rdatmeqv(equiv_common::eqvlib.view(), equiv_common::natmeqv, equiv_common::atmeqv);
  rdlib_routines::rdfeats(lib_common::matfnam.view());
  // These two values are reset on every call, whichever libraries were read.
  mdt_dat_common::sdchngh = 0;
  restr_common::maxresf = 2;
}

void getchnrng(std::string_view first, std::string_view last, model& mdl)
{
  const std::string_view ids[2] = {first, last};
  for (int k = 0; k < 2; ++k) {
    FixedText<20> residue, chain;
    // residue and chain are declared inside the loop, so nothing from the first identifier carries
    // over to the second.
    atom_residue_routines::resparse2(ids[k], residue, chain, mdl.cd, mdl.seq);
    // padded() gives the blank-padded text, and substr keeps at most 14 characters. For example, a
    // 16-character residue text loses its last two.
    mdl.seq.rng_res[k] = residue.padded().substr(0, 14);
    mdl.seq.rng_chain[k] = chain;
  }
}

void read_all_libs(libraries& libs, trv_file* restyp)
{
  constexpr std::string_view routine = "read_all_libs";
  read_restyp_lib_module::read_restyp_lib(restyp, libs);
  rdlib_routines::rdresgrp(resgrp_common::grpfil.view(), libs);
  rdlib_routines::rdsslib(sstruc_common::sslib.view(), libs);
  rdlib_routines::rdrdih(dihlib_common::dihfnam.view(), libs);
  rdlib_routines::rdvdw(radii_common::vdwfnam.view(), libs);

  // The UNDF search runs after the five readers above and looks only at the first natmtyp type
  // names.
  const auto types = libs.chmatm.elements().first(static_cast<std::size_t>(libs.natmtyp));
  // ifind2word gives a 1-based index, so a result below 1 means "UNDF" is absent.
  special_common::iatund = string_routines::ifind2word("UNDF", types);
  if (special_common::iatund < 1) io_routines::wrtmsg_fail(627, routine);
  // amaxlibraries is called only when the type count has outgrown the capacity.
  if (libs.maxatmtyp < libs.natmtyp) alloc_routines::amaxlibraries(libs);

  // Each main-chain class library must define the classes of the grids.
  const int ngrid = rdlib_routines::rdvantrel(mdt_mdt_common::fnvantrel.view(), libs);
  // The lambda captures libs by reference, so it sees nmnch as left by the reader that just ran.
  // Its message carries ngrid first, then nmnch.
  const auto check_classes = [&](int number) {
    if (libs.nmnch != ngrid) io_routines::wrtmsg_fail(number, routine, {.I = {ngrid, libs.nmnch}});
  };
  // Each reader is checked right after it runs, so the message number names the file at fault: 632
  // for MNCH_LIB, 633 for MNCH1, 634 for MNCH2, 635 for MNCH3.
  rdlib_routines::rdclass(cmpcsr_common::mnchf.view(), libs.amnch, libs.smnch, libs.rmnch, libs.nmnch, false, libs);
  check_classes(632);
  rdlib_routines::rdrwgh1(libs.wmnch, libs.nmnch, cmpcsr_common::mnchf1.view(), libs);
  check_classes(633);
  // wmnch2 and wmnch3 live in cmpcsr_common, not in libs. A call for another libraries object
  // overwrites them.
  rdlib_routines::rdrwgh2(cmpcsr_common::wmnch2, libs.nmnch, cmpcsr_common::mnchf2.view(), libs);
  check_classes(634);
  rdlib_routines::rdrwgh2(cmpcsr_common::wmnch3, libs.nmnch, cmpcsr_common::mnchf3.view(), libs);
  check_classes(635);

  // kind starts at 0 and is set by the reader. A file that leaves it anything but 1.0, as judged
  // by algebra_routines::equal, fails with that value.
  float kind = 0.0f;
  rdlib_routines::rdrrwght(mdt_dat_common::rrfil.view(), libs.rrwght, libs.maxrestyp, kind, libs);
  if (!algebra_routines::equal(kind, 1.0f)) io_routines::wrtmsg_fail(636, routine, {.R = {kind}});
}

void check_atom_types_names(std::span<const FixedText<4>> names, const libraries& libs, std::string_view file)
{
  constexpr std::string_view routine = "check_atom_types_names";
  const int n = static_cast<int>(names.size());
  if (n != libs.natmtyp) io_routines::wrtmsg_fail(628, routine, {.I = {n, libs.natmtyp}, .S = {file}});
  // i is 1-based to match chmatm(i), while names is read at i - 1. The first mismatch stops the
  // check.
  for (int i = 1; i <= n; ++i) {
    const FixedText<4>& given = names[static_cast<std::size_t>(i - 1)];
    if (!(given == libs.chmatm(i)))
      io_routines::wrtmsg_fail(630, routine, {.S = {libs.chmatm(i).view(), given.view(), file}});
  }
}

void set_rsr_range(restraints& rsr, int first, int last)
{
  // Slot 0 holds the first residue of the span and slot 1 the last, stored as given.
  rsr.span_range[0] = first;
  rsr.span_range[1] = last;
}

}  // namespace trv::top_trv_routines
