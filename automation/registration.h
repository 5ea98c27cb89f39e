// What makes COM and the library find a server: the class's registry entries
// and a machine-wide string value (such as the service's EXEPATH).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace automation {

// The HKEY_CLASSES_ROOT entries that let CoCreateInstance find a class by its
// ProgID: CLSID\{...}\LocalServer32 or InprocServer32, ProgID\CLSID.
enum class ServerKind { LocalServer, InprocServer };
HRESULT RegisterClass(const CLSID& clsid, const wchar_t* progId, ServerKind kind,
                      const std::wstring& modulePath);
HRESULT UnregisterClass(const CLSID& clsid, const wchar_t* progId);

// Writes a string or a DWORD value under HKEY_LOCAL_MACHINE (32-bit view).
HRESULT WriteMachineString(const wchar_t* key, const wchar_t* name, const std::wstring& value);
HRESULT WriteMachineDword(const wchar_t* key, const wchar_t* name, DWORD value);
// Reads one; nothing when the value is missing or of another type.
std::optional<std::wstring> ReadMachineString(const wchar_t* key, const wchar_t* name);
std::optional<DWORD> ReadMachineDword(const wchar_t* key, const wchar_t* name);
// Deletes a value, and then the key when nothing is left in it; S_FALSE when
// the value is missing.
HRESULT DeleteMachineValue(const wchar_t* key, const wchar_t* name);
// Deletes `key` when nothing is in it (a parent that a value's key was made
// under); S_FALSE when something is, or the key is missing.
HRESULT DeleteMachineKeyIfEmpty(const wchar_t* key);
// Deletes that value when it holds `value` (case aside), and then the key when
// nothing is left in it; S_FALSE when the value holds something else or is
// missing.
HRESULT DeleteMachineStringIf(const wchar_t* key, const wchar_t* name, const std::wstring& value);

// This module's own path.
std::wstring ModulePath(HMODULE module = nullptr);

}  // namespace automation
