#include "runtime/fixed_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

// Comparisons agree with comparing the texts without trailing blanks, for
// texts of blanks, letters and NULs of every length around the sizes.
TEST(FixedTextCompare, EqualityIgnoresTrailingBlanksOnly)
{
  std::mt19937 rng(31);
  const std::string_view alphabet("a \0", 3);
  const auto random_text = [&](std::size_t longest) {
    std::string s(rng() % (longest + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  const auto same = [](std::string_view x, std::string_view y) { return trv::rtrim_blanks(x) == trv::rtrim_blanks(y); };
  for (int i = 0; i < 3000; ++i) {
    const trv::FixedText<4> a(random_text(4)), c(random_text(4));
    const trv::FixedText<5> b(random_text(5));
    const std::string s = random_text(7);
    EXPECT_EQ(a == std::string_view(s), same(a.padded(), s)) << a.padded() << '|' << s;
    EXPECT_EQ(a == c, same(a.padded(), c.padded()));
    EXPECT_EQ(a == b, same(a.padded(), b.padded()));
  }
}
