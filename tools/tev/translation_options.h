// tev sfx --lang and tev lang: translated self-extractors and the template
// a translation starts from.
#pragma once
#include <string>

#include "pack/archive_writer.h"

namespace tev::tool {

// Reads the translation NAME_OR_FILE, checks it against the stub already in
// writer->prefix (unknown texts draw warnings) and places its messages area
// after the stub. False with a message on stderr.
bool AttachTranslation(const std::string& nameOrFile, ArchiveWriterOptions* writer);

extern const char kLangOptionHelp[];

}  // namespace tev::tool
