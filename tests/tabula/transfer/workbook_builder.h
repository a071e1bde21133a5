/*
 * Cells are turned into finished BIFF8 records as they are added, while formats and texts are kept
 * in lists that save() writes out later. A format must be added before the cells that use it,
 * because addFormat() and addXf() return the index the next call needs. save() builds two byte
 * strings, the globals and the sheet, patches the sheet's position into the globals once their
 * length is known, and hands both to the compound file writer. It changes no member, so a builder
 * can be saved again or extended afterwards.
 */
#pragma once
// A hand-made Excel 97 workbook for the reader tests: the globals (date
// system, number formats, cell formats, one sheet, the shared texts) and a
// sheet of NUMBER, RK and LABELSST cells, wrapped in a compound document.
// Lets a test put in a file what the writer never writes (serials before
// 1900-03-01, the 1904 date system, built-in formats, RK cells).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tabula/transfer/compound_file.h"
#include "tabula/transfer/output_file.h"

namespace tabula::transfer::testing {

class WorkbookBuilder97 {
 public:
  // A cell format (XF) showing number format `format`; returns its index.
  // XFs 0-15 are made on the first call (general).
  unsigned addXf(unsigned format) {
    m_xfs.push_back(format);
    // save() puts sixteen general formats ahead of m_xfs, so the first one added here gets index
    // 16 (15 + 1).
    return 15 + static_cast<unsigned>(m_xfs.size());
  }
  // A custom number format (index 164 on).
  unsigned addFormat(const std::string& code) {
    m_formats.push_back(code);
    // Must agree with the 164 + i that save() writes: the first code gets 163 + 1 = 164.
    return 163 + static_cast<unsigned>(m_formats.size());
  }
  void use1904() { m_1904 = true; }
  void number(unsigned row, unsigned col, unsigned xf, double v) {
    std::string d = cellHead(row, col, xf);
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Shifting the bits out from the low end gives little-endian bytes whatever the byte order of
    // the host.
    for (int i = 0; i < 8; ++i) d += static_cast<char>((bits >> (8 * i)) & 0xFF);
    record(m_cells, 0x0203, d);
    grow(row, col);
  }
  // An RK cell of an integer (times 100 when `cents`).
  void rkInteger(unsigned row, unsigned col, unsigned xf, std::int32_t v, bool cents = false) {
    std::string d = cellHead(row, col, xf);
    // Bit 1 marks an integer, bit 0 tells the reader to divide by 100, and the upper 30 bits hold
    // the signed value. With `cents`, 4500025 is stored as 18000103 and reads as 45000.25.
    put32(d, (static_cast<std::uint32_t>(v) << 2) | 2u | (cents ? 1u : 0u));
    record(m_cells, 0x027E, d);
    grow(row, col);
  }
  void text(unsigned row, unsigned col, const std::string& latin1) {
    // Equal texts are not merged: each call adds an entry, and the cell refers to it by its
    // position, here the last one.
    m_sst.push_back(latin1);
    std::string d = cellHead(row, col, 15);
    put32(d, static_cast<std::uint32_t>(m_sst.size() - 1));
    record(m_cells, 0x00FD, d);
    grow(row, col);
  }

  // Writes the workbook to `path`; false on failure.
  bool save(const std::string& path) const {
    std::string g;
    record(g, 0x0809, bof(0x0005));
    std::string d;
    put16(d, 1200);
    record(g, 0x0042, d);
    d.clear();
    put16(d, m_1904 ? 1 : 0);
    record(g, 0x0022, d);
    for (int i = 0; i < 4; ++i) {
      d.clear();
      put16(d, 200);
      put16(d, 0);
      put16(d, 0x7FFF);
      put16(d, 400);
      put16(d, 0);
      d.append(4, '\0');
      d += static_cast<char>(5);
      d += '\0';
      d += "Arial";
      record(g, 0x0031, d);
    }
    for (std::size_t i = 0; i < m_formats.size(); ++i) {
      d.clear();
      put16(d, static_cast<unsigned>(164 + i));
      put16(d, static_cast<unsigned>(m_formats[i].size()));
      d += '\0';
      d += m_formats[i];
      record(g, 0x041E, d);
    }
    std::vector<unsigned> xfs(16, 0);
    xfs.insert(xfs.end(), m_xfs.begin(), m_xfs.end());
    for (std::size_t i = 0; i < xfs.size(); ++i) {
      // XFs 0-14 are style formats and 15 is the default cell format, the one text() uses. The
      // added formats follow as cell formats.
      bool style = i < 15;
      d.clear();
      put16(d, 0);
      put16(d, xfs[i]);
      put16(d, style ? 0xFFF5 : 0x0001);
      d += static_cast<char>(0x20);
      d += '\0';
      d += '\0';
      d += static_cast<char>(style ? 0 : 0x04);
      put32(d, 0);
      put32(d, 0);
      put16(d, 0x20C0);
      record(g, 0x00E0, d);
    }
    d.clear();
    put16(d, 0x8000);
    d += '\0';
    d += static_cast<char>(0xFF);
    record(g, 0x0293, d);
    // The sheet record starts with its stream position, known only when the globals are complete.
    // The 4 skips the record's type and length, so `patch` points at the zero placeholder written
    // next.
    std::size_t patch = g.size() + 4;
    d.clear();
    put32(d, 0);
    d += '\0';
    d += '\0';
    d += static_cast<char>(6);
    d += '\0';
    d += "Sheet1";
    record(g, 0x0085, d);
    if (!m_sst.empty()) {
      d.clear();
      // Total uses and distinct texts are the same number, since every text() call makes its own
      // entry.
      put32(d, static_cast<std::uint32_t>(m_sst.size()));
      put32(d, static_cast<std::uint32_t>(m_sst.size()));
      for (const auto& s : m_sst) {
        put16(d, static_cast<unsigned>(s.size()));
        d += '\0';
        d += s;
      }
      record(g, 0x00FC, d);
    }
    record(g, 0x000A, "");
    // The sheet's first record directly follows the globals, so their size is its position.
    // Nothing may be added to `g` after this.
    std::uint32_t offset = static_cast<std::uint32_t>(g.size());
    for (int k = 0; k < 4; ++k) g[patch + k] = static_cast<char>((offset >> (8 * k)) & 0xFF);

    std::string s;
    record(s, 0x0809, bof(0x0010));
    d.clear();
    put32(d, 0);
    put32(d, m_rows);
    put16(d, 0);
    put16(d, m_cols);
    put16(d, 0);
    record(s, 0x0200, d);
    // Cells stand in the order of the calls; nothing sorts them by row or column.
    s += m_cells;
    d.clear();
    put16(d, 0x06B6);
    put16(d, 0);
    put16(d, 0);
    put16(d, 0x40);
    d.append(10, '\0');
    record(s, 0x023E, d);
    record(s, 0x000A, "");

    auto out = detail::OutputFile::create(path);
    if (!out) return false;
    detail::writeCompoundFile(**out, "Workbook", {&g, &s});
    return (*out)->commit().isOk();
  }

 private:
  static void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  }
  static void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  // The length field has 16 bits and long data is not split into continuation records, so the data
  // of one record has to stay small.
  static void record(std::string& out, unsigned type, const std::string& data) {
    put16(out, type);
    put16(out, static_cast<unsigned>(data.size()));
    out += data;
  }
  static std::string bof(unsigned kind) {
    std::string d;
    put16(d, 0x0600);
    put16(d, kind);
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0);
    put32(d, 6);
    return d;
  }
  static std::string cellHead(unsigned row, unsigned col, unsigned xf) {
    std::string d;
    put16(d, row);
    put16(d, col);
    put16(d, xf);
    return d;
  }
  void grow(unsigned row, unsigned col) {
    // The bounds are one past the last used cell: a cell at row 4, column 2 gives 5 rows and 3
    // columns.
    if (row + 1 > m_rows) m_rows = row + 1;
    if (col + 1 > m_cols) m_cols = col + 1;
  }

  std::vector<unsigned> m_xfs;
  std::vector<std::string> m_formats;
  std::vector<std::string> m_sst;
  std::string m_cells;
  bool m_1904 = false;
  unsigned m_rows = 0, m_cols = 0;
};

}  // namespace tabula::transfer::testing
