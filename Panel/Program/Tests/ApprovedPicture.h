// A screenshot compared with the approved one kept in the repository
// (Panel/Program/Tests/Approved). Text is drawn antialiased, and its edge
// pixels may come out a shade apart between font renderer builds, so a
// pixel may differ only at a text edge: inside the rectangle of a control
// that shows a text (from the control-tree dump), where the approved
// picture itself changes sharply in the pixel's 3 x 3 neighbourhood. Any
// other difference, and a different size, is a mismatch.
//
// TAVRA_APPROVE_PICTURES=1 in the environment makes Compare write the
// picture as the approved one and pass: the way a change of the skin updates
// the approved image, in the same commit.
#pragma once

#include <string>

#include <machine/Machine.h>

#include "ControlTree.h"

namespace PanelTesting {

// Empty when `picture` matches the approved picture `name`.png (window
// coordinates: the tree's window 0 lies at `clientLeft`, `clientTop` in it);
// else what differs, for the failure message.
std::string CompareWithApproved(const machine::Screenshot &picture, const std::string &name, const ControlTree &tree,
                                int clientLeft, int clientTop);

}  // namespace PanelTesting
