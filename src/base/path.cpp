#include "base/path.h"

#include "base/sys/text.h"

namespace tev {

LeadByteTable g_leadByteTable;

void BuildLeadByteTable() {
  g_leadByteTable.multiByte = sys::GetAnsiLeadBytes(g_leadByteTable.isLead) ? 1 : 0;
}

}  // namespace tev
