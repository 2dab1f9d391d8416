// Creation and release of the top-level records through the C interface:
// owners, live lists, sequence-database windows, the density reference of
// energy data, and the refusal before start-up.
#include "objects/dynmem_common.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_density.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_profile.hpp"
#include "objects/memory_saxsdata.hpp"
#include "objects/memory_sequence_db.hpp"
#include "objects/model_records_fixture.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/cstring_routines.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/objects.h>

#include <gtest/gtest.h>

namespace trv {
namespace {

using ObjectHandles = test::StartedLibrary;

// Two records of a type with an owner: each keeps its owner, the newest is
// the head of the live list, and freeing both empties it.
template <class R>
void check_owned_type(void* (*make)(void*), void (*release)(void*), R*& head)
{
  int first_owner = 0, second_owner = 0;
  void* first = make(&first_owner);
  void* second = make(&second_owner);
  // Every record of the type is reached through a pointer to R, and `next` links it to the record
  // created just before it.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<R*>(first)->owner, &first_owner);
  EXPECT_EQ(static_cast<R*>(second)->owner, &second_owner);
  // New records go in at the front of the live list, so the newer record is the head and the older
  // one follows it.
  EXPECT_EQ(head, second);
  EXPECT_EQ(head->next, first);
  // Releasing the head unlinks it, and the older record becomes the head again.
  release(second);
  EXPECT_EQ(head, first);
  release(first);
  EXPECT_EQ(head, nullptr);
}

// The same check for types whose constructor takes no owner. Here the older record is released
// first, so the unlink happens behind the head.
template <class R>
void check_plain_type(void* (*make)(), void (*release)(void*), R*& head)
{
  void* first = make();
  void* second = make();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(head, second);
  EXPECT_EQ(head->next, first);
  // Unlinking a record that is not the head must leave the head pointer unchanged.
  release(first);
  EXPECT_EQ(head, second);
  release(second);
  EXPECT_EQ(head, nullptr);
}

TEST_F(ObjectHandles, EveryTypeIsLinkedAtTheHeadAndKeepsItsOwner)
{
  using namespace dynmem_common;
  // Each list head is a global in dynmem_common. It is passed by reference so the helper sees
  // every change the constructors and release calls make to it.
  check_owned_type(trv_alignment_new, trv_alignment_free, first_alignment);
  check_owned_type(trv_density_new, trv_density_free, first_density);
  check_owned_type(trv_group_restraints_new, trv_group_restraints_free, first_group_restraints);
  check_owned_type(trv_libraries_new, trv_libraries_free, first_libraries);
  check_owned_type(trv_model_new, trv_model_free, first_model);
  check_owned_type(trv_profile_new, trv_profile_free, first_profile);
  check_owned_type(trv_pssmdbobj_new, trv_pssmdbobj_free, first_pssmdbobj);
  check_owned_type(trv_sequence_db_new, trv_sequence_db_free, first_sequence_db);
  check_plain_type(trv_energy_data_new, trv_energy_data_free, first_energy_data);
  check_plain_type(trv_io_data_new, trv_io_data_free, first_io_data);
  check_plain_type(trv_saxsdata_new, trv_saxsdata_free, first_saxsdata);
}

TEST_F(ObjectHandles, WindowOfADatabaseWithoutItsOwnIsNewAndFreed)
{
  // A database made here has no window of its own, so each window request builds and links a new
  // window record.
  void* db = trv_sequence_db_new(nullptr);
  void* window = trv_sequence_db_window_new(db);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(dynmem_common::first_sequence_db_window, window);
  // The second window becomes the list head. Its handle is not kept, so it is reached through the
  // head on the next line.
  EXPECT_NE(trv_sequence_db_window_new(db), window);  // a second, separate window
  // Frees the unnamed second window through the list head. That leaves the first window as the
  // head.
  trv_sequence_db_window_free(dynmem_common::first_sequence_db_window, db);
  trv_sequence_db_window_free(window, db);
  // With both windows freed, the window list is empty.
  EXPECT_EQ(dynmem_common::first_sequence_db_window, nullptr);
  trv_sequence_db_free(db);
}

TEST_F(ObjectHandles, DatabaseOwnWindowIsHandedOutAndKept)
{
  auto* db = static_cast<sequence_db*>(trv_sequence_db_new(nullptr));
  // Gives the database a window of its own through the internal constructor. That window is also
  // linked into the window list, as the assertion below shows.
  memory_sequence_db_window::int_new_sequence_db_window(db->window);
  // The chain count serves as a marker. Seeing it unchanged later shows the same window record
  // survived.
  db->window->nchains = 3;
  // While the database has its own window, every request hands back that window instead of
  // creating a new one.
  EXPECT_EQ(trv_sequence_db_window_new(db), db->window);
  EXPECT_EQ(trv_sequence_db_window_new(db), db->window);
  // Freeing the database's own window through the interface leaves it allocated and still linked.
  trv_sequence_db_window_free(db->window, db);
  ASSERT_EQ(dynmem_common::first_sequence_db_window, db->window);
  EXPECT_EQ(db->window->nchains, 3);
  trv_sequence_db_free(db);  // frees its own window
  EXPECT_EQ(dynmem_common::first_sequence_db_window, nullptr);
}

TEST_F(ObjectHandles, EnergyDataRefersToADensityWithoutOwningIt)
{
  void* ed = trv_energy_data_new();
  void* map = trv_density_new(nullptr);
  // Setting the density stores the pointer only.
  trv_energy_data_density_set(ed, map);
  EXPECT_EQ(static_cast<energy_data*>(ed)->density, map);
  trv_energy_data_density_unset(ed);
  EXPECT_EQ(static_cast<energy_data*>(ed)->density, nullptr);
  // The reference is set again, so the energy data is freed while it still points at the density.
  trv_energy_data_density_set(ed, map);
  trv_energy_data_free(ed);
  // The density is still the head of its live list, so freeing the energy data did not release it.
  EXPECT_EQ(dynmem_common::first_density, map);  // still alive
  trv_density_free(map);
}

// What every wrapper does with a null string argument and an array result
// without elements.
TEST(CallFrame, NullStringsReadBackEmptyAndEmptyArraysAreNull)
{
  const char* absent = nullptr;
  FixedText<25> field("previous");
  // A null C string is turned into an empty view, which must clear the field's earlier contents.
  field = absent ? std::string_view(absent) : std::string_view();  // length 0
  EXPECT_TRUE(field.blank());
  // An all-blank field reads back as an empty, non-null C string. It is allocated with glib and
  // released with g_free.
  char* text = cstring_from_fixed_(field.padded());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  g_free(text);
  const int values[1] = {7};
  // A count of zero gives a null result, whether the source pointer is valid or null.
  EXPECT_EQ(cintarrdup_(values, 0), nullptr);
  EXPECT_EQ(crealarrdup_(nullptr, 0), nullptr);
}

TEST(ObjectHandlesBeforeStartUp, CreationEndsTheProcessWithStatusOne)
{
  // There is no started-library fixture here, so creation is refused. The check runs in a child
  // process and logs to stderr, where the exit message is matched.
  EXPECT_EXIT(
      {
        test::log_to_stderr();
        trv_libraries_new(nullptr);
      },
      testing::ExitedWithCode(1), "^ FATAL ERROR: Tarvesse not initialized\n$");
  // The unanchored pattern also accepts the message for a constructor that takes no owner.
  EXPECT_EXIT(
      {
        test::log_to_stderr();
        trv_energy_data_new();
      },
      testing::ExitedWithCode(1), "FATAL ERROR: Tarvesse not initialized");
}

}  // namespace
}  // namespace trv
