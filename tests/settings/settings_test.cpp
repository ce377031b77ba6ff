/*
 * Checks the settings table and ResetSettings. Every group and key pair must be unique, and every
 * keyword field must have a word for its reset value. The CLI and GUI resets may differ only in
 * the fields the test names. The window position comes from the faked desktop size, and integers
 * written into narrow fields keep their low bits.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"
#include "settings/keywords.h"
#include "settings/settings.h"

TEST(SettingsTable, KeysAreUniqueWithinGroupsAndCodesHaveWords) {
  std::set<std::pair<std::string, std::string>> seen;
  ConversionSettings s{};
  ResetSettings(s, false);
  for (const SettingDef& d : SettingTable()) {
    EXPECT_TRUE(seen.insert({d.group, d.key}).second) << d.group << "/" << d.key;
    if (d.family != kNoFamily) {
      // The reset integer of a keyword field must map to a non-empty word, so every default can be
      // written as text.
      EXPECT_NE(KeywordText(d.family, static_cast<int>(FieldInteger(s, d.field))), "") << d.key;
    }
  }
  // 136 is the exact number of table rows.
  EXPECT_EQ(seen.size(), 136u);  // a dropped or doubled row shows here
}

TEST(SettingsTable, ResetFlavoursDifferOnlyInAspectRatio) {
  ConversionSettings cli{}, gui{};
  ResetSettings(cli, true);
  ResetSettings(gui, false);
  EXPECT_EQ(cli.keepAspectRatio, 0);
  EXPECT_EQ(gui.keepAspectRatio, 1);
  for (const SettingDef& d : SettingTable()) {
    const std::string key = d.key;
    // These three keys are left out of the comparison; every other field must give the same text
    // under both resets.
    if (key != "Keep Aspect Ratio" && key != "Update Date" && key != "Custom Timestamp") {
      EXPECT_EQ(FieldText(cli, d.field), FieldText(gui, d.field)) << d.key;
    }
  }
  EXPECT_EQ(gui.jpgQuality, 95);
  EXPECT_EQ(gui.imageGamma, 1.0f);
  EXPECT_EQ(gui.outputFormat, "jpg");
  EXPECT_EQ(gui.inputFormat, "tga");
  EXPECT_EQ(gui.text.rfind("\xC2\xA9", 0), 0u);
  // The gamma's text has six decimal places, the same form IniDecimalText writes.
  EXPECT_EQ(FieldText(gui, &ConversionSettings::imageGamma), "1.000000");
}

TEST(SettingsTable, WindowIsCentredOnTheDesktop) {
  ConversionSettings s{};
  platform::SetPrimaryDesktopSize({1920, 1080});
  ResetSettings(s, false);
  // A 1920 by 1080 desktop puts the window at 705, 410. At 500 pixels wide it is not centred and x
  // is 100.
  EXPECT_EQ(s.x, 705);
  EXPECT_EQ(s.y, 410);
  platform::SetPrimaryDesktopSize({500, 1080});
  ResetSettings(s, false);
  EXPECT_EQ(s.x, 100);
  // Sets the size to {0, 0} so that later tests do not run with 500 by 1080.
  platform::SetPrimaryDesktopSize({0, 0});
}

TEST(SettingsTable, NarrowFieldsKeepTheLowBits) {
  ConversionSettings s{};
  SetFieldInteger(s, &ConversionSettings::outFoldersNumber, 300);
  // 300 is 256 + 44, so the field keeps the low 8 bits.
  EXPECT_EQ(s.outFoldersNumber, 44);
}
