// Paths and names in their narrow (ANSI code page, possibly double-byte) and
// wide (UTF-16) forms. Every narrow scan steps with NextChar, so a trail byte
// equal to a separator is never taken for one.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev {

// The ANSI code page's lead bytes; written once at start-up.
struct LeadByteTable {
  uint8_t isLead[256];
  uint8_t multiByte;  // 0: every narrow operation steps byte by byte
};

extern LeadByteTable g_leadByteTable;

// Fills g_leadByteTable; the first action of start-up, before any path is handled.
void BuildLeadByteTable();

inline bool IsLeadByte(char c) {
  return g_leadByteTable.multiByte && g_leadByteTable.isLead[static_cast<uint8_t>(c)];
}

// The next character: two bytes over a lead byte, else one. A lead byte
// directly before the terminator is a cut character and steps one byte.
inline const char* NextChar(const char* p) { return p + (IsLeadByte(p[0]) && p[1] ? 2 : 1); }
inline char* NextChar(char* p) { return p + (IsLeadByte(p[0]) && p[1] ? 2 : 1); }

}  // namespace tev
