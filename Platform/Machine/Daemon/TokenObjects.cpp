/*
 * Keeps each token's state in a map keyed by its object, added only when the object manager
 * returns one.
 */
#include "TokenObjects.h"

namespace machine {

Object *TokenObjects::Create(ObjectManager &objects, const TokenState &state) {
  Object *object = objects.Create(ObjectType::Token, 0, 0, u"").object;
  if (object) states_[object] = state;
  return object;
}

const TokenState *TokenObjects::Find(const Object *object) const {
  auto found = states_.find(object);
  return found == states_.end() ? nullptr : &found->second;
}

}  // namespace machine
