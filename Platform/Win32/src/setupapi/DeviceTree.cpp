/*
 * Turns device-tree questions into daemon requests and unpacks the answers. DescribeDeviceNode
 * sends a query kind and a text, then splits the reply's counted UTF-16 tail into a node's four
 * strings. BindDeviceDriver sends a target, an id and a service name and returns only the send's
 * result. MultiTexts splits a REG_MULTI_SZ into its texts.
 */
#include "DeviceTree.h"

#include <winerror.h>

#include <cstring>

#include "MachineRequest.h"

namespace win32 {

DWORD DescribeDeviceNode(machine::DeviceNodeQuery query, const std::u16string &text, DeviceNodeInfo &node) {
  MachineRequest request;
  request.Start<machine::DescribeDeviceNodeRequest>(machine::Op::DescribeDeviceNode).query =
      static_cast<uint32_t>(query);
  request.body<machine::DescribeDeviceNodeRequest>().textUnits = request.AppendText(text);
  if (DWORD error = request.SendOnThreadChannel()) return error;
  const auto *reply = request.Answer<machine::DeviceNodeReply>();
  if (!reply) return ERROR_INVALID_DATA;
  // The four counts are widened to 64 bits before adding. The reply must be exactly the fixed
  // header plus that many units, else it is ERROR_INVALID_DATA before any text is taken.
  const uint64_t units =
      uint64_t{reply->instanceUnits} + reply->hardwareIdUnits + reply->compatibleIdUnits + reply->serviceUnits;
  if (request.reply().size() != sizeof *reply + units * sizeof(char16_t)) return ERROR_INVALID_DATA;
  const uint8_t *at = request.reply().data() + sizeof *reply;
  // take reads the next count units in reply order: instance id, hardware ids, compatible ids,
  // service. The four calls below must keep that order.
  auto take = [&at](uint32_t count) {
    std::u16string part(count, u'\0');
    std::memcpy(part.data(), at, count * sizeof(char16_t));
    at += count * sizeof(char16_t);
    return part;
  };
  node.instanceId = take(reply->instanceUnits);
  node.hardwareIds = take(reply->hardwareIdUnits);
  node.compatibleIds = take(reply->compatibleIdUnits);
  node.service = take(reply->serviceUnits);
  return 0;
}

DWORD BindDeviceDriver(machine::DeviceBindTarget target, const std::u16string &id, const std::u16string &service) {
  MachineRequest request;
  request.Start<machine::BindDeviceDriverRequest>(machine::Op::BindDeviceDriver).target = static_cast<uint32_t>(target);
  request.body<machine::BindDeviceDriverRequest>().textUnits = request.AppendText(id);
  request.body<machine::BindDeviceDriverRequest>().serviceUnits = request.AppendText(service);
  return request.SendOnThreadChannel();
}

// Empty texts between two nulls are skipped, and a trailing piece with no null after it is
// dropped. For example u"A\0B\0\0" gives {A, B}, and u"A\0B" gives only {A}.
std::vector<std::u16string> MultiTexts(const std::u16string &multi) {
  std::vector<std::u16string> texts;
  for (size_t start = 0, end; start < multi.size() && (end = multi.find(u'\0', start)) != std::u16string::npos;
       start = end + 1)
    if (end > start) texts.push_back(multi.substr(start, end - start));
  return texts;
}

}  // namespace win32
