/*
 * Returns finished nodes to their pool or destroys them, and holds the non-template steps pools
 * run around reuse.
 */
#include "engine/ObjectPool.h"

namespace zindle {

void DespawnOrDestroy(Node* node) {
  if (!node || node->IsDestroyed()) return;
  if (PoolBase* pool = node->OwningPool()) {
    pool->DespawnNode(node);
  } else {
    node->Destroy();
  }
}

namespace detail {

namespace {
void StopWork(Node* node) {
  node->KillTweens(false);
  node->CancelInvoke();
  for (Node* c : node->Children()) StopWork(c);
}
}  // namespace

void PrepareDespawn(Node* node, Node* container) {
  StopWork(node);
  node->SetActive(false);
  node->SetParent(container, false);
}

void PrepareSpawn(Node* node, Node* parent, bool resetTransform) {
  if (parent) node->SetParent(parent, false);
  if (resetTransform) {
    node->SetAnchoredPosition({});
    // This moves anchoredPosition again, so the pivot lands on the parent's origin whatever the
    // anchors.
    node->SetLocalPosition({});
    node->SetRotation(0);
  }
  // Activation comes last, so the node is already parented and placed.
  node->SetActive(true);
}

}  // namespace detail
}  // namespace zindle
