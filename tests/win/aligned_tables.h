// The compressor's big tables come from aligned_alloc and go back through
// free; MinGW's C runtime has no aligned_alloc, and its aligned blocks must
// be freed by _aligned_free. Force-included into the compressor's sources in
// the Windows test program, this reads the tables' header once with that
// pair in place of the standard one; its #pragma once keeps every later
// include of it from reading it again.
#pragma once
#include <malloc.h>
#include <stdlib.h>

#include <new>
#include <vector>

#include "base/sys/large_pages.h"

#define aligned_alloc(alignment, size) _aligned_malloc((size), (alignment))
#define free(block) _aligned_free(block)
#include "pack/large_table.h"
#undef free
#undef aligned_alloc
