// Per-model extra data: values stored by key, each destroyed exactly once
// when it leaves its table.
#include "objects/model_data.hpp"

#include "model_records_fixture.hpp"
#include "objects/memory_model.hpp"

#include <tarvesse.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trv;

namespace {

// This holds the names passed to record_destroy, in call order. SetUp clears it for each case.
std::vector<std::string> destroyed;
// The destroy callback receives the stored value itself, here one of the fixture's char arrays, so
// the recorded text tells which value was destroyed.
void record_destroy(void* data) { destroyed.emplace_back(static_cast<const char*>(data)); }

class ModelData : public test::StartedLibrary {
protected:
  void SetUp() override
  {
    // The base SetUp must run first, because new_model sizes each model's schedule from the
    // restraint-group count it sets.
    StartedLibrary::SetUp();
    destroyed.clear();
    memory_model::new_model(a);
    memory_model::new_model(b);
  }
  void TearDown() override
  {
    memory_model::free_model(a);
    memory_model::free_model(b);
  }
  model* a = nullptr;
  model* b = nullptr;
  char first[6] = "first";
  char second[7] = "second";
  char third[6] = "third";
  // Both keys hold 0 but are distinct objects. Lookups go by the key's address, so &other_key
  // finds nothing where &key has a value.
  static inline const int key = 0, other_key = 0;
};

// Setting an existing key destroys only the old value, once, and leaves model b and other keys
// untouched.
TEST_F(ModelData, SettingAKeyAgainDestroysTheOldValue)
{
  trv_model_set_data(a, &key, first, record_destroy);
  trv_model_set_data(a, &key, second, record_destroy);
  EXPECT_EQ(destroyed, std::vector<std::string>{"first"});
  EXPECT_EQ(trv_model_get_data(a, &key), second);
  EXPECT_EQ(trv_model_get_data(b, &key), nullptr);
  EXPECT_EQ(trv_model_get_data(a, &other_key), nullptr);
}

TEST_F(ModelData, AValueWithoutCallbackIsDroppedQuietly)
{
  trv_model_set_data(a, &key, first, nullptr);
  trv_model_release_one_data_(*a, &key);
  EXPECT_EQ(trv_model_get_data(a, &key), nullptr);
  EXPECT_TRUE(destroyed.empty());
}

// trv_model_release_data reaches both live models and destroys only values under that key. A
// second release, and a release on one model that no longer holds the key, destroy nothing.
TEST_F(ModelData, ReleasingAKeyReachesEveryLiveModel)
{
  trv_model_set_data(a, &key, first, record_destroy);
  trv_model_set_data(b, &key, second, record_destroy);
  trv_model_set_data(b, &other_key, third, record_destroy);
  trv_model_release_data(&key);
  EXPECT_EQ(destroyed.size(), 2u);
  EXPECT_EQ(trv_model_get_data(a, &key), nullptr);
  EXPECT_EQ(trv_model_get_data(b, &other_key), third);

  // A key that no model holds changes nothing.
  trv_model_release_data(&key);
  trv_model_release_one_data_(*b, &key);
  EXPECT_EQ(destroyed.size(), 2u);
  EXPECT_EQ(trv_model_get_data(b, &other_key), third);
}

}  // namespace
