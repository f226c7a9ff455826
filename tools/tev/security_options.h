// The options of tev a and tev sfx that give a stored file or folder a
// security descriptor or alternate data streams.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "file_collector.h"

namespace tev::tool {

struct SecurityAttachments {
  struct Descriptor {
    std::string path;  // as stored (see StoredNameOf)
    std::vector<uint8_t> bytes;
  };
  struct Stream {
    std::string path;
    std::u16string name;  // ":name" or ":name:$DATA"
    std::string sourceFile;
  };
  std::vector<Descriptor> descriptors;
  std::vector<Stream> streams;
};

extern const char kSecurityOptionsHelp[];

// Takes --acl, --acl-file or --stream with their values from args[*i]; true
// when it was one of them. A value that is wrong leaves its reason in *error.
bool TakeSecurityOption(const std::vector<std::string>& args, size_t* i, SecurityAttachments* attachments,
                        std::string* error);

// Gives the collected entries what was attached to their stored paths.
// False, with a message on stderr and the exit code set, when a path names
// no entry or a stream's file cannot be read.
bool AttachSecurity(const SecurityAttachments& attachments, std::vector<CollectedEntry>* entries);

}  // namespace tev::tool
