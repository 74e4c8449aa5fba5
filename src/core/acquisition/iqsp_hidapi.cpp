#include "core/acquisition/iqsp_hidapi.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "core/acquisition/iqsp_wire.h"
#include "core/base/text_codec.h"

namespace vortalis {

namespace {

// hidapi's C interface as far as it is used here (hidapi.h of 0.13; the
// fields of hid_device_info up to `next` are the same in every release).
struct hid_device_;
struct hid_device_info {
  char* path;
  unsigned short vendor_id;
  unsigned short product_id;
  wchar_t* serial_number;
  unsigned short release_number;
  wchar_t* manufacturer_string;
  wchar_t* product_string;
  unsigned short usage_page;
  unsigned short usage;
  int interface_number;
  hid_device_info* next;
};

// The loaded library and its functions; shared by the transport and every
// device opened through it, so it stays loaded while any of them lives.
struct THidapi {
  void* library = nullptr;
  int (*hid_init)() = nullptr;
  int (*hid_exit)() = nullptr;
  hid_device_info* (*hid_enumerate)(unsigned short, unsigned short) = nullptr;
  void (*hid_free_enumeration)(hid_device_info*) = nullptr;
  hid_device_* (*hid_open_path)(const char*) = nullptr;
  void (*hid_close)(hid_device_*) = nullptr;
  int (*hid_write)(hid_device_*, const unsigned char*, std::size_t) = nullptr;
  int (*hid_read_timeout)(hid_device_*, unsigned char*, std::size_t, int) = nullptr;
  int (*hid_send_feature_report)(hid_device_*, const unsigned char*, std::size_t) = nullptr;
  int (*hid_get_feature_report)(hid_device_*, unsigned char*, std::size_t) = nullptr;
  int (*hid_get_indexed_string)(hid_device_*, int, wchar_t*, std::size_t) = nullptr;
  bool initialised = false;

  THidapi() = default;
  THidapi(const THidapi&) = delete;
  THidapi& operator=(const THidapi&) = delete;
  ~THidapi() {
    if (initialised) hid_exit();
    if (library) dlclose(library);
  }
};

template <class F>
bool Bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

std::shared_ptr<THidapi> LoadHidapi(const char* name) {
  auto api = std::make_shared<THidapi>();
  api->library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!api->library) return nullptr;
  void* l = api->library;
  const bool bound = Bind(l, "hid_init", api->hid_init) && Bind(l, "hid_exit", api->hid_exit) &&
                     Bind(l, "hid_enumerate", api->hid_enumerate) &&
                     Bind(l, "hid_free_enumeration", api->hid_free_enumeration) &&
                     Bind(l, "hid_open_path", api->hid_open_path) && Bind(l, "hid_close", api->hid_close) &&
                     Bind(l, "hid_write", api->hid_write) && Bind(l, "hid_read_timeout", api->hid_read_timeout) &&
                     Bind(l, "hid_send_feature_report", api->hid_send_feature_report) &&
                     Bind(l, "hid_get_feature_report", api->hid_get_feature_report) &&
                     Bind(l, "hid_get_indexed_string", api->hid_get_indexed_string);
  if (!bound || api->hid_init() != 0) return nullptr;
  api->initialised = true;
  return api;
}

std::string WideToUtf8(const wchar_t* text) {
  if (!text) return {};
  std::u16string units;
  for (; *text; ++text) {
    const auto c = static_cast<char32_t>(*text);
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return Utf16ToUtf8(units);
}

// The sysfs folder of a hidraw node ("/dev/hidraw3" -> /sys/class/hidraw/hidraw3/device).
std::optional<std::filesystem::path> SysfsDevice(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.rfind("hidraw", 0) != 0) return std::nullopt;
  std::error_code ec;
  auto dir = std::filesystem::canonical(std::filesystem::path("/sys/class/hidraw") / name / "device", ec);
  if (ec) return std::nullopt;
  return dir;
}

std::vector<std::uint8_t> ReadSmallFile(const std::filesystem::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  if (!in) return bytes;
  bytes.resize(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TiQSPReportLengths LengthsOf(const std::string& path) {
  if (const auto dir = SysfsDevice(path)) {
    // A descriptor holds at most 4096 bytes.
    const auto descriptor = ReadSmallFile(*dir / "report_descriptor", 4096);
    if (const auto lengths = ReportLengthsFromDescriptor(descriptor)) return *lengths;
  }
  return {iqsp_wire::kBoxInputReportBytes, iqsp_wire::kBoxOutputReportBytes, iqsp_wire::kBoxFeatureReportBytes};
}

// usbfs node of the USB device a hidraw node belongs to: the first folder up
// from the HID device that names a bus and device number.
std::optional<std::string> UsbNode(const std::string& path) {
  auto dir = SysfsDevice(path);
  if (!dir) return std::nullopt;
  for (std::filesystem::path d = *dir; d.has_relative_path(); d = d.parent_path()) {
    const auto bus = ReadSmallFile(d / "busnum", 16), dev = ReadSmallFile(d / "devnum", 16);
    if (bus.empty() || dev.empty()) continue;
    const int busNumber = std::atoi(std::string(bus.begin(), bus.end()).c_str());
    const int devNumber = std::atoi(std::string(dev.begin(), dev.end()).c_str());
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", busNumber, devNumber);
    return std::string(node);
  }
  return std::nullopt;
}

// A GET_DESCRIPTOR(STRING) request to the device; the bytes of the descriptor.
std::vector<std::uint8_t> StringDescriptor(int fd, int index, std::uint16_t language) {
  std::array<std::uint8_t, 255> data{};
  usbdevfs_ctrltransfer request{};
  request.bRequestType = 0x80;  // device to host, standard, device
  request.bRequest = 6;         // GET_DESCRIPTOR
  request.wValue = static_cast<std::uint16_t>((3 << 8) | index);
  request.wIndex = language;
  request.wLength = static_cast<std::uint16_t>(data.size());
  request.timeout = 1000;
  request.data = data.data();
  const int n = ioctl(fd, USBDEVFS_CONTROL, &request);
  // bLength, bDescriptorType 3, then UTF-16LE text.
  if (n < 2 || data[1] != 3) return {};
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), data[0]);
  return {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)};
}

std::optional<std::string> UsbString(const std::string& path, int index) {
  if (index <= 0 || index > 255) return std::nullopt;
  const auto node = UsbNode(path);
  if (!node) return std::nullopt;
  const int fd = ::open(node->c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  const auto languages = StringDescriptor(fd, 0, 0);
  if (languages.size() >= 4) {
    const auto language = static_cast<std::uint16_t>(languages[2] | (languages[3] << 8));
    const auto d = StringDescriptor(fd, index, language);
    if (d.size() >= 2) {
      std::u16string units;
      for (std::size_t i = 2; i + 1 < d.size(); i += 2) units.push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
      text = Utf16ToUtf8(units);
    }
  }
  ::close(fd);
  return text;
}

class THidapiDevice : public TiQSPDevice {
 public:
  THidapiDevice(std::shared_ptr<THidapi> api, hid_device_* device, std::string path)
      : fApi(std::move(api)), fDevice(device), fPath(std::move(path)), fLengths(LengthsOf(fPath)) {}
  ~THidapiDevice() override { fApi->hid_close(fDevice); }
  THidapiDevice(const THidapiDevice&) = delete;
  THidapiDevice& operator=(const THidapiDevice&) = delete;

  TiQSPReportLengths ReportLengths() const override { return fLengths; }

  bool WriteOutput(std::span<const std::uint8_t> report) override {
    return fApi->hid_write(fDevice, report.data(), report.size()) == static_cast<int>(report.size());
  }

  TiQSPRead ReadInput(std::span<std::uint8_t> report, int timeoutMs, const TiQSPSignal* abort,
                      std::size_t& got) override {
    // hidraw reads cannot be cancelled from another thread, so the wait is
    // cut into short reads with a look at the abort signal between them.
    constexpr int kSliceMs = 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    got = 0;
    for (;;) {
      if (abort && abort->IsSet()) return TiQSPRead::Aborted;
      int slice = kSliceMs;
      if (timeoutMs >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        slice = static_cast<int>(std::clamp<long long>(left, 0, kSliceMs));
      }
      const int n = fApi->hid_read_timeout(fDevice, report.data(), report.size(), slice);
      if (n < 0) return TiQSPRead::Failed;
      if (n > 0) {
        got = static_cast<std::size_t>(n);
        return TiQSPRead::Done;
      }
      if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return TiQSPRead::TimedOut;
    }
  }

  bool SetFeature(std::span<const std::uint8_t> report) override {
    return fApi->hid_send_feature_report(fDevice, report.data(), report.size()) >= 0;
  }
  bool GetFeature(std::span<std::uint8_t> report) override {
    return fApi->hid_get_feature_report(fDevice, report.data(), report.size()) >= 0;
  }

  std::optional<std::string> IndexedString(int index) override {
    // hidraw answers "not supported"; another backend may answer.
    std::array<wchar_t, 256> text{};
    if (fApi->hid_get_indexed_string(fDevice, index, text.data(), text.size()) == 0) return WideToUtf8(text.data());
    return UsbString(fPath, index);
  }

  // The hidraw node keeps its own queue of input reports; the count asked
  // for is remembered so that it reads back as set.
  bool SetNumInputBuffers(int count) override {
    if (count < kMinInputBuffers || count > kMaxInputBuffers) return false;
    fInputBuffers = count;
    return true;
  }
  std::optional<int> GetNumInputBuffers() override { return fInputBuffers; }

 private:
  std::shared_ptr<THidapi> fApi;
  hid_device_* fDevice;
  std::string fPath;
  TiQSPReportLengths fLengths;
  int fInputBuffers = 32;
};

class THidapiTransport : public TiQSPTransport {
 public:
  explicit THidapiTransport(std::shared_ptr<THidapi> api) : fApi(std::move(api)) {}

  std::vector<TiQSPDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
    std::vector<TiQSPDeviceInfo> found;
    hid_device_info* list = fApi->hid_enumerate(vendorId, productId);
    for (const hid_device_info* d = list; d; d = d->next) {
      // hidapi treats 0 as "any"; the link asks for one box.
      if (d->vendor_id != vendorId || d->product_id != productId || !d->path) continue;
      found.push_back(
          {d->path, d->vendor_id, d->product_id, WideToUtf8(d->product_string), WideToUtf8(d->serial_number)});
    }
    fApi->hid_free_enumeration(list);
    return found;
  }

  std::unique_ptr<TiQSPDevice> Open(std::uint16_t vendorId, std::uint16_t productId) override {
    for (const TiQSPDeviceInfo& info : Enumerate(vendorId, productId)) {
      if (hid_device_* device = fApi->hid_open_path(info.path.c_str()))
        return std::make_unique<THidapiDevice>(fApi, device, info.path);
    }
    return nullptr;
  }

 private:
  std::shared_ptr<THidapi> fApi;
};

}  // namespace

std::unique_ptr<TiQSPTransport> LoadHidapiTransport(const char* library) {
  auto api = LoadHidapi(library);
  if (!api) return nullptr;
  return std::make_unique<THidapiTransport>(std::move(api));
}

std::optional<TiQSPReportLengths> ReportLengthsFromDescriptor(std::span<const std::uint8_t> descriptor) {
  // Short items: a prefix byte (size in bits 0-1, 3 meaning 4 bytes; type in
  // bits 2-3; tag in bits 4-7) and its data. Long items (prefix 0xFE) carry
  // nothing a report length depends on.
  struct TGlobals {
    std::uint64_t size = 0, count = 0;
    std::uint32_t id = 0;
  };
  enum { kInput, kOutput, kFeature };
  constexpr std::uint64_t kMaxBits = 8u * 65536u;  // no HID report is longer
  TGlobals g;
  std::vector<TGlobals> stack;
  std::map<std::pair<int, std::uint32_t>, std::uint64_t> bits;  // (kind, report ID)
  std::size_t i = 0;
  while (i < descriptor.size()) {
    const std::uint8_t prefix = descriptor[i];
    if (prefix == 0xFE) {
      if (i + 1 >= descriptor.size()) return std::nullopt;
      i += 3 + std::size_t{descriptor[i + 1]};
      if (i > descriptor.size()) return std::nullopt;
      continue;
    }
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (i + 1 + size > descriptor.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < size; ++k) value |= std::uint32_t{descriptor[i + 1 + k]} << (8 * k);
    i += 1 + size;
    const int type = (prefix >> 2) & 3, tag = prefix >> 4;
    if (type == 0) {  // main item
      const int kind = tag == 8 ? kInput : tag == 9 ? kOutput : tag == 11 ? kFeature : -1;
      if (kind < 0) continue;
      if (g.size * g.count > kMaxBits) return std::nullopt;
      std::uint64_t& total = bits[{kind, g.id}];
      total += g.size * g.count;
      if (total > kMaxBits) return std::nullopt;
    } else if (type == 1) {  // global item
      switch (tag) {
        case 7:
          g.size = value;
          break;
        case 8:
          g.id = value;
          break;
        case 9:
          g.count = value;
          break;
        case 10:
          stack.push_back(g);
          break;
        case 11:
          if (stack.empty()) return std::nullopt;
          g = stack.back();
          stack.pop_back();
          break;
        default:
          break;
      }
    }
  }
  TiQSPReportLengths lengths;
  std::size_t* const byKind[] = {&lengths.input, &lengths.output, &lengths.feature};
  for (const auto& [key, count] : bits)
    *byKind[key.first] = std::max(*byKind[key.first], static_cast<std::size_t>((count + 7) / 8));
  if (lengths.input == 0 && lengths.output == 0 && lengths.feature == 0) return std::nullopt;
  for (std::size_t* l : byKind)
    if (*l) ++*l;  // the report ID byte
  return lengths;
}

}  // namespace vortalis
