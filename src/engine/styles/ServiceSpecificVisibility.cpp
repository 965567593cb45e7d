/*
 * Acts once, in the constructor: it can hide the target but does not activate one already hidden.
 */
#include "engine/styles/ServiceSpecificVisibility.h"

namespace zindle {

ServiceSpecificVisibility::ServiceSpecificVisibility(Node* target, Service s, bool visible)
    : service(s), isVisible(visible) {
  if (target && !StaysVisible(service, isVisible)) target->SetActive(false);
}

}  // namespace zindle
