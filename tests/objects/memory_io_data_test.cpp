// Input switches: the defaults of a new record, release of the directory
// list and the bytes the memory report counts.
#include "objects/memory_io_data.hpp"

#include "model_records_fixture.hpp"
#include "objects/dynmem_common.hpp"

#include <glib.h>
#include <gtest/gtest.h>

using namespace trv;

namespace {

class IoData : public test::StartedLibrary {};

TEST_F(IoData, NewRecordTakesProteinAtomsOnly)
{
  io_data* io = nullptr;
  memory_io_data::new_io_data(io);
  EXPECT_EQ(dynmem_common::first_io_data, io);
  const logical switches[] = {io->read_hetatm, io->read_hydrogen, io->read_water,
                              io->convert_mse, io->hybrid36,      io->two_char_chain};
  const bool expected[] = {false, false, false, true, true, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<bool>(switches[i]), expected[i]) << i;
  // True is stored with every bit set.
  EXPECT_EQ(io->convert_mse.bits, -1);
  EXPECT_EQ(io->atom_dirs, nullptr);
  EXPECT_EQ(memory_io_data::mem1io_data(io, "", 0), 32);
  memory_io_data::free_io_data(io);
  EXPECT_EQ(dynmem_common::first_io_data, nullptr);
}

TEST_F(IoData, ReleaseFreesTheDirectoryListOnce)
{
  io_data* io = nullptr;
  io_data* other = nullptr;
  memory_io_data::new_io_data(io);
  memory_io_data::new_io_data(other);
  EXPECT_EQ(memory_io_data::mem1io_data(other, "", 0), 64);
  const char* dirs[] = {"/a", "./b", nullptr};
  io->atom_dirs = g_strdupv(const_cast<char**>(dirs));
  memory_io_data::dealloc_io_data(*io);
  EXPECT_EQ(io->atom_dirs, nullptr);
  memory_io_data::dealloc_io_data(*io);  // nothing left to free
  memory_io_data::free_io_data(io);
  memory_io_data::free_io_data(other);
}

}  // namespace
