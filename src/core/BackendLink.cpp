/*
 * Keeps one process-wide link pointer, unowned, null until one is set.
 */
#include "core/BackendLink.h"

namespace zindle {
namespace {
BackendLink* current = nullptr;
}

void SetBackendLink(BackendLink* link) { current = link; }
BackendLink* GetBackendLink() { return current; }

}  // namespace zindle
