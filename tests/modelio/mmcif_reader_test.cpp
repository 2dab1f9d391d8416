// The mmCIF reader: tokens, items, loops, defaults, handler calls and its
// errors, on one small CIF file per behaviour (tests/data/cif).
#include "modelio/mmcif_reader.hpp"

#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

std::string fixture(const std::string& name) { return std::string(TRV_TEST_DATA_DIR) + "/cif/" + name; }

// A reader with an item category "_t" (six strings), a loop category
// "_row" (a required string, an integer, a float with default 2.5) and
// "_atom_site" (Cartn_x); every handler call is recorded as text.
struct Registry {
  trv::mmcif_keyword* s[6] = {};
  trv::mmcif_keyword *a = nullptr, *b = nullptr, *c = nullptr, *x = nullptr;
  std::vector<std::string> calls;

  static std::string marks(const trv::mmcif_keyword& k)
  {
    return std::string(k.dot ? "." : "") + (k.question ? "?" : "") + (has_value(k) ? "" : "-");
  }

  void add(trv::mmcif_reader& reader)
  {
    static const char* names[6] = {"s1", "s2", "s3", "s4", "s5", "s6"};
    auto& t = reader.category_new("_t", [this](trv::mmcif_reader&) {
      std::string call = "t";
      for (const auto* k : s) call += "|" + std::string(trv::string_of(*k));
      calls.push_back(call);
    });
    for (int i = 0; i < 6; ++i) s[i] = &trv::mmcif_keyword_string_new(t, names[i], false, "");
    auto& row = reader.category_new("_row", [this](trv::mmcif_reader&) {
      calls.push_back("row|" + std::string(trv::string_of(*a)) + marks(*a) + "|" + std::to_string(b->int_value) +
                      marks(*b) + "|" + std::to_string(c->float_value) + marks(*c));
    });
    a = &trv::mmcif_keyword_string_new(row, "a", true, "");
    b = &trv::mmcif_keyword_int_new(row, "b", false, 0);
    c = &trv::mmcif_keyword_float_new(row, "c", false, 2.5f);
    auto& site = reader.category_new("_atom_site", [this](trv::mmcif_reader&) {
      calls.push_back("atom_site|" + std::to_string(x->float_value));
    });
    x = &trv::mmcif_keyword_float_new(site, "Cartn_x", false, 0.0f);
  }
};

class MmcifReader : public ::testing::Test {
protected:
  void SetUp() override { trv_error_clear(); }

  // Reads a file; false when the read failed.
  bool read(const std::string& path, Registry& reg)
  {
    trv::OpenFile fh(path, "r");
    trv::mmcif_reader reader(fh);
    reg.add(reader);
    bool ok = true;
    try {
      reader.read_file();
    } catch (const trv::Failure&) {
      ok = false;
    }
    fh.close();
    return ok;
  }

  trv::test::LogCapture log;
};

TEST_F(MmcifReader, TokensOfOneBlock)
{
  Registry reg;
  ASSERT_TRUE(read(fixture("cif.good.tokens"), reg)) << log.text();
  // LOOP_ is a value of nobody; 'it''s' keeps both inner quotes; only a
  // quote before a blank closes; the text field drops what follows its
  // closing ";"; the unregistered item's text field is skipped whole.
  EXPECT_EQ(reg.calls, (std::vector<std::string>{"t|it''s|a'b c|one blank|a#b|first\nsecond|dq'x"}));
  EXPECT_EQ(log.text(), "");
}

TEST_F(MmcifReader, OnlyTheFirstDataBlock)
{
  Registry reg;
  ASSERT_TRUE(read(fixture("cif.good.second_block"), reg)) << log.text();
  EXPECT_EQ(reg.calls, (std::vector<std::string>{"t|one|||||"}));
}

TEST_F(MmcifReader, LoopRowsDefaultsAndNamesInAnyCase)
{
  Registry reg;
  ASSERT_TRUE(read(fixture("cif.good.loops"), reg)) << log.text();
  // A row split over two lines is read; "." and "?" give the defaults.
  EXPECT_EQ(reg.calls, (std::vector<std::string>{"row|x|1|1.500000", "row|y|2|-30.000000", "row|.-|0?-|2.500000.-",
                                                  "row|z|0.-|7.000000", "atom_site|1.250000"}));
}

TEST_F(MmcifReader, FloatsIgnoreACommaDecimalLocale)
{
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name)) {
      comma = true;
      break;
    }
  }
  if (!comma) GTEST_SKIP() << "no comma-decimal locale (de_DE or fr_FR, UTF-8; Debian locales) is installed";
  Registry reg;
  const bool ok = read(fixture("cif.good.loops"), reg);
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(ok) << log.text();
  ASSERT_EQ(reg.calls.size(), 5u);
  EXPECT_EQ(reg.x->float_value, 0.0f);  // back at its default after the call
  EXPECT_EQ(reg.calls[4].substr(0, 14), "atom_site|1.25");
}

TEST_F(MmcifReader, ErrorsNameTheFileAndLine)
{
  struct Case {
    const char* file;
    std::string message;  // after "<file>"
    std::size_t rows;     // handler calls before the error
  };
  const Case cases[] = {
      {"cif.bad.unclosed_quote", "Single-quoted string not terminated in @, line 2", 0},
      {"cif.bad.short_row_eof",
       "Wrong number of data values in loop (should be an exact\n              multiple of the number of keys) in @, "
       "line 7",
       1},
      {"cif.bad.short_row_before_loop",
       "Wrong number of data values in loop (should be an exact\n              multiple of the number of keys) in @, "
       "line 7",
       1},
      {"cif.bad.int_fraction", "Cannot parse '1.5' as integer in @, line 5", 0},
      {"cif.bad.float_uncertainty", "Cannot parse '1.234(5)' as float in @, line 3", 0},
      {"cif.bad.duplicated_key", "Key _row.a is duplicated in file @, line 6", 0},
      {"cif.bad.missing_required", "Required key _row.a not given in loop\n              in @, line 5",
       0},
      {"cif.bad.no_period", "No period found in mmCIF variable name (_nodot) in @, line 2", 0},
      {"cif.bad.two_categories",
       "mmCIF files cannot contain multiple categories within\n              a single loop in @, line 4", 0},
      {"cif.bad.unterminated_text_field",
       "End of file while reading multiline string from\n              @ which started on line 3", 0},
  };
  for (const Case& c : cases) {
    trv_error_clear();
    log.clear();
    Registry reg;
    const std::string path = fixture(c.file);
    EXPECT_FALSE(read(path, reg)) << c.file;
    std::string message = c.message;
    message.replace(message.find('@'), 1, path);
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, TRV_FILE_FORMAT_ERROR) << c.file;
    EXPECT_NE(err.message.find(message), std::string::npos) << c.file << "\n" << err.message;
    EXPECT_EQ(log.records().size(), 1u) << c.file << "\n" << log.text();
    EXPECT_TRUE(log.contains("mmcif_read_E> ")) << c.file;
    EXPECT_EQ(reg.calls.size(), c.rows) << c.file;
  }
}

TEST_F(MmcifReader, BadInputNeverOverruns)
{
  trv::test::TempDir dir;
  const std::string nul_line = std::string("data_x\n_t.s1 a") + '\0' + "b\n_t.s2 \xff\xfe\x80\n";
  const std::string long_line = "data_x\n_t.s1 " + std::string(1 << 20, 'v') + "\n";
  struct Case {
    std::string text;
    bool ok;
    std::string s1;
  };
  const Case cases[] = {
      {nul_line, true, "a"},  // a NUL ends the value as a C string
      {long_line, true, std::string(1 << 20, 'v')},
      {"data_x\n_t.s1 '" + std::string(100000, 'q') + "\n", false, ""},
      {"data_x\n_t.s1\n", false, ""},       // no value at the end of the file
      {"_t.s1 x\nloop_\nloop_\n", false, ""},  // a loop_ inside a loop header
      {"", true, ""},
  };
  for (const Case& c : cases) {
    Registry reg;
    EXPECT_EQ(read(dir.write("bad.cif", c.text).string(), reg), c.ok) << c.text.substr(0, 40);
    if (c.ok && !c.s1.empty()) {
      ASSERT_EQ(reg.calls.size(), 1u);
      EXPECT_EQ(reg.calls[0].substr(2, c.s1.size()), c.s1);
    }
  }
}

// The PDBx/mmCIF dictionary (Debian's libcifpp-data) is one large data
// block of save frames: nothing in it is registered here.
TEST_F(MmcifReader, DictionaryReadsWithoutRegisteredItems)
{
  const std::string dictionary = "/usr/share/libcifpp/mmcif_pdbx.dic";
  if (!g_file_test(dictionary.c_str(), G_FILE_TEST_EXISTS)) GTEST_SKIP() << "libcifpp-data is not installed";
  Registry reg;
  EXPECT_TRUE(read(dictionary, reg)) << log.text();
  EXPECT_TRUE(reg.calls.empty());
}

TEST(MmcifNames, HashIgnoresAsciiCase)
{
  // The registry finds names in any case (one lookup per name).
  trv::test::TempDir dir;
  const auto path = dir.write("case.cif", "data_x\n_T.S1 one\n_t.S2 two\n");
  trv::OpenFile fh(path.string(), "r");
  trv::mmcif_reader reader(fh);
  Registry reg;
  reg.add(reader);
  reader.read_file();
  fh.close();
  EXPECT_EQ(reg.calls, (std::vector<std::string>{"t|one|two||||"}));
}

}  // namespace
