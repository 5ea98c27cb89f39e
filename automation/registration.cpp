#include "automation/registration.h"

#include <objbase.h>

#include "win/owners.h"

namespace automation {
namespace {

LSTATUS SetString(HKEY root, const std::wstring& key, const wchar_t* name,
                  const std::wstring& value, REGSAM view = 0) {
  win::UniqueHkey opened;
  LSTATUS status = ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                     nullptr, opened.put(), nullptr);
  if (status != ERROR_SUCCESS) return status;
  return ::RegSetValueExW(opened.get(), name, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring GuidText(const CLSID& clsid) {
  wchar_t text[40] = {};
  ::StringFromGUID2(clsid, text, 40);
  return text;
}

bool HoldsString(HKEY key, const wchar_t* name, const std::wstring& value) {
  wchar_t stored[MAX_PATH + 1] = {};
  DWORD size = sizeof stored - sizeof(wchar_t);
  DWORD type = 0;
  return ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) ==
             ERROR_SUCCESS &&
         (type == REG_SZ || type == REG_EXPAND_SZ) && ::lstrcmpiW(stored, value.c_str()) == 0;
}

bool IsEmpty(HKEY key) {
  DWORD subkeys = 0, values = 0;
  return ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subkeys == 0 && values == 0;
}

}  // namespace

HRESULT RegisterClass(const CLSID& clsid, const wchar_t* progId, ServerKind kind,
                      const std::wstring& modulePath) {
  const std::wstring clsidKey = L"CLSID\\" + GuidText(clsid);
  const wchar_t* serverKey =
      kind == ServerKind::LocalServer ? L"\\LocalServer32" : L"\\InprocServer32";
  LSTATUS status = SetString(HKEY_CLASSES_ROOT, clsidKey, nullptr, progId);
  if (status == ERROR_SUCCESS)
    status = SetString(HKEY_CLASSES_ROOT, clsidKey + L"\\ProgID", nullptr, progId);
  if (status == ERROR_SUCCESS) {
    status = SetString(HKEY_CLASSES_ROOT, clsidKey + serverKey, nullptr, modulePath);
  }
  if (status == ERROR_SUCCESS && kind == ServerKind::InprocServer) {
    status = SetString(HKEY_CLASSES_ROOT, clsidKey + serverKey, L"ThreadingModel", L"Both");
  }
  if (status == ERROR_SUCCESS) {
    status =
        SetString(HKEY_CLASSES_ROOT, std::wstring(progId) + L"\\CLSID", nullptr, GuidText(clsid));
  }
  return HRESULT_FROM_WIN32(status);
}

HRESULT UnregisterClass(const CLSID& clsid, const wchar_t* progId) {
  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(clsid)).c_str());
  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
  return S_OK;
}

HRESULT WriteMachineString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  return HRESULT_FROM_WIN32(SetString(HKEY_LOCAL_MACHINE, key, name, value, KEY_WOW64_32KEY));
}

HRESULT DeleteMachineStringIf(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  bool empty = false;
  {
    win::UniqueHkey opened;
    const LSTATUS status =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, opened.put());
    if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    if (!HoldsString(opened.get(), name, value)) return S_FALSE;
    const LSTATUS deleted = ::RegDeleteValueW(opened.get(), name);
    if (deleted != ERROR_SUCCESS) return HRESULT_FROM_WIN32(deleted);
    empty = IsEmpty(opened.get());
  }
  // The key too, when nothing else is left in it (closed first).
  if (empty) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
  return S_OK;
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

}  // namespace automation
