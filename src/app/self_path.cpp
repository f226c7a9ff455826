#include "app/self_path.h"

namespace tev {

char g_modulePath[1024];

}  // namespace tev
