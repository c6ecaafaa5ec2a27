#include "platform/short_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShortText, AppendCutsAt255AndMarksTheCut) {
  ShortText text = MakeText(std::string(250, 'a'));
  EXPECT_FALSE(text.Cut);
  Append(text, "bcdefgh");
  EXPECT_EQ(text.Length, 255);
  EXPECT_TRUE(text.Cut);
  EXPECT_EQ(View(text).substr(250), "bcdef");
  ShortText copy = text;
  Delete(copy, 1, 10);
  EXPECT_TRUE(copy.Cut) << "a cut text stays marked";
}
