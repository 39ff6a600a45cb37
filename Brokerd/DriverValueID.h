// The broker's own numbers for the values its parameter modules read from and
// write to the kernel driver through the driver access, and the ids of the
// notifications the instance store hands to the root module. Neither crosses
// the pipes.
#pragma once

enum DriverValueID : int {
  DriverValueSampleRate = -1024,
  DriverValueRateList = -1023,
  DriverValueLatencies = -1022,
  DriverValueBufferSize = -1021,
  DriverValueBufferLimits = -1020,
  DriverValueClockSourceIndex = -1019,
  DriverValueClockSourceList = -1018,
  DriverValueClockLock = -1017,
  DriverValueDriverVersionText = -1016,
  DriverValueFirmwareVersionText = -1015,
  DriverValueStreaming = -1014,
  DriverValueProductOption = -1013,
  DriverValueFlagA = -1012,
  DriverValueFlagB = -1011,
  DriverValueDeviceRestarted = -1010,
  // Any id not listed above travels as a USB class request.
  DriverValueUsbClassRequest = 4096,
};

enum DriverNotificationID : int {
  DriverNotificationDeviceReady = -4,
  DriverNotificationDeviceGone = -3,
  // Carries a 16-byte attach-synchronisation record, notified as id -4.
  DriverNotificationAttachSync = -2,
};
