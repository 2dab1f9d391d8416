// A test installation of the library in a temporary directory:
// <dir>/trvlib/libs.lib naming the project's message library, an empty
// coefficient table, an empty MDT list and the project's atom-equivalence
// and feature libraries. ROZOVEDAVO10v6 points at <dir>; LIBS_LIB10v6 is
// unset. Keys can be left out or given other values.
#pragma once

#include "support/trv_test.hpp"

#include <glib.h>

#include <filesystem>
#include <map>
#include <string>

namespace trv::test {

// Library-path keys and their values.
using Keys = std::map<std::string, std::string>;

class Installation {
public:
  // `changes` replaces the value of a key; an empty value leaves the key out.
  explicit Installation(const Keys& changes = {})
  {
    const std::filesystem::path lib = dir_.path() / "trvlib";
    std::filesystem::create_directories(lib);
    dir_.write("trvlib/trvprm.lib", "# no coefficient rows\n");
    dir_.write("trvlib/mdt.lib", "");
    Keys keys = {
        {"LIB_TARVESSE", lib.string()},
        {"BIN_TARVESSE", (dir_.path() / "bin").string()},
        {"DYNLIB", (dir_.path() / "dynlib").string()},
        {"MESSAGES_LIB", (trvlib_dir() / "messages.lib").string()},
        {"TRVPRM_LIB", "${LIB}/trvprm.lib"},
        {"MDT_LIB", (lib / "mdt.lib").string()},
        {"ATMEQV_LIB", (trvlib_dir() / "atmeqv.lib").string()},
        {"FEATS_LIB", (trvlib_dir() / "features.lib").string()},
        {"SURF_LIB", "${LIB}/surf.lib"},
        {"PAIR_LIB", "${LIB}/pair.lib"},
    };
    for (const auto& [key, value] : changes) keys[key] = value;
    std::string text = "# test installation\n";
    for (const auto& [key, value] : keys)
      if (!value.empty()) text += key + " " + value + "\n";
    dir_.write("trvlib/libs.lib", text);
    g_unsetenv("LIBS_LIB10v6");
    g_setenv("ROZOVEDAVO10v6", dir_.path().c_str(), TRUE);
  }

  const std::filesystem::path& path() const { return dir_.path(); }
  std::string lib() const { return (dir_.path() / "trvlib").string(); }
  std::filesystem::path write(const std::string& name, const std::string& content) const
  {
    return dir_.write(name, content);
  }

private:
  TempDir dir_;
};

}  // namespace trv::test
