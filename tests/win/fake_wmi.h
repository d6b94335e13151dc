// A fake of the management service's scripting objects: a locator, its
// services object, an object set with its enumerator, and one object per
// adapter. Every call is logged, reference counts are kept, and a failure can
// be injected at any step.
#pragma once

#include <oaidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sysid::win::fakes {

using Log = std::vector<std::wstring>;

// IUnknown of a fake the test owns: it counts references and never deletes
// itself. It starts with the one reference its owner holds.
template <typename Interface>
class FakeUnknown : public Interface {
 public:
  FakeUnknown(std::wstring label, Log& log) : label_(std::move(label)), log_(log) {}

  ULONG refs() const { return refs_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (refs_ == 0) log_.push_back(label_ + L" released too often");
    return refs_ == 0 ? 0 : --refs_;
  }

 protected:
  std::wstring label_;
  Log& log_;

 private:
  ULONG refs_ = 1;
};

// An object answering named members through IDispatch.
class FakeObject : public FakeUnknown<IDispatch> {
 public:
  using Answer = std::function<HRESULT(VARIANT* result)>;

  using FakeUnknown::FakeUnknown;

  void On(const std::wstring& member, Answer answer) {
    members_[member] = {static_cast<DISPID>(members_.size() + 1), std::move(answer)};
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (count != 1) return E_INVALIDARG;
    const auto member = members_.find(names[0]);
    if (member == members_.end()) {
      log_.push_back(label_ + L" has no member " + names[0]);
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = member->second.id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    for (auto& [name, member] : members_) {
      if (member.id != id) continue;
      std::wstring call = label_ + L"." + name + L" flags=" + std::to_wstring(flags) + L" (";
      for (UINT i = params->cArgs; i-- > 0;) {  // rgvarg holds the last argument first
        call += DescribeArgument(params->rgvarg[i]);
        if (i > 0) call += L", ";
      }
      log_.push_back(call + L")");
      if (result == nullptr) return E_POINTER;
      return member.answer(result);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  static std::wstring DescribeArgument(const VARIANT& arg) {
    if (arg.vt == VT_BSTR) return L"'" + std::wstring(arg.bstrVal, SysStringLen(arg.bstrVal)) + L"'";
    if (arg.vt == VT_I4) return L"i4:" + std::to_wstring(arg.lVal);
    return L"vt:" + std::to_wstring(arg.vt);
  }

  struct Member {
    DISPID id;
    FakeObject::Answer answer;
  };
  std::map<std::wstring, Member> members_;
};

// Hands out the adapters one by one as VT_DISPATCH values, and notes when an
// earlier element is still held by the caller as the next one is fetched.
class FakeEnumerator : public FakeUnknown<IEnumVARIANT> {
 public:
  FakeEnumerator(Log& log, std::vector<FakeObject*>& items)
      : FakeUnknown(L"enumerator", log), items_(items) {}

  // Fetching element `failAt` answers `failWith` and hands out nothing.
  std::optional<std::size_t> failAt;
  HRESULT failWith = E_FAIL;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    for (std::size_t i = 0; i < next_; ++i) {
      if (items_[i]->refs() != 1) log_.push_back(L"element " + std::to_wstring(i) + L" still held");
    }
    if (fetched != nullptr) *fetched = 0;
    if (count != 1) return E_INVALIDARG;
    if (failAt && *failAt == next_) return failWith;
    if (next_ >= items_.size()) return S_FALSE;
    out->vt = VT_DISPATCH;
    out->pdispVal = items_[next_++];
    out->pdispVal->AddRef();
    if (fetched != nullptr) *fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

 private:
  std::vector<FakeObject*>& items_;
  std::size_t next_ = 0;
};

}  // namespace sysid::win::fakes
