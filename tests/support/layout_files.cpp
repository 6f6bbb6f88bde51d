// Layout and font files from their formats: see layout_files.h.
#include "support/layout_files.h"

#include <algorithm>
#include <iterator>

namespace testsupport {

namespace {

// Low byte first: 0x1234 goes out as 34 12. set16 writes the same order over bytes already
// reserved.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v & 0xff));
  out.push_back(uint8_t(v >> 8));
}
void set16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v & 0xff);
  out[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Writes the id list, the two counts, the submapping table, the planes and then the key and
// diacritic blocks. A block's offset is known only when it is reached, so the table is reserved as
// zeros and patched later.
std::vector<uint8_t> LayoutBody(const LayoutDefinition& definition) {
  std::vector<uint8_t> ids;
  // Each id is a 16-bit number followed by its letters, with commas between. The German list {0,
  // "GR"}, {0, "DE"}, {129, ""} takes 4 + 1 + 4 + 1 + 2 = 12 bytes. The length is stored in one
  // byte, so the list must stay within 255.
  for (size_t i = 0; i < definition.ids.size(); i++) {
    if (i) ids.push_back(',');
    put16(ids, definition.ids[i].first);
    ids.insert(ids.end(), definition.ids[i].second.begin(), definition.ids[i].second.end());
  }
  std::vector<uint8_t> out;
  out.push_back(uint8_t(ids.size()));
  out.insert(out.end(), ids.begin(), ids.end());
  // Block offsets count from here, not from the start of the body, so the length of the id list
  // does not affect them.
  const size_t base = out.size();
  out.push_back(uint8_t(definition.submappings.size()));
  out.push_back(uint8_t(definition.planes.size()));
  out.resize(out.size() + 18);
  const size_t table = out.size();
  // Eight bytes per submapping: the code page at 0, the key block's offset at 2, the diacritics'
  // at 4, and two bytes left zero. With two submappings and one plane the first block starts at 20
  // + 16 + 8 = 44.
  out.resize(out.size() + 8 * definition.submappings.size());
  for (const LayoutPlane& p : definition.planes) {
    put16(out, p.required_flags);
    put16(out, p.forbidden_flags);
    put16(out, p.required_user);
    put16(out, p.forbidden_user);
  }
  for (size_t s = 0; s < definition.submappings.size(); s++) {
    const LayoutSubmapping& sub = definition.submappings[s];
    set16(out, table + 8 * s, sub.codepage);
    // Without keys the offset stays 0 and no block is written; the diacritics below work the same
    // way.
    if (!sub.keys.empty()) {
      set16(out, table + 8 * s + 2, uint16_t(out.size() - base));
      for (const LayoutKey& key : sub.keys) {
        const bool words = key.row_flags & 0x80;
        out.push_back(key.scan);
        // The low three bits hold the number of entries less one, so {'z', 'Z'} with flags 0x40
        // gives 0x41. A key needs 1 to 8 entries.
        out.push_back(uint8_t((key.row_flags & 0xf0) | ((key.entries.size() - 1) & 7)));
        out.push_back(key.commands);
        for (uint16_t e : key.entries) {
          if (words) put16(out, e);
          else out.push_back(uint8_t(e));
        }
      }
      // A zero where the next scan code would stand ends the block, so no key may have scan code
      // 0.
      out.push_back(0);
    }
    if (!sub.diacritics.empty()) {
      set16(out, table + 8 * s + 4, uint16_t(out.size() - base));
      for (const LayoutDiacritic& d : sub.diacritics) {
        out.push_back(d.own);
        // The count is one byte, so a diacritic can carry at most 255 pairs.
        out.push_back(uint8_t(d.pairs.size()));
        for (auto [in, result] : d.pairs) {
          out.push_back(in);
          out.push_back(result);
        }
      }
      out.push_back(0);
    }
  }
  return out;
}

std::vector<uint8_t> KlFile(const LayoutDefinition& definition) {
  std::vector<uint8_t> out = {'K', 'L', 'F', 0x01, 0x00};
  const std::vector<uint8_t> body = LayoutBody(definition);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> KcfLibrary(const std::vector<LayoutDefinition>& layouts, const std::string& text) {
  // The length of the text is one byte, so the text must not exceed 255 characters.
  std::vector<uint8_t> out = {'K', 'C', 'F', 0x01, 0x00, 0x00, uint8_t(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  for (const LayoutDefinition& definition : layouts) {
    const std::vector<uint8_t> body = LayoutBody(definition);
    // A body of 100 bytes stores 99, and 99 + 3 = 102 spans this length word and the body.
    put16(out, uint16_t(body.size() - 1));  // the next entry is length + 3 bytes on
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

LayoutDefinition GermanLayout() {
  LayoutDefinition gr;
  gr.ids = {{0, "GR"}, {0, "DE"}, {129, ""}};
  gr.planes = {{0x0800, 0, 0, 0}};  // AltGr: right Alt
  LayoutSubmapping common{0, {}, {}};
  common.keys = {
      {0x15, 0x40, 0, {'z', 'Z'}},
      {0x2c, 0x40, 0, {'y', 'Y'}},
      {0x10, 0x40, 0, {'q', 'Q', '@'}},
      {0x12, 0x40, 0, {'e', 'E'}},
      {0x1e, 0x40, 0, {'a', 'A'}},
      {0x0d, 0x00, 0x01, {200, '`'}},  // the dead acute, unshifted
      {0x29, 0x80, 0, {0x295e, 0x29f8}},  // key words: ^ and the degree sign
      {0x5a, 0x80, 0, {0x1234, 0x5678}},  // past the table: skipped whole
  };
  common.diacritics = {{0xef, {{'e', 0x82}, {'a', 0xa0}, {'E', 0x90}}}};
  LayoutSubmapping cp850{850, {}, {}};
  cp850.keys = {
      {0x27, 0x40, 0, {0x94, 0x99}},
      {0x28, 0x40, 0, {0x84, 0x8e}},
      {0x1a, 0x40, 0, {0x81, 0x9a}},
      {0x0c, 0x00, 0, {0xe1, '?', '\\'}},
  };
  // Each submapping writes its own block, so the shared pairs appear twice in the file.
  cp850.diacritics = common.diacritics;
  gr.submappings = {common, cp850};
  return gr;
}

std::vector<uint8_t> CpiFile(const std::vector<CpiPage>& pages) {
  std::vector<uint8_t> out = {0xff, 'F', 'O', 'N', 'T', ' ', ' ', ' '};
  out.resize(0x10);
  put16(out, 1);
  out.push_back(1);
  // The offset of the page count: 16 + 2 + 1 + 4 = 23 bytes come before it.
  put32(out, 0x17);
  put16(out, uint16_t(pages.size()));
  for (size_t i = 0; i < pages.size(); i++) {
    const CpiPage& page = pages[i];
    const size_t entry = out.size();
    size_t fonts_size = 0;
    for (auto const& f : page.fonts) fonts_size += 6 + f.second.size();
    // The entry header takes 28 bytes and the font data header 6. A single font of height 16 with
    // 4096 glyph bytes makes fonts_size 4102, so the next entry starts 4136 bytes after this one.
    const size_t end = entry + 28 + 6 + fonts_size;
    put16(out, 28);
    // Offsets count from the start of the file; 0 marks the last page.
    put32(out, i + 1 < pages.size() ? uint32_t(end) : 0);
    put16(out, 1);
    for (char c : std::string("EGA     ")) out.push_back(uint8_t(c));
    put16(out, page.codepage);
    out.resize(out.size() + 6);
    put32(out, uint32_t(entry + 28));
    put16(out, 1);
    put16(out, uint16_t(page.fonts.size()));
    put16(out, uint16_t(fonts_size));
    for (auto const& [height, glyphs] : page.fonts) {
      out.push_back(height);
      out.push_back(8);
      out.push_back(0);
      out.push_back(0);
      // The character count is fixed, so the caller must supply 256 glyphs of height bytes each;
      // the size is not checked here.
      put16(out, 256);
      out.insert(out.end(), glyphs.begin(), glyphs.end());
    }
  }
  return out;
}

std::vector<uint8_t> CpxStub(const std::vector<uint8_t>& code, uint8_t version) {
  std::vector<uint8_t> f(0x200, 0x90);
  std::copy(code.begin(), code.end(), f.begin());
  // Written after the code, so code longer than 24h bytes would be overwritten here.
  std::copy_n("UPX!", 4, f.begin() + 0x24);
  f[0x28] = version;
  return f;
}

std::vector<uint8_t> CpxFile(const std::vector<uint8_t>& cpi, uint8_t version) {
  std::vector<uint8_t> f = CpxStub({0xfc, 0xbe, 0x00, 0x01, 0xbf, 0x00, 0x81, 0xb9, 0x00, 0x7e, 0xf3, 0xa4, 0xb8, 0x40,
                                    0x81, 0xff, 0xe0},  // CLD, move 7E00h bytes to 8100h, JMP 8140h
                                   version);
  // The first piece of code moves the file to 8100h, so offset 3Ch ends up at 813Ch, where the
  // second piece jumps when it is done.
  f[0x3c] = 0xe9;  // JMP 0100h, which the loader makes a far return
  f[0x3d] = 0xc1;
  f[0x3e] = 0xff;
  // The first move carries 7E00h bytes, the 200h of the stub included, so at most 7C00h bytes of
  // CPI data arrive whole.
  const uint16_t size = uint16_t(cpi.size());
  const uint8_t copy[] = {0xbe, 0x00, 0x83, 0xbf, 0x00, 0x01, 0xb9, uint8_t(size & 0xff), uint8_t(size >> 8),
                          0xf3, 0xa4, 0xb8, 0x3c, 0x81, 0xff, 0xe0};  // the CPI data to 0100h, JMP 813Ch
  // Offset 40h becomes 8140h, the target of the first jump, and the data appended at 200h is found
  // at 8300h.
  std::copy(std::begin(copy), std::end(copy), f.begin() + 0x40);
  f.insert(f.end(), cpi.begin(), cpi.end());
  return f;
}

// Copies by range, so zero bytes inside the data do not end the string.
std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace testsupport
