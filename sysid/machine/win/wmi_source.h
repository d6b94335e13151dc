// Physical network adapters from Windows Management Instrumentation, reached
// by late-bound calls on its scripting objects.
#pragma once

#include <oaidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sysid/machine/reading.h"

namespace sysid::win {

inline constexpr wchar_t kLocatorProgId[] = L"WbemScripting.SWbemLocator";
inline constexpr wchar_t kLocalServer[] = L"localhost";
inline constexpr wchar_t kNamespace[] = L"root\\CIMV2";
inline constexpr wchar_t kAdapterQuery[] =
    L"SELECT * FROM Win32_NetworkAdapter WHERE PhysicalAdapter = 1";
inline constexpr wchar_t kQueryLanguage[] = L"WQL";
inline constexpr std::int32_t kForwardOnly = 0x20;
// Member reads carry both flags: Windows accepts either, Wine only both.
inline constexpr WORD kReadMember = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Creates the scripting locator object.
using LocatorFactory = std::function<HRESULT(Microsoft::WRL::ComPtr<IDispatch>& locator)>;

// The real locator, created from its programmatic identifier.
HRESULT CreateWbemLocator(Microsoft::WRL::ComPtr<IDispatch>& locator);

// Whether this process runs under Wine (its ntdll exports wine_get_version).
bool RunningUnderWine() noexcept;

// The computer's short network name from GetComputerNameW; empty on failure.
std::u16string GetComputerNameText() noexcept;
// The same, std::nullopt when GetComputerNameW fails. Throws std::bad_alloc
// only.
std::optional<std::u16string> ReadComputerNameW();

class WmiSystemSource final : public SystemSource {
 public:
  // The product runs kAdapterQuery; tests may run another adapter query
  // through the same steps.
  explicit WmiSystemSource(LocatorFactory createLocator = CreateWbemLocator,
                           std::wstring adapterQuery = kAdapterQuery);

  // Connects, runs the adapter query and opens its enumerator; nullptr when
  // any of these steps fails. Throws ShortOfResources when a step answers
  // E_OUTOFMEMORY.
  std::unique_ptr<AdapterEnumeration> OpenAdapters() override;
  std::optional<std::u16string> ComputerName() override;
  // False under Wine, whose adapters and computer name any user sets.
  bool ReadFromOperatingSystem() const override;
  unsigned UntrustedBy() const override { return RunningUnderWine() ? kByWine : 0u; }
  // The step that failed, by the name of its call, and its HRESULT.
  SystemError LastError() const override { return lastError_; }
  // Asked to, each adapter's NetConnectionID ("Ethernet", "Wi-Fi") is its
  // name, and its kind USB when its PNPDeviceID starts with "USB\",
  // wireless for AdapterTypeID 9, wired for 0 and 5 (Ethernet).
  void DescribeAdapters(bool describe) override { describe_ = describe; }
  std::vector<AdapterDescription> AdapterDescriptions() const override;

 private:
  LocatorFactory createLocator_;
  std::wstring adapterQuery_;
  SystemError lastError_;
  bool describe_ = false;
  // Filled by the enumeration of the last OpenAdapters, when asked to.
  std::shared_ptr<std::vector<AdapterDescription>> descriptions_;
};

}  // namespace sysid::win
