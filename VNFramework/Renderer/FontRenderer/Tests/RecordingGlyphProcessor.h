// A glyph processor for font-renderer tests: records each run's flags and
// records, and, when caching, answers characters it has seen from its own
// cache as an atlas would. Its bounds are whatever the test scripts.
#pragma once

#include <map>
#include <vector>

#include "Renderer/FontRenderer/GlyphProcessor.h"

namespace fonttest {

class RecordingGlyphProcessor : public VN::LGlyphProcessor {
 public:
  bool caching = false;
  float bounds[4] = {};
  std::vector<DWORD> runs;  // the flags of each BeginFont
  std::vector<VN::SGlyphRecord> added;
  int ended = 0;

  void BeginFont(const VN::ConstRCPtr<VN::LFont> &, DWORD flags) override { runs.push_back(flags); }
  void EndFont() override { ++ended; }
  WORD QueryGlyph(VN::SGlyphRecord &record) override {
    const auto found = m_cache.find(record.character);
    if (!caching || found == m_cache.end()) return kNeedAll;
    record.glyphIndex = found->second.glyphIndex;
    std::copy(std::begin(found->second.box), std::end(found->second.box), record.box);
    std::copy(std::begin(found->second.advance), std::end(found->second.advance), record.advance);
    return 0;
  }
  void AddGlyph(const VN::SGlyphRecord &record) override {
    added.push_back(record);
    m_cache.emplace(record.character, record);
  }
  void GetBounds(float &left, float &top, float &right, float &bottom) override {
    left = bounds[0];
    top = bounds[1];
    right = bounds[2];
    bottom = bounds[3];
  }

 private:
  std::map<int32_t, VN::SGlyphRecord> m_cache;
};

}  // namespace fonttest
