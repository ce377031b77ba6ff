#include <gtest/gtest.h>

#include "settings/textcase.h"

// Text beyond ASCII goes through a library opened at run time; a failed load
// would quietly leave such letters as they are, so every mapping is checked on
// text that needs it.
TEST(TextCase, MapsAsciiHereAndUnicodeThroughGlib) {
  struct Case {
    std::string_view text, upper, lower, fold, title;
  } const cases[] = {
      {"pHoTo 1.Tga", "PHOTO 1.TGA", "photo 1.tga", "photo 1.tga", "Photo 1.tga"},
      {"Straße", "STRASSE", "straße", "strasse", "Straße"},
      {"élan ÉTÉ", "ÉLAN ÉTÉ", "élan été", "élan été", "Élan été"},
      {"ΣΟΦΌΣ", "ΣΟΦΌΣ", "σοφός", "σοφόσ", "Σοφός"},
      {"caf\xe9 x", "CAF\xe9 X", "caf\xe9 x", "caf\xe9 x", "Caf\xe9 x"},  // not UTF-8: ASCII letters only
      {"\xe9t\xe9", "\xe9T\xe9", "\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(LowerCase(c.text), c.lower) << c.text;
    EXPECT_EQ(FoldCase(c.text), c.fold) << c.text;
    EXPECT_EQ(TitleCase(c.text), c.title) << c.text;
  }
}
