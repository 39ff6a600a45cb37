#include "ControlBase/Skins/StringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlBase/Skins/ControlFactory.h"
#include "Utilities/Storage/Array.h"
#include "NarrowText.h"

namespace {

using VN::LControlFactory;
using VN::LStringTable;
using VN::RCPtr;
using String = VN::StringT<WCHAR, char>;

using VN::Testing::Narrow;

std::string Text(const RCPtr<LStringTable> &table, const char16_t *id) {
  String text(u"(none)");
  if (!table) return "(no table)";
  table->Lookup(id, text);
  return Narrow(text);
}

TEST(StringTable, LookupSetAndPrefixQueries) {
  RCPtr<LStringTable> table = LStringTable::Create();
  EXPECT_EQ(table->SetString(String(), String(u"x")), E_INVALIDARG);
  EXPECT_EQ(table->SetString(String(u"ITEM.2"), String(u"two")), S_OK);
  EXPECT_EQ(table->SetString(String(u"ITEMX"), String(u"other")), S_OK);
  EXPECT_EQ(table->SetString(String(u"ITEM.10"), String(u"ten")), S_OK);
  EXPECT_EQ(table->SetString(String(u"ITEM.2"), String(u"zwei")), S_FALSE);
  EXPECT_EQ(table->GetEntries().size(), 3u);

  String text(u"kept");
  EXPECT_FALSE(table->Lookup(u"item.2", text));  // ids are case-sensitive
  EXPECT_EQ(Narrow(text), "kept");
  EXPECT_TRUE(table->Lookup(u"ITEM.2", text));
  EXPECT_EQ(Narrow(text), "zwei");

  VN::Array<VN::StringTableEntry> entries;
  entries.Add(VN::StringTableEntry{String(u"stale"), String()});
  EXPECT_EQ(table->GetEntriesWithPrefix(String(u"ITEM."), entries), S_OK);
  ASSERT_EQ(entries.GetCount(), 2);
  EXPECT_EQ(Narrow(entries.GetAt(0)->id), "ITEM.10");
  EXPECT_EQ(Narrow(entries.GetAt(1)->id), "ITEM.2");
  table->GetAllEntries(entries);
  EXPECT_EQ(entries.GetCount(), 3);

  // A copy made from the map is independent.
  RCPtr<LStringTable> copy = LStringTable::CreateFromMap(table->GetEntries());
  copy->SetString(String(u"ITEMX"), String(u"changed"));
  EXPECT_EQ(Text(table, u"ITEMX"), "other");
}

// Application texts tagged 0x0009, 0x0007, 0x0004 and 0x7c04 (APP_STRINGS, in
// UTF-16), the same with 0x0409 texts too (APP_STRINGS_EXACT, UTF-8), and
// framework texts tagged 0x0009.
TEST(StringTable, TheLocalePassesKeepTheTextsOfOneLocale) {
  const struct {
    const char16_t *application;
    LONG locale;
    const char *title;
  } cases[] = {
      {u"::APP_STRINGS", 0x0409, "Mixer & Monitor"},      // second pass, primary language 0x09
      {u"::APP_STRINGS", 0x0407, "Mischer & Monitor"},    // second pass, 0x07
      {u"::APP_STRINGS", 0x0C04, "混音器（繁）"},         // second pass, 0x7C04 (written 0x7c04)
      {u"::APP_STRINGS", 0x0804, "混音器"},               // second pass, 0x04
      {u"::APP_STRINGS", 0x0419, "Mixer & Monitor"},      // third pass, English
      {u"::APP_STRINGS_EXACT", 0x0409, "Mixer (US)"},     // first pass, exact
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Unnamed"));
    ASSERT_EQ(factory->LoadStringTables(String(c.application), String(u"::FRAMEWORK_STRINGS"), c.locale), S_OK);
    EXPECT_EQ(Narrow(factory->GetApplicationName()), "Demo");
    EXPECT_EQ(Text(factory->GetApplicationStringTable(), u"TITLE"), c.title);
    // The framework file has English texts only: read at the application's
    // locale, then at 9, where the locale ends.
    EXPECT_EQ(Text(factory->GetFrameworkStringTable(), u"EDIT_COPY"), "Copy");
    EXPECT_EQ(factory->GetLcid(), 9);
  }
}

TEST(StringTable, TextsJoinAndTablesAreFoundByTheirIds) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Unnamed"));
  ASSERT_EQ(factory->LoadStringTables(String(u"::APP_STRINGS"), String(u"::FRAMEWORK_STRINGS"), 0x0409), S_OK);
  const RCPtr<LStringTable> application = factory->GetApplicationStringTable();
  EXPECT_EQ(Text(application, u"JOINED"), "first+second");  // a String without ID joins the one before
  VN::Array<VN::StringTableEntry> items;
  application->GetEntriesWithPrefix(String(u"ITEM."), items);
  ASSERT_EQ(items.GetCount(), 2);
  EXPECT_EQ(Narrow(items.GetAt(0)->text), "ten");

  // Table ids: parent class + "|" + name, or application name + "|" + name.
  RCPtr<VN::LControlDescriptor> panel =
      VN::LControlDescriptor::Create(String(u"Framework.Panel"), String(u"panel"), nullptr);
  EXPECT_EQ(Text(factory->GetStringTable(panel.Get(), String(u"okButton")), u"LABEL"), "OK");
  EXPECT_EQ(Text(factory->GetStringTable(nullptr, String(u"mainControl")), u"TOOLTIP"), "Main");
  EXPECT_FALSE(factory->GetStringTable(nullptr, String(u"okButton")));

  // A handed-out table is a copy.
  application->SetString(String(u"TITLE"), String(u"changed"));
  EXPECT_EQ(Text(factory->GetApplicationStringTable(), u"TITLE"), "Mixer & Monitor");
}

TEST(StringTable, AMissingResourceLoadsNothingAndSucceeds) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Demo"));
  EXPECT_EQ(factory->LoadStringTables(String(u"::NO_SUCH_STRINGS"), String(u"::FRAMEWORK_STRINGS"), 0x0409), S_OK);
  EXPECT_FALSE(factory->GetApplicationStringTable());
  EXPECT_EQ(Text(factory->GetFrameworkStringTable(), u"EDIT_COPY"), "Copy");
}

}  // namespace
