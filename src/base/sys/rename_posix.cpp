#include <stdio.h>

#include <string>

#include "base/sys/rename.h"

namespace tev::sys {

bool MoveFileName(const char* from, const char* to) {
  std::string source(from), target(to);
  for (char& c : source)
    if (c == '\\') c = '/';
  for (char& c : target)
    if (c == '\\') c = '/';
  return ::rename(source.c_str(), target.c_str()) == 0;
}

}  // namespace tev::sys
