// The topology, parameter, group-restraint and atom-class families through
// their exported functions, for what C code cannot see: the atom-classes
// reader's counts and capacities, the topology entries after a clear, and
// the group restraints read from MODE sections.
#include <tarvesse/topology.h>

#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::test::take;

class TopologyInterface : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }

  // *ierr of trv_atom_classes_read of a file holding `text`.
  int read_classes(trv::group_restraints& gr, const std::string& text)
  {
    // Every call writes the same classes.txt in the fixture's directory, so a second read within
    // one test replaces the file the first one used.
    const auto path = dir.write("classes.txt", text);
    trv_file* fh = trv_file_open(path.c_str(), "r");
    EXPECT_NE(fh, nullptr);
    // ierr starts at -1, so a reader that never sets it is told apart from both success (0) and
    // failure (1).
    int ierr = -1;
    trv_atom_classes_read(&gr, fh, &ierr);
    int close_err = 0;
    // The close status is dropped; the helper reports only the reader's ierr.
    trv_file_close(fh, &close_err);
    return ierr;
  }

  trv::test::TempDir dir;
};

TEST_F(TopologyInterface, AtomClassesReaderCases)
{
  // One reader case: the input text, the expected ierr, class count (ncls), member count
  // (natmcls), error code (-1 when none is set), and a log substring (empty when the log is not
  // checked).
  struct row {
    const char* text;
    int ierr, classes, members, error_class;
    const char* log;
  };
  const std::vector<row> rows = {
      {"", 0, 0, 0, -1, ""},
      {"# only a comment\n/* and a block\n comment */\n", 0, 0, 0, -1, ""},
      {"atmgrp 'A' atom 'ALA' 'CA'", 0, 1, 1, -1, ""},
      {"ATMGRP 'C1'\nATOM ALA CA\n", 1, 1, 0, TRV_TARVESSE_ERROR, "expected string"},
      {"ATOM 'ALA' 'CA'\n", 1, 0, 0, TRV_FILE_FORMAT_ERROR, "ATOM line encountered before first ATMGRP"},
      {"ATMGRP 'C1'\nATOM 'ALA' 'CA'\nATOM 'ALA' '+N'\n", 1, 1, 1, TRV_FILE_FORMAT_ERROR,
       "Do not start atom name ('+N') with + or -"},
      {"ATMGRP 'C1'\nATOM 'ALA' '+'\nATOM '-X' 'CA'\nATMGRP \"C2\"\n", 0, 2, 2, -1, ""},
      {"ATMGRP 'C1' 12\n", 1, 1, 0, TRV_TARVESSE_ERROR, "expected keyword"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // Each row gets fresh group restraints and a fresh log capture, so counts and messages from
    // one row do not carry into the next.
    trv::test::GroupRestraints gr;
    trv::test::LogCapture log;
    EXPECT_EQ(read_classes(*gr, r.text), r.ierr);
    EXPECT_EQ(gr->classes.ncls, r.classes);
    EXPECT_EQ(gr->classes.natmcls, r.members);
    EXPECT_EQ(trv::test::current_error().code, r.error_class);
    // An empty log string skips the log check, since every log text contains it.
    if (*r.log) EXPECT_TRUE(log.contains(r.log)) << log.text();
    // Cleared here so the next row's error code reflects only its own read.
    trv_error_clear();
  }
}

TEST_F(TopologyInterface, AtomClassesStoredAndReplaced)
{
  trv::test::GroupRestraints gr;
  std::string text;
  // Ten classes of 100 members each give 1000 members, enough to make both capacities grow several
  // times.
  for (int c = 1; c <= 10; ++c) {
    text += "ATMGRP 'class" + std::to_string(c) + "'\n";
    for (int m = 1; m <= 100; ++m) text += "ATOM 'R" + std::to_string(m) + "' 'A" + std::to_string(c) + "'\n";
  }
  ASSERT_EQ(read_classes(*gr, text), 0);
  const trv::atom_classes& classes = gr->classes;
  EXPECT_EQ(classes.ncls, 10);
  EXPECT_EQ(classes.natmcls, 1000);
  EXPECT_EQ(classes.maxcls, 13);  // 1 2 3 4 6 9 13
  EXPECT_EQ(classes.maxatmcls, 1066);  // 1 2 3 4 6 9 13 19 28 42 ... 711 1066
  // Members are numbered from 1 across all classes: classes 1 and 2 hold members 1 to 200, so
  // class 3 starts at member 201.
  EXPECT_EQ(classes.iattmod(3), 201);
  EXPECT_EQ(classes.iatmgrp(201), 3);
  // The getters count from 0: class index 2 is the third class, and member index 200 is member
  // 201, the first of class 3, hence residue R1 and atom A3.
  EXPECT_EQ(take(trv_atom_classes_name_get(&gr->classes, 2)), "class3");
  EXPECT_EQ(take(trv_atom_classes_residue_get(&gr->classes, 200)), "R1");
  EXPECT_EQ(take(trv_atom_classes_atom_get(&gr->classes, 200)), "A3");
  // The first extent of iarsr2 follows the class capacity, 13, not the class count.
  EXPECT_EQ(gr->iarsr2.extent(1), 13);

  // A second file replaces the classes; the capacities stay.
  ASSERT_EQ(read_classes(*gr, "ATMGRP '" + std::string(40, 'x') + "' ATOM 'GLY' 'CA'"), 0);
  EXPECT_EQ(classes.ncls, 1);
  EXPECT_EQ(classes.natmcls, 1);
  EXPECT_EQ(classes.maxcls, 13);
  // The 40-character class name is kept only up to 30 characters.
  EXPECT_EQ(take(trv_atom_classes_name_get(&gr->classes, 0)), std::string(30, 'x'));
}

TEST_F(TopologyInterface, ClearEmptiesEveryEntry)
{
  trv::test::TopologyLibraries libs;
  ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
  trv::topology& top = libs.top();
  // A read topology reports -1 here, and a cleared one reports 0.
  ASSERT_EQ(trv_topology_in_memory(&top), -1);
  trv_topology_clear(&top, libs.get());
  EXPECT_EQ(trv_topology_in_memory(&top), 0);
  // Clearing keeps maxrestop at the library's residue-type count and keeps the count of files
  // read, but drops all patch types.
  EXPECT_EQ(top.maxrestop, libs->nrestyp);
  EXPECT_EQ(top.nfilesread, 1);
  EXPECT_EQ(top.npatchtyp, 0);
  // ASSERT stops at the first entry that is not empty, and the streamed t names that entry.
  for (int t = 1; t <= libs->maxrestyp; ++t) {
    const trv::residue_type& entry = top.restyp(t);
    ASSERT_EQ(entry.natm, 0) << t;
    ASSERT_EQ(entry.nbnd + entry.nang + entry.ndih + entry.nimp + entry.nic, 0) << t;
    ASSERT_EQ(entry.patchrt[0], "NONE") << t;
    ASSERT_EQ(entry.patchrt[1], "NONE") << t;
  }
  // The next read adds to the empty topology.
  ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
  EXPECT_EQ(trv_topology_in_memory(&top), -1);
}

TEST_F(TopologyInterface, GroupRestraintsFromModeSectionsOnly)
{
  trv::test::TopologyLibraries libs;
  // The group restraints start from the classes that mini_classes supplies.
  trv::test::GroupRestraints gr{trv::test::mini_classes()};
  const auto path = trv::test::topology_fixture("mini_mode.prm");
  trv_file* fh = trv_file_open(path.c_str(), "r");
  int ierr = -1;
  trv_group_restraints_read(gr.get(), &libs.top(), fh, &ierr);
  // The close writes into the same ierr, so the next assertion covers both the read and the close.
  trv_file_close(fh, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_GT(gr->ngrsr, 0);
  // Reading MODE sections leaves the parameter library empty.
  EXPECT_EQ(trv_parameters_in_memory(&libs->parameters), 0);

  trv_group_restraints_clear(gr.get());
  EXPECT_EQ(gr->ngrsr, 0);
  EXPECT_EQ(gr->npacsr, 0);
  // Clearing zeros every element of iarsr2, not only the counts.
  for (const int k : gr->iarsr2.elements()) ASSERT_EQ(k, 0);

  // Parameter sections are refused by the group-restraints read.
  fh = trv_file_open(trv::test::topology_fixture("mini.prm").c_str(), "r");
  trv_group_restraints_read(gr.get(), &libs.top(), fh, &ierr);
  EXPECT_EQ(ierr, 1);
  trv_error_clear();
  // This close overwrites ierr, and nothing checks it afterwards.
  trv_file_close(fh, &ierr);
  EXPECT_EQ(trv_parameters_in_memory(&libs->parameters), 0);
}

}  // namespace
