/*
 * Writes, reads and deletes the registry entries of a COM class and single values under
 * HKEY_LOCAL_MACHINE. Class entries go through HKEY_CLASSES_ROOT in the process's default view,
 * machine values through the 32-bit view, so that 32-bit and 64-bit processes meet at the same
 * key. SetString writes the strings of both, and DeleteValueWhere holds the steps shared by the
 * two value deletions. Writers and deleters answer with an HRESULT, where S_FALSE means that
 * nothing was deleted; readers answer with an empty optional on failure.
 */
#include "automation/registration.h"

#include <objbase.h>

#include <cwchar>

#include "win/owners.h"

namespace automation {
namespace {

// Creates the key, with its missing parents, when it is not there. A null name sets the key's
// default value, and a view of 0 leaves the choice of registry view to the process.
LSTATUS SetString(HKEY root, const std::wstring& key, const wchar_t* name,
                  const std::wstring& value, REGSAM view = 0) {
  win::UniqueHkey opened;
  LSTATUS status = ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                     nullptr, opened.put(), nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The size is in bytes and counts the terminating NUL: "Both" takes (4 + 1) * 2 = 10.
  return ::RegSetValueExW(opened.get(), name, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring GuidText(const CLSID& clsid) {
  // A GUID in braces takes 38 characters and a NUL, so 40 is enough.
  wchar_t text[40] = {};
  ::StringFromGUID2(clsid, text, 40);
  return text;
}

bool HoldsString(HKEY key, const wchar_t* name, const std::wstring& value) {
  wchar_t stored[MAX_PATH + 1] = {};
  // Keeps the last element out of the query's reach, so it stays zero and ends a value stored
  // without a NUL. A value over MAX_PATH characters does not fit, fails the query and counts as no
  // match.
  DWORD size = sizeof stored - sizeof(wchar_t);
  DWORD type = 0;
  // REG_EXPAND_SZ text is compared as stored, with its variables not expanded.
  return ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) ==
             ERROR_SUCCESS &&
         (type == REG_SZ || type == REG_EXPAND_SZ) && ::lstrcmpiW(stored, value.c_str()) == 0;
}

// A failed query counts as not empty, so in doubt the callers keep the key.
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
  // Each step runs only when the one before succeeded, and the first failure is returned with the
  // earlier entries left in place. The ProgID's link to the CLSID comes last, so a fresh ProgID
  // leads to the class only once its server entry exists.
  LSTATUS status = SetString(HKEY_CLASSES_ROOT, clsidKey, nullptr, progId);
  if (status == ERROR_SUCCESS)
    status = SetString(HKEY_CLASSES_ROOT, clsidKey + L"\\ProgID", nullptr, progId);
  if (status == ERROR_SUCCESS) {
    status = SetString(HKEY_CLASSES_ROOT, clsidKey + serverKey, nullptr, modulePath);
  }
  // COM reads ThreadingModel for in-process servers only; "Both" lets the object live in the
  // creator's apartment, single-threaded or multithreaded.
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
  // The results of the deletions are dropped, so unregistering a class that is not registered
  // succeeds too.
  return S_OK;
}

HRESULT WriteMachineString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  return HRESULT_FROM_WIN32(SetString(HKEY_LOCAL_MACHINE, key, name, value, KEY_WOW64_32KEY));
}

HRESULT WriteMachineDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  win::UniqueHkey opened;
  LSTATUS status =
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                        nullptr, opened.put(), nullptr);
  if (status == ERROR_SUCCESS) {
    status = ::RegSetValueExW(opened.get(), name, 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  return HRESULT_FROM_WIN32(status);
}

namespace {

// `key` opened for reading in the 32-bit view, or null.
win::UniqueHkey OpenForReading(const wchar_t* key) {
  win::UniqueHkey opened;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                      opened.put()) != ERROR_SUCCESS) {
    opened.reset();
  }
  return opened;
}

}  // namespace

std::optional<std::wstring> ReadMachineString(const wchar_t* key, const wchar_t* name) {
  const win::UniqueHkey opened = OpenForReading(key);
  DWORD size = 0;
  // The first call only asks for the size in bytes; RRF_RT_REG_SZ makes a value of another type
  // fail.
  if (!opened || ::RegGetValueW(opened.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr,
                                &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // One character more than reported: a size of 8 bytes gives 8 / 2 + 1 = 5. If the value outgrows
  // this before the second call, that call fails and nothing is returned.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(opened.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, &value[0], &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts the terminating NUL and the spare characters, which would otherwise count in size() and
  // in comparisons.
  value.resize(std::wcslen(value.c_str()));
  return value;
}

std::optional<DWORD> ReadMachineDword(const wchar_t* key, const wchar_t* name) {
  const win::UniqueHkey opened = OpenForReading(key);
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!opened || ::RegGetValueW(opened.get(), nullptr, name, RRF_RT_REG_DWORD, nullptr, &value,
                                &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

namespace {

// Deletes `name` from `key` when `deletes` says so of the open key, then the
// key when nothing is left in it.
template <typename Predicate>
HRESULT DeleteValueWhere(const wchar_t* key, const wchar_t* name, Predicate deletes) {
  bool empty = false;
  {
    win::UniqueHkey opened;
    const LSTATUS status =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, opened.put());
    // A missing key answers like a missing value, so a cleanup can be repeated without an error.
    if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    // The predicate gets the same open handle that the deletion uses, so both act on one key even
    // if the path is recreated meanwhile.
    if (!deletes(opened.get())) return S_FALSE;
    const LSTATUS deleted = ::RegDeleteValueW(opened.get(), name);
    if (deleted == ERROR_FILE_NOT_FOUND) return S_FALSE;
    if (deleted != ERROR_SUCCESS) return HRESULT_FROM_WIN32(deleted);
    empty = IsEmpty(opened.get());
  }
  // The key too, when nothing else is left in it (closed first).
  if (empty) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
  // The value is gone at this point, so the call succeeds whatever became of the key.
  return S_OK;
}

}  // namespace

HRESULT DeleteMachineStringIf(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  return DeleteValueWhere(key, name, [&](HKEY opened) { return HoldsString(opened, name, value); });
}

HRESULT DeleteMachineValue(const wchar_t* key, const wchar_t* name) {
  return DeleteValueWhere(key, name, [](HKEY) { return true; });
}

HRESULT DeleteMachineKeyIfEmpty(const wchar_t* key) {
  {
    win::UniqueHkey opened;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                        opened.put()) != ERROR_SUCCESS ||
        !IsEmpty(opened.get())) {
      // Covers each failure to open the key, not only a missing one.
      return S_FALSE;
    }
  }
  // Through a variable: the macro reads its argument twice.
  const LSTATUS deleted = ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
  return HRESULT_FROM_WIN32(deleted);
}

// A null module means the program's executable, so a DLL that wants its own path must pass its
// handle. When the call fails, the zeroed buffer gives an empty string.
std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

}  // namespace automation
