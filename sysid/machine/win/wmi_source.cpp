#include "sysid/machine/win/wmi_source.h"

#include <cstddef>
#include <initializer_list>

#include "sysid/id/text.h"
#include "sysid/machine/win/scoped_variant.h"

namespace sysid::win {

using Microsoft::WRL::ComPtr;

namespace {

// Calls member `name` of `object` with the `count` arguments at `args`, laid
// out as DISPPARAMS takes them (the last argument first).
HRESULT CallMember(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* args, UINT count,
                   ScopedVariant& result) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS params{};
  params.rgvarg = args;
  params.cArgs = count;
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.Receive(),
                        nullptr, nullptr);
}

template <std::size_t N>
HRESULT CallMember(IDispatch* object, const wchar_t* name, WORD flags,
                   DispatchArguments<N>& args, ScopedVariant& result) {
  return CallMember(object, name, flags, args.data(), args.count(), result);
}

// Reads member `name` of `object`, which takes no arguments.
HRESULT ReadMember(IDispatch* object, const wchar_t* name, ScopedVariant& result) {
  return CallMember(object, name, kReadMember, nullptr, 0, result);
}

// The texts as the first arguments of a call, in call order; E_OUTOFMEMORY
// when one cannot be copied.
template <std::size_t N>
HRESULT SetTexts(DispatchArguments<N>& args, std::initializer_list<const wchar_t*> texts) {
  if (texts.size() > N) return E_INVALIDARG;
  std::size_t place = 0;
  for (const wchar_t* text : texts) {
    if (!args.SetText(place++, text)) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Interface T of the object a VT_DISPATCH or VT_UNKNOWN value holds.
template <typename T>
HRESULT TakeInterface(const ScopedVariant& value, ComPtr<T>& out) {
  IUnknown* object = nullptr;
  if (value.type() == VT_DISPATCH) object = value.get().pdispVal;
  if (value.type() == VT_UNKNOWN) object = value.get().punkVal;
  if (object == nullptr) return DISP_E_TYPEMISMATCH;
  return object->QueryInterface(IID_PPV_ARGS(out.ReleaseAndGetAddressOf()));
}

std::u16string CopyText(const wchar_t* text, std::size_t length) {
  return std::u16string(text, text + length);
}

// The text of a property value; null and empty give no text (std::nullopt),
// which the adapter list holds as "".
HRESULT ValueToText(const ScopedVariant& value, std::optional<std::u16string>& text) {
  if (value.type() == VT_NULL || value.type() == VT_EMPTY) {
    text.reset();
    return S_OK;
  }
  ScopedVariant converted;
  const HRESULT hr = VariantChangeType(converted.Receive(), value.AsInput(), 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  const BSTR bstr = converted.get().bstrVal;
  text = CopyText(bstr, bstr == nullptr ? 0 : SysStringLen(bstr));
  return S_OK;
}

// An HRESULT as SystemError holds it.
std::int64_t CodeOf(HRESULT hr) {
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(hr));
}

// The result of the step named `call`, noted in `error` when it failed;
// running out of memory fails the whole reading, whichever step it meets.
HRESULT Step(const char* call, HRESULT hr, SystemError& error) {
  if (FAILED(hr)) error = {call, CodeOf(hr)};
  if (hr == E_OUTOFMEMORY) throw ShortOfResources();
  return hr;
}

// The text of member `name` of `object`; nullopt when it cannot be read or
// has none. For descriptions: a failure here fails no reading.
std::optional<std::u16string> OptionalText(IDispatch* object, const wchar_t* name) {
  ScopedVariant value;
  std::optional<std::u16string> text;
  if (FAILED(ReadMember(object, name, value)) || FAILED(ValueToText(value, text))) {
    return std::nullopt;
  }
  return text;
}

// What the management service says of `adapter`, for people.
AdapterDescription Describe(IDispatch* adapter) {
  AdapterDescription description;
  description.name = OptionalText(adapter, L"NetConnectionID").value_or(std::u16string());
  const std::optional<std::u16string> device = OptionalText(adapter, L"PNPDeviceID");
  const std::optional<std::u16string> type = OptionalText(adapter, L"AdapterTypeID");
  if (device && ToUpperAscii(*device).starts_with(u"USB\\")) {
    description.kind = AdapterKind::kUsb;
  } else if (type == u"9") {
    description.kind = AdapterKind::kWireless;
  } else if (type == u"0" || type == u"5") {
    description.kind = AdapterKind::kWired;
  }
  return description;
}

class WmiAdapters final : public AdapterEnumeration {
 public:
  // `descriptions`: where each adapter's description goes; nullptr: none
  // is read.
  WmiAdapters(ComPtr<IDispatch> locator, ComPtr<IDispatch> services, ComPtr<IDispatch> objectSet,
              ComPtr<IEnumVARIANT> enumerator,
              std::shared_ptr<std::vector<AdapterDescription>> descriptions)
      : locator_(std::move(locator)),
        services_(std::move(services)),
        objectSet_(std::move(objectSet)),
        enumerator_(std::move(enumerator)),
        descriptions_(std::move(descriptions)) {}

  // IEnumVARIANT::Next gives S_FALSE at the end and a failure code when the
  // enumeration breaks off; both used to end the list, so a query failing on
  // its second adapter looked like a machine with one.
  NextAdapter Next(std::optional<std::u16string>& address) override {
    ScopedVariant element;  // released before the next element is fetched
    ULONG fetched = 0;
    const HRESULT hr = enumerator_->Next(1, element.Receive(), &fetched);
    if (hr == S_FALSE && fetched == 0) return NextAdapter::kEnd;
    if (hr != S_OK || fetched != 1) {
      // A success code other than S_OK, or a count other than one, is no
      // failure code of its own: E_UNEXPECTED stands for it.
      Step("IEnumVARIANT::Next", FAILED(hr) ? hr : E_UNEXPECTED, error_);
      return NextAdapter::kFailed;
    }
    ComPtr<IDispatch> adapter;
    ScopedVariant value;
    if (FAILED(Step("the adapter object's IDispatch", TakeInterface(element, adapter), error_)) ||
        FAILED(Step("Win32_NetworkAdapter.MACAddress",
                    ReadMember(adapter.Get(), L"MACAddress", value), error_)) ||
        FAILED(Step("converting MACAddress to text", ValueToText(value, address), error_))) {
      return NextAdapter::kFailed;
    }
    if (descriptions_) descriptions_->push_back(Describe(adapter.Get()));
    return NextAdapter::kFound;
  }

  SystemError LastError() const override { return error_; }

 private:
  // Members are released in reverse order: enumerator, object set, services,
  // locator.
  ComPtr<IDispatch> locator_;
  ComPtr<IDispatch> services_;
  ComPtr<IDispatch> objectSet_;
  ComPtr<IEnumVARIANT> enumerator_;
  std::shared_ptr<std::vector<AdapterDescription>> descriptions_;
  SystemError error_;
};

}  // namespace

HRESULT CreateWbemLocator(ComPtr<IDispatch>& locator) {
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(kLocatorProgId, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                          IID_PPV_ARGS(locator.ReleaseAndGetAddressOf()));
}

WmiSystemSource::WmiSystemSource(LocatorFactory createLocator, std::wstring adapterQuery)
    : createLocator_(std::move(createLocator)), adapterQuery_(std::move(adapterQuery)) {}

std::unique_ptr<AdapterEnumeration> WmiSystemSource::OpenAdapters() {
  lastError_ = {};
  descriptions_.reset();
  constexpr const char* kLocator = "creating WbemScripting.SWbemLocator";
  ComPtr<IDispatch> locator;
  if (!createLocator_ || FAILED(Step(kLocator, createLocator_(locator), lastError_))) {
    return nullptr;
  }
  if (!locator) {
    lastError_ = {kLocator, CodeOf(E_POINTER)};
    return nullptr;
  }

  ScopedVariant result;
  ComPtr<IDispatch> services;
  DispatchArguments<4> connectArgs;
  constexpr const char* kConnect = "SWbemLocator.ConnectServer";
  if (FAILED(Step(kConnect, SetTexts(connectArgs, {kLocalServer, kNamespace, L"", L""}),
                  lastError_)) ||
      FAILED(Step(kConnect,
                  CallMember(locator.Get(), L"ConnectServer", DISPATCH_METHOD, connectArgs,
                             result),
                  lastError_)) ||
      FAILED(Step(kConnect, TakeInterface(result, services), lastError_))) {
    return nullptr;
  }

  DispatchArguments<3> queryArgs;
  queryArgs.SetInt32(2, kForwardOnly);
  ComPtr<IDispatch> objectSet;
  constexpr const char* kQuery = "SWbemServices.ExecQuery";
  if (FAILED(Step(kQuery, SetTexts(queryArgs, {adapterQuery_.c_str(), kQueryLanguage}),
                  lastError_)) ||
      FAILED(Step(kQuery,
                  CallMember(services.Get(), L"ExecQuery", DISPATCH_METHOD, queryArgs, result),
                  lastError_)) ||
      FAILED(Step(kQuery, TakeInterface(result, objectSet), lastError_))) {
    return nullptr;
  }

  ComPtr<IEnumVARIANT> enumerator;
  constexpr const char* kEnum = "SWbemObjectSet._NewEnum";
  if (FAILED(Step(kEnum, ReadMember(objectSet.Get(), L"_NewEnum", result), lastError_)) ||
      FAILED(Step(kEnum, TakeInterface(result, enumerator), lastError_))) {
    return nullptr;
  }
  if (describe_) descriptions_ = std::make_shared<std::vector<AdapterDescription>>();
  return std::make_unique<WmiAdapters>(std::move(locator), std::move(services),
                                       std::move(objectSet), std::move(enumerator),
                                       descriptions_);
}

std::vector<AdapterDescription> WmiSystemSource::AdapterDescriptions() const {
  return descriptions_ ? *descriptions_ : std::vector<AdapterDescription>();
}

std::optional<std::u16string> WmiSystemSource::ComputerName() {
  std::optional<std::u16string> name = ReadComputerNameW();
  if (!name) lastError_ = {"GetComputerNameW", CodeOf(HRESULT_FROM_WIN32(GetLastError()))};
  return name;
}

bool WmiSystemSource::ReadFromOperatingSystem() const { return !RunningUnderWine(); }

bool RunningUnderWine() noexcept {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace sysid::win
