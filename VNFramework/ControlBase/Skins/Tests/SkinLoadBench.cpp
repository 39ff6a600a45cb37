// Loading skins and string tables from memory, next to Expat parsing the same
// bytes with empty handlers (the parser's floor).
//   scripts/bench.sh SkinLoadBench
#include <benchmark/benchmark.h>

#include <expat.h>

#include <string>

#include "ControlBase/Skins/ControlFactory.h"

namespace {

using String = VN::StringT<WCHAR, char>;

// A skin of about 2000 elements (135 KB): 100 colorizers, 100 parts, 100
// looks with a client part each, 50 look lists with two entries, and 721
// controls in one skin, 720 of them with a per-skin Skin.
std::string SkinOf2000Elements() {
  // The count of start tags written so far; the last loop stops at 2000 elements.
  std::string xml = "<Root><Application Name=\"Bench\"><Colorizers>";
  // Counts Root, Application and Colorizers opened here, plus Parts and Looks opened below.
  // LookLists, Skins, Skin and the main SubControl are counted where they are written.
  int elements = 5;  // Root, Application, Colorizers, Parts, Looks ...
  for (int i = 0; i < 100; ++i, ++elements)
    xml += "<Colorizer Name=\"c" + std::to_string(i) + "\" ColorType=\"SolidFill\" Color=\"FF336699\"/>";
  xml += "</Colorizers><Parts>";
  for (int i = 0; i < 100; ++i, ++elements)
    xml += "<Part Name=\"p" + std::to_string(i) + "\" Width=\"16\" Height=\"16\" ResizeType=\"Tile\" ColorizerName=\"c" +
           std::to_string(i) + "\"/>";
  xml += "</Parts><Looks>";
  for (int i = 0; i < 100; ++i, elements += 2)
    xml += "<Look Name=\"l" + std::to_string(i) + "\"><ClientPart Name=\"p" + std::to_string(i) +
           "\" OffsetLeft=\"1\" OffsetTop=\"1\" OffsetRight=\"1\" OffsetBottom=\"1\"/></Look>";
  xml += "</Looks><LookLists>";
  elements += 1;
  // Each list fills slots 0 and 1 with l(i) and l(i+50), so every one of the 100 looks is used. A
  // list and its two entries count as three elements.
  for (int i = 0; i < 50; ++i, elements += 3)
    xml += "<LookList Name=\"ll" + std::to_string(i) + "\" NumLooks=\"4\"><Look Name=\"l" + std::to_string(i) +
           "\" Index=\"0\"/><Look Name=\"l" + std::to_string(i + 50) + "\" Index=\"1\"/></LookList>";
  xml += "</LookLists><Skins><Skin Name=\"S\" FontName=\"Body Sans\" FontSize=\"9\">";
  elements += 2;
  xml += "<SubControl Class=\"Framework.Panel\" Name=\"mainControl\" XSizeAbs=\"640\" YSizeAbs=\"480\">";
  elements += 1;
  // Before this loop, 5 + 100 + 100 + 200 + 1 + 150 + 2 + 1 = 559 elements. Each pass adds a
  // SubControl and its Skin while elements stays at most 1998, so i runs from 0 to 719 and the
  // count ends at 1999. LayoutOrder falls from 1000 to 281, the reverse of document order.
  for (int i = 0; elements + 2 <= 2000; ++i, elements += 2)
    xml += "<SubControl Class=\"Framework.Button\" Name=\"b" + std::to_string(i) + "\" LayoutOrder=\"" +
           std::to_string(1000 - i) + "\" XPositionRel=\"0.5\" XSizeAbs=\"20\"><Skin Name=\"S\" LookList=\"ll" +
           std::to_string(i % 50) + "\"/></SubControl>";
  xml += "</SubControl></Skin></Skins></Application></Root>";
  return xml;
}

// 1000 texts, each with an English and a German locale (123 KB).
std::string StringTableOf1000Texts() {
  std::string xml = "<Root><Application Name=\"Bench\"><StringTable ID=\"|Bench\">";
  for (int i = 0; i < 1000; ++i)
    xml += "<String ID=\"TEXT_" + std::to_string(i) + "\"><Locale LCID=\"0x0009\">Text number " + std::to_string(i) +
           "</Locale><Locale LCID=\"0x0007\">Text Nummer " + std::to_string(i) + "</Locale></String>";
  xml += "</StringTable></Application></Root>";
  return xml;
}

// The same loop with no framework work. Each iteration gets a fresh parser, as each framework run
// gets a fresh factory, and the handlers do nothing.
void ExpatFloor(benchmark::State &state, const std::string &xml) {
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(
        parser, [](void *, const XML_Char *, const XML_Char **) {}, [](void *, const XML_Char *) {});
    XML_SetCharacterDataHandler(parser, [](void *, const XML_Char *, int) {});
    // The whole document is passed in one final call. DoNotOptimize keeps the result alive.
    benchmark::DoNotOptimize(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE));
    XML_ParserFree(parser);
  }
  // Reported as throughput over the document size, so the load and floor runs compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}

void SkinLoad(benchmark::State &state) {
  const std::string xml = SkinOf2000Elements();
  for (auto _ : state) {
    // A new factory for each iteration, so every parse starts empty. Its creation is timed along
    // with the parse.
    VN::RCPtr<VN::LControlFactory> factory = VN::LControlFactory::Create(String(u"Bench"));
    // A failed parse would time a run that stopped early, so the run is marked as an error.
    if (factory->Parse(xml.data(), xml.size()) != S_OK) state.SkipWithError("the skin did not load");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}
BENCHMARK(SkinLoad)->Unit(benchmark::kMicrosecond);

void SkinExpatFloor(benchmark::State &state) { ExpatFloor(state, SkinOf2000Elements()); }
BENCHMARK(SkinExpatFloor)->Unit(benchmark::kMicrosecond);

void StringTableLoad(benchmark::State &state) {
  const std::string xml = StringTableOf1000Texts();
  for (auto _ : state) {
    VN::RCPtr<VN::LControlFactory> factory = VN::LControlFactory::Create(String(u"Bench"));
    // Read at locale 9. The run fails unless the match count equals the 1000 texts in the table.
    if (factory->ParseStringTables(xml.data(), xml.size(), 9) != S_OK || factory->GetMatchCount() != 1000)
      state.SkipWithError("the texts did not load");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}
BENCHMARK(StringTableLoad)->Unit(benchmark::kMicrosecond);

void StringTableExpatFloor(benchmark::State &state) { ExpatFloor(state, StringTableOf1000Texts()); }
BENCHMARK(StringTableExpatFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
