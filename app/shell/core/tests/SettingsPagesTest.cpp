/*
 * Tests the settings pages' logic without a dialog. It covers the mapping of update intervals to
 * radio buttons and back, slider values to voice rate and volume, and decimal parsing. It checks
 * the speech page defaults and how ApplySettingsValues writes page values into CSettingsStore, the
 * CLanguageTable and a voice. It covers how ChooseLanguageEntry picks a list entry, and how
 * CSpeechTestState saves the voice before a test and restores it on close. It also checks which
 * interface language SerializeSettings writes.
 */
#include "shellcore/SettingsPages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "shellcore/LanguageTable.h"

namespace fs = std::filesystem;

namespace {

// Rate and volume are public fields, so a test sets the voice's starting state and reads what the
// code under test wrote. Clearing ready makes the voice report that it is not ready.
class FakeVoice : public ISettingsVoice {
 public:
  bool IsReady() const override { return ready; }
  int GetRate() const override { return rate; }
  int GetVolume() const override { return volume; }
  void SetRate(int r) override { rate = r; }
  void SetVolume(int v) override { volume = v; }
  bool ready = true;
  int rate = -3;  // a voice's rate may well be below zero
  int volume = 80;
};

}  // namespace

TEST(SettingsPages, UpdateIntervalMapsBothWays) {
  struct {
    int days;
    int radio;
  } const cases[] = {{-1, 0}, {0, 0}, {-30, 0}, {1, 1}, {7, 2}, {30, 3}, {14, -1}, {2, -1}, {365, -1}};
  for (const auto& c : cases) EXPECT_EQ(RadioIndexFromCycle(c.days), c.radio) << c.days;
  // Back: a radio gives the stored days; none checked (or unknown) is one day.
  const int back[][2] = {{0, -1}, {1, 1}, {2, 7}, {3, 30}, {-1, 1}, {4, 1}};
  for (const auto& b : back) EXPECT_EQ(CSettingsStore::CycleFromRadioIndex(b[0]), b[1]) << b[0];
  // Each supported value survives the round trip from days to radio and back.
  for (int days : {-1, 1, 7, 30}) EXPECT_EQ(CSettingsStore::CycleFromRadioIndex(RadioIndexFromCycle(days)), days);
}

TEST(SettingsPages, SlidersMapToTheVoice) {
  // A speed of 0..20 becomes a rate of −10..10 by subtracting 10, so 7 gives −3. Values outside
  // the range are clamped, so −5 gives −10 and 40 gives 10.
  const int rates[][2] = {{0, -10}, {10, 0}, {20, 10}, {7, -3}, {-5, -10}, {40, 10}};
  for (const auto& r : rates) EXPECT_EQ(VoiceRateFromSpeed(r[0]), r[1]) << r[0];
  EXPECT_EQ(ClampSlider(101, SpeechPageRange::kVolumeMin, SpeechPageRange::kVolumeMax), 100);
  EXPECT_EQ(ClampSlider(-1, SpeechPageRange::kVolumeMin, SpeechPageRange::kVolumeMax), 0);

  const std::pair<const wchar_t*, int> numbers[] = {
      {L"12", 12}, {L" 3", 3}, {L"-4x", -4}, {L"", 0}, {L"abc", 0}, {L"99999999999999", INT_MAX}, {L"-99999999999", INT_MIN}};
  for (const auto& [text, value] : numbers) EXPECT_EQ(DecimalValue(text), value) << text;
}

TEST(SettingsPages, DefaultsOfTheSpeechPage) {
  const SettingsPageValues values;
  EXPECT_EQ(values.recRetry, L"3");
  EXPECT_EQ(values.recTimeout, L"12");
  EXPECT_EQ(values.volume, 50);
  EXPECT_EQ(values.speed, 10);

  CSettingsStore store;
  CLanguageTable ui;
  FakeVoice voice;
  // The default texts "3" and "12" are stored as numbers. Speed 10 gives a voice rate of 10 − 10 =
  // 0.
  ApplySettingsValues(values, store, ui, &voice);
  EXPECT_EQ(store.m_speech.RecRetryTimes, 3);
  EXPECT_EQ(store.m_speech.RecTimeout, 12);
  EXPECT_EQ(store.m_speech.valume, 50);
  EXPECT_EQ(store.m_speech.speed, 10);
  EXPECT_EQ(store.m_nUpdateCycle, 1);  // no radio checked
  EXPECT_EQ(voice.rate, 0);
  EXPECT_EQ(voice.volume, 50);
}

TEST(SettingsPages, LanguageListPrefersTheExactName) {
  const std::vector<std::wstring> names = {L"english (old)", L"English", L"中文"};
  // An exact match, ignoring case, wins over an earlier entry that only starts with the text.
  EXPECT_EQ(ChooseLanguageEntry(names, L"english"), 1);
  EXPECT_EQ(ChooseLanguageEntry(names, L"ENGLISH"), 1);
  EXPECT_EQ(ChooseLanguageEntry(names, L"engl"), 0);  // only prefixes: the first
  EXPECT_EQ(ChooseLanguageEntry(names, L"中文"), 2);
  EXPECT_EQ(ChooseLanguageEntry(names, L"french"), -1);
  // An empty text or an empty list matches nothing.
  EXPECT_EQ(ChooseLanguageEntry(names, L""), -1);
  EXPECT_EQ(ChooseLanguageEntry({}, L"english"), -1);
}

TEST(SpeechTest, CancelRestoresTheValuesBeforeTheFirstTest) {
  FakeVoice voice;
  CSpeechTestState page(&voice);
  // The first test saves the voice's −3 and 80, then applies rate 0 − 10 = −10 and volume 30.
  page.OnTest(30, 0);
  EXPECT_EQ(voice.rate, -10);
  EXPECT_EQ(voice.volume, 30);
  page.OnTest(90, 20);  // a second test saves nothing new
  EXPECT_EQ(voice.rate, 10);
  page.OnClosed();
  // Closing without applying puts back the values saved at the first test, and the saved state is
  // cleared.
  EXPECT_EQ(voice.rate, -3);
  EXPECT_EQ(voice.volume, 80);
  EXPECT_FALSE(page.HasSaved());
}

TEST(SpeechTest, OkKeepsWhatWasAppliedAndReopeningChangesNothing) {
  FakeVoice voice;
  CSettingsStore store;
  CLanguageTable ui;
  {
    CSpeechTestState page(&voice);
    page.OnTest(30, 5);
    SettingsPageValues values;
    values.volume = 60;
    values.speed = 14;
    ApplySettingsValues(values, store, ui, &voice);
    // OnApplied makes the applied values, rate 14 − 10 = 4 and volume 60, the ones kept when the
    // page closes.
    page.OnApplied();
    page.OnClosed();
  }
  EXPECT_EQ(voice.rate, 4);
  EXPECT_EQ(voice.volume, 60);
  {
    CSpeechTestState page(&voice);  // opened again and closed without a test
    page.OnClosed();
  }
  EXPECT_EQ(voice.rate, 4);
  EXPECT_EQ(voice.volume, 60);
  {
    // Apply, test again, cancel: back to what was applied.
    CSpeechTestState page(&voice);
    page.OnTest(0, 0);
    page.OnApplied();
    page.OnTest(100, 20);
    // The values applied after the first test, volume 0 and rate −10, are what closing restores,
    // not the values from before that test.
    page.OnClosed();
  }
  EXPECT_EQ(voice.rate, -10);
  EXPECT_EQ(voice.volume, 0);
}

TEST(SpeechTest, AVoiceThatIsNotReadyIsLeftAlone) {
  FakeVoice voice;
  voice.ready = false;
  CSpeechTestState page(&voice);
  page.OnTest(10, 10);
  page.OnClosed();
  // A voice that is not ready keeps its values through a test and a close. A null voice is
  // accepted without effect.
  EXPECT_EQ(voice.rate, -3);
  EXPECT_EQ(voice.volume, 80);
  CSpeechTestState none(nullptr);
  none.OnTest(10, 10);
  none.OnClosed();
}

TEST(ApplySettings, InterfaceLanguageFollowsTheChoice) {
  CSettingsStore store;
  CLanguageTable ui;
  ui.AddLanguage(L"english", L"/nonexistent/english.lang");
  ui.AddLanguage(L"中文", L"/nonexistent/chinese.lang");
  ui.SelectLanguage(L"english");

  // The page shows the table's current language. The store's default interval maps to radio 1.
  SettingsPageValues values = PageValuesFromSettings(store, ui);
  EXPECT_EQ(values.language, L"english");
  EXPECT_EQ(values.updateCycle, 1);
  values.language = L"中文";
  values.updateCycle = 3;
  // The change of language is reported as true, and radio 3 stores an update interval of 30 days.
  EXPECT_TRUE(ApplySettingsValues(values, store, ui, nullptr));
  EXPECT_EQ(ui.GetCurrentLanguage(), L"中文");
  EXPECT_EQ(ui.CurrentIndex(), 1);
  EXPECT_EQ(store.m_nUpdateCycle, 30);

  // Applying the same values again reports false. An unknown language reports false and keeps the
  // current one.
  EXPECT_FALSE(ApplySettingsValues(values, store, ui, nullptr));  // the same again
  values.language = L"klingon";
  EXPECT_FALSE(ApplySettingsValues(values, store, ui, nullptr));
  EXPECT_EQ(ui.GetCurrentLanguage(), L"中文");
}

TEST(ApplySettings, SavingWritesTheInterfaceLanguageShown) {
  // The file name carries the process ID, so separate test processes never share it.
  const fs::path path = fs::temp_directory_path() / ("morlune-settings-pages-" + std::to_string(::getpid()) + ".xml");
  CLanguageTable ui;
  ui.AddLanguage(L"english", L"/nonexistent/english.lang");
  ui.AddLanguage(L"中文", L"/nonexistent/chinese.lang");
  ui.SelectLanguage(L"中文");

  CSettingsStore store(path);  // loaded values: english, 0
  // SerializeSettings(1) saves and returns 1; SerializeSettings(0) loads into the store.
  ASSERT_EQ(store.SerializeSettings(1), 1);
  CSettingsStore plain(path);
  plain.SerializeSettings(0);
  EXPECT_EQ(plain.m_strLanguage, L"english");  // without a table: the loaded values

  // With a language source set, saving writes the table's current language and its index, not the
  // values loaded from the file.
  store.SetLanguageSource(&ui);
  ASSERT_EQ(store.SerializeSettings(1), 1);
  CSettingsStore reloaded(path);
  reloaded.SerializeSettings(0);
  EXPECT_EQ(reloaded.m_strLanguage, L"中文");
  EXPECT_EQ(reloaded.m_nLanguageIndex, 1);
  fs::remove(path);
}
