/*
 * Injects faults into control transfers. Each RequestMatch compares a setup packet's fields under
 * per-field masks. FaultPlan::Take hands out the action of the first rule that matches and still
 * has uses left. The factory functions build masks for common targets.
 */
#include <simulator/FaultPlan.h>

#include <simulator/UsbDescriptors.h>

namespace Simulator {

bool RequestMatch::Matches(const SetupPacket &s) const {
  // XOR leaves set bits where the fields differ, and masking keeps only the bits the rule cares
  // about, so a mask of 0 accepts any value.
  return ((s.requestType ^ requestType) & requestTypeMask) == 0 && ((s.request ^ request) & requestMask) == 0 &&
         ((s.value ^ value) & valueMask) == 0 && ((s.index ^ index) & indexMask) == 0;
}

RequestMatch RequestMatch::Exactly(const SetupPacket &s) {
  return {s.requestType, 0xFF, s.request, 0xFF, s.value, 0xFFFF, s.index, 0xFFFF};
}

RequestMatch RequestMatch::Descriptor(uint8_t type) {
  // Only the descriptor type in the high byte of wValue is checked; the descriptor index and
  // wIndex may be anything.
  return {Usb::DirectionIn, 0xFF, Usb::GetDescriptor, 0xFF, static_cast<uint16_t>(type << 8), 0xFF00, 0, 0};
}

RequestMatch RequestMatch::SetInterface(uint8_t interface) {
  // wValue is not checked, so every alternate setting of the interface matches.
  return {Usb::RecipientInterface, 0xFF, Usb::SetInterface, 0xFF, 0, 0, interface, 0xFFFF};
}

RequestMatch RequestMatch::ClassEntity(uint8_t entity, uint8_t interface, bool setOnly) {
  // The request code is ignored. With 0x7F the direction bit is ignored, so gets and sets both
  // match; with setOnly the direction must be host to device. wIndex must hold the entity in its
  // high byte and the interface in its low byte.
  return {static_cast<uint8_t>(Usb::TypeClass | Usb::RecipientInterface),
          static_cast<uint8_t>(setOnly ? 0xFF : 0x7F),
          0,
          0,
          0,
          0,
          static_cast<uint16_t>(entity << 8 | interface),
          0xFFFF};
}

std::optional<FaultAction> FaultPlan::Take(const SetupPacket &setup) {
  for (FaultRule &rule : rules_) {
    // Rules are tried in order, so an earlier rule hides later ones for the same request until its
    // count reaches 0.
    if (rule.count == 0 || !rule.match.Matches(setup)) continue;
    // Always never runs out; other counts drop by one per match.
    if (rule.count != FaultRule::Always) --rule.count;
    return rule.action;
  }
  return std::nullopt;
}

}  // namespace Simulator
