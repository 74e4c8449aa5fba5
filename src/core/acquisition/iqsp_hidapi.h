#pragma once
// The iQSP transport over hidapi's hidraw backend, loaded at run time so that
// a machine without it can still run everything else.
//
// Two things hidraw does not give are taken from the kernel instead: the
// report lengths come from the device's report descriptor in sysfs (the box's
// known sizes when it cannot be read), and the indexed strings from the USB
// device's string descriptors through usbfs (/dev/bus/usb), which the udev
// rule in data/ opens to the user as it does the hidraw node.
#include <memory>
#include <optional>
#include <span>

#include "core/acquisition/iqsp_transport.h"

namespace vortalis {

inline constexpr const char* kHidapiLibrary = "libhidapi-hidraw.so.0";

// Null when the library cannot be loaded or lacks one of the functions the
// transport uses.
std::unique_ptr<TiQSPTransport> LoadHidapiTransport(const char* library = kHidapiLibrary);

// The longest input, output and feature report a HID report descriptor
// declares, in bytes with the report ID byte in front (as Windows counts
// them). Nothing when the descriptor is damaged or declares no report.
std::optional<TiQSPReportLengths> ReportLengthsFromDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace vortalis
