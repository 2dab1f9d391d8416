#include "features/getdata_routines.hpp"

#include "runtime/cstring_routines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SequenceHasStructure, LooksForStructureInTheFirst80CharactersInAnyCase)
{
  struct Case {
    const char* prottyp;
    bool expected;
  };
  const std::string late = std::string(72, 'x') + "structure";  // starts at column 73, ends beyond 80
  const std::string in_time = std::string(71, 'x') + "structure";
  const Case cases[] = {{"structureX", true}, {"STRUCTUREN", true}, {"xray-Structure", true},
                        {"sequence", false},  {"struct", false},    {"", false},
                        {late.c_str(), false}, {in_time.c_str(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prottyp);
    trv::sequence seq;
    trv::cstring_assign_from_fixed_(seq.prottyp, c.prottyp);
    EXPECT_EQ(trv::getdata_routines::sequence_has_structure(seq), c.expected);
    trv::cstring_free_(seq.prottyp);
  }
  trv::sequence unset;
  EXPECT_FALSE(trv::getdata_routines::sequence_has_structure(unset));
}

}  // namespace
