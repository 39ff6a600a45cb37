/*
 * Produces malformed copies of a device's descriptor set for testing how descriptor parsing copes.
 * Apply copies the set, finds the descriptors that follow the last configuration's header, and
 * corrupts that configuration in one way chosen by MutationKind. It records the kind and the byte
 * offset it touched in a Mutation. Generate calls Apply repeatedly on the same base with kinds
 * drawn through Below, so each result carries one mutation. The device descriptor, strings and the
 * other configurations stay as in the base.
 */
#include <simulator/DescriptorMutator.h>

#include <iterator>
#include <stdexcept>

#include <simulator/UsbDescriptors.h>

namespace Simulator {
namespace {

// Offsets of the descriptors after the configuration header.
std::vector<size_t> DescriptorOffsets(const std::vector<uint8_t> &c) {
  std::vector<size_t> offsets;
  // The walk starts at the header's own bLength and steps by each descriptor's bLength. It stops
  // at a length below 2, which on 0 would loop forever, or at a descriptor running past the end. A
  // 9-byte header followed by descriptors of 9 and 7 bytes in 25 bytes gives offsets 9 and 18.
  // c.at(0) throws std::out_of_range on an empty configuration.
  for (size_t at = c.at(0); at + 2 <= c.size() && c[at] >= 2 && at + c[at] <= c.size(); at += c[at])
    offsets.push_back(at);
  return offsets;
}

// Writes wTotalLength, bytes 2 and 3 of the configuration header, little-endian; totals above
// 65535 keep only their low 16 bits.
void SetTotal(std::vector<uint8_t> &c, size_t total) {
  c[2] = static_cast<uint8_t>(total);
  c[3] = static_cast<uint8_t>(total >> 8);
}

}  // namespace

Mutation DescriptorMutator::Apply(const DescriptorSet &base, MutationKind kind) {
  if (base.configurations.empty()) throw std::invalid_argument("no configuration to mutate");
  // Only the copy of base is changed, so base stays usable for the next call.
  Mutation m{kind, 0, base};
  // Only the last configuration is ever mutated.
  std::vector<uint8_t> &c = m.descriptors.configurations.back();
  std::vector<size_t> offsets = DescriptorOffsets(c);
  if (offsets.empty()) throw std::invalid_argument("configuration without descriptors");
  // pick is always the start of a whole descriptor; kinds that aim elsewhere overwrite m.offset
  // below.
  size_t pick = offsets[Below(offsets.size())];
  m.offset = pick;
  switch (kind) {
    case MutationKind::ByteChanged:
      // ByteChanged ignores descriptor boundaries and may hit any byte, the header included;
      // adding 1 keeps the XOR mask from being 0 as long as Below(255) stays under 255.
      m.offset = Below(c.size());
      c[m.offset] ^= static_cast<uint8_t>(1 + Below(255));
      break;
    case MutationKind::ZeroLength:
      c[pick] = 0;
      break;
    case MutationKind::OneLength:
      c[pick] = 1;
      break;
    case MutationKind::LengthPastEnd: {
      // One of the descriptors close enough to the end for a byte length to reach past it.
      std::vector<size_t> near;
      // near keeps descriptors fewer than 255 bytes from the end, the only ones whose one-byte
      // length can point beyond it.
      for (size_t at : offsets)
        if (c.size() - at < 255) near.push_back(at);
      if (near.empty()) throw std::invalid_argument("no descriptor within a byte length of the end");
      m.offset = near[Below(near.size())];
      // reach lies 1 to 8 bytes past the end. With 200 bytes and a descriptor at 190, 10 bytes
      // remain and reach is 11 plus Below(8). Because near keeps the remainder under 255, clamping
      // to 255 still lands past the end.
      size_t reach = c.size() - m.offset + 1 + Below(8);
      c[m.offset] = static_cast<uint8_t>(reach > 255 ? 255 : reach);
      break;
    }
    case MutationKind::LengthShrunk:
      // The new length runs from 2 up to one below the old length; descriptors already 2 bytes
      // long are left as they are.
      if (c[pick] > 2) c[pick] = static_cast<uint8_t>(2 + Below(c[pick] - 2));
      break;
    case MutationKind::TotalLengthShort:
      // Offset 2 is where wTotalLength sits in the header.
      m.offset = 2;
      // The total drops below the bytes actually present, while the descriptors themselves stay
      // untouched.
      SetTotal(c, Below(c.size()));
      break;
    case MutationKind::TrailingGarbage:
      // m.offset marks where the appended bytes start; the total is raised to cover them, so they
      // look like part of the configuration.
      m.offset = c.size();
      for (size_t n = 1 + Below(32); n > 0; --n) c.push_back(static_cast<uint8_t>(random_()));
      SetTotal(c, c.size());
      break;
    case MutationKind::Truncated:
      // The cut falls after the configuration header and before the end, so the header survives
      // while some tail is lost; the total then matches the shorter size.
      m.offset = sizeof(USB_CONFIGURATION_DESCRIPTOR) + Below(c.size() - sizeof(USB_CONFIGURATION_DESCRIPTOR));
      c.resize(m.offset);
      SetTotal(c, c.size());
      break;
    case MutationKind::ForeignDescriptor: {
      static constexpr uint8_t foreign[] = {Usb::InterfaceAssociationType, 0x21, 0x30, Usb::DeviceType, 0x00};
      // The inserted descriptor has one of five types and a length of 2 plus Below(8), zero
      // padded. It goes in just before the picked descriptor, shifting that descriptor and
      // everything after it.
      uint8_t type = foreign[Below(std::size(foreign))];
      std::vector<uint8_t> inserted{static_cast<uint8_t>(2 + Below(8)), type};
      inserted.resize(inserted[0], 0);
      c.insert(c.begin() + static_cast<ptrdiff_t>(pick), inserted.begin(), inserted.end());
      SetTotal(c, c.size());
      break;
    }
    case MutationKind::DuplicatedDescriptor: {
      // The copy spans the picked descriptor's bLength bytes, which DescriptorOffsets checked lie
      // inside c; inserting it at pick puts two identical descriptors side by side.
      std::vector<uint8_t> copy(c.begin() + static_cast<ptrdiff_t>(pick),
                                c.begin() + static_cast<ptrdiff_t>(pick + c[pick]));
      c.insert(c.begin() + static_cast<ptrdiff_t>(pick), copy.begin(), copy.end());
      SetTotal(c, c.size());
      break;
    }
    case MutationKind::TypeChanged: {
      static constexpr uint8_t types[] = {Usb::InterfaceType,
                                          Usb::EndpointType,
                                          Usb::CsInterfaceType,
                                          Usb::CsEndpointType,
                                          Usb::InterfaceAssociationType,
                                          0x42};
      uint8_t type = types[Below(std::size(types))];
      // When the drawn type equals the current one, flipping bit 7 still changes the type.
      c[pick + 1] = type == c[pick + 1] ? static_cast<uint8_t>(type ^ 0x80) : type;
      break;
    }
  }
  return m;
}

// Each mutation starts again from base, so mutations never accumulate; a count of 0 gives an empty
// vector.
std::vector<Mutation> DescriptorMutator::Generate(const DescriptorSet &base, size_t count) {
  std::vector<Mutation> mutations;
  // The cast treats kinds as numbered from 0 up to MutationKindCount without gaps.
  for (size_t i = 0; i < count; ++i)
    mutations.push_back(Apply(base, static_cast<MutationKind>(Below(MutationKindCount))));
  return mutations;
}

}  // namespace Simulator
