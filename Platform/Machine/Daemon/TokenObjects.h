// Access tokens: handle-bearing objects whose state (account, session,
// primary or impersonation, level) lives here, forgotten with the object.
#pragma once

#include <cstdint>
#include <map>

#include <machine/Tokens.h>

#include "ObjectManager.h"

namespace machine {

struct TokenState {
  MachineUser user;
  uint32_t session;
  uint32_t type;   // kTokenPrimary or kTokenImpersonation
  uint32_t level;  // SECURITY_IMPERSONATION_LEVEL; an impersonation token's
};

class TokenObjects {
 public:
  // A token object with one reference for the caller; nullptr when the
  // arena is full.
  Object *Create(ObjectManager &objects, const TokenState &state);
  // nullptr when the object is not a token.
  const TokenState *Find(const Object *object) const;
  void Forget(const Object *object) { states_.erase(object); }
  size_t size() const { return states_.size(); }

 private:
  std::map<const Object *, TokenState> states_;
};

}  // namespace machine
