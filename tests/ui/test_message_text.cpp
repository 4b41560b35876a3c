// How ListBox1's lines are shown: long numbers at 7 significant digits.
#include "ui/message_text.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(MessageText, LongNumbersShortenedOtherTextKept) {
  const struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SNR_R:43.1917184488691 ", "SNR_R:43.19172 "},
      {"colro a:-28.0410041809082 ", "colro a:-28.041 "},  // trailing zeros go
      {"a 11.84 b 13.59", "a 11.84 b 13.59"},               // short numbers stay
      {"213.818681318681", "213.8187"},
      {"0.000123456789012", "0.0001234568"},
      {"x:  0 y:  0 w:359 h:269", "x:  0 y:  0 w:359 h:269"},  // integers stay
      {"12345678901234", "12345678901234"},                     // an integer, however long
      {"Step12.34567890123", "Step12.34567890123"},             // part of a word
      {"1.23456789012E20", "1.234568e+20"},
      {"v=9.99999999999999", "v=10"},
      {"1.5.2.8", "1.5.2.8"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shorten_numbers(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn
