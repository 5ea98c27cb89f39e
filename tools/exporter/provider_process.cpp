/*
 * Finds the process that runs the service provider by narrowing down in steps: the presence event,
 * then the executable path in the registry, then a walk over the running processes for that file
 * name. The result tells three cases apart: not present, present with id 0 when the process could
 * not be determined, and present with its id and creation time.
 */
#include "tools/exporter/provider_process.h"

#include <tlhelp32.h>

#include "provider/presence.h"
#include "provider/service_names.h"
#include "win/owners.h"

namespace exporter {
namespace {

#ifdef _WIN64
// A 64-bit process reads the value where the 32-bit installer wrote it, as pylix does.
constexpr REGSAM kRegistryView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kRegistryView = 0;
#endif

// Accepts both separators. A path ending in one gives an empty name, which FindProcessOfImage
// turns away before it takes a snapshot.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint64_t CreationTimeOf(DWORD id) {
  const win::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!process || !::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProviderProcess FindProcessOfImage(const std::string& exePath) {
  const std::string name = FileNameOf(exePath);
  ProviderProcess found;
  found.present = true;
  if (name.empty()) return {};
  const HANDLE taken = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // This call reports failure as INVALID_HANDLE_VALUE, not null, so the test comes before the
  // handle gets an owner.
  if (taken == INVALID_HANDLE_VALUE) return found;
  const win::UniqueHandle snapshot(taken);
  PROCESSENTRY32 entry{};
  // Process32First fails unless the size is filled in.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more;
       more = ::Process32Next(snapshot.get(), &entry)) {
    if (::lstrcmpiA(entry.szExeFile, name.c_str()) != 0) continue;
    const ProviderProcess candidate{true, entry.th32ProcessID, CreationTimeOf(entry.th32ProcessID)};
    // Id 0 means no match yet, so the first match is taken whatever its time. After that only a
    // smaller creation time replaces it: 500, 300, 400 ends with 300.
    if (found.id == 0 || candidate.created < found.created) found = candidate;
  }
  return found.id != 0 ? found : ProviderProcess{};
}

ProviderProcess FindProviderProcess() {
  if (!provider::PresenceEventExists()) return {};
  ProviderProcess found;
  found.present = true;
  win::UniqueHkey key;
  char path[MAX_PATH * 2] = {};
  DWORD size = sizeof path - 1;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, provider::kServiceRegistryKey, 0,
                      KEY_QUERY_VALUE | kRegistryView, key.put()) != ERROR_SUCCESS ||
      ::RegGetValueA(key.get(), nullptr, provider::kExePathValue,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, path,
                     &size) != ERROR_SUCCESS) {
    return found;
  }
  // Only the id and time are copied, so `present`, which the event has already settled, stays true
  // even when no process matches.
  const ProviderProcess process = FindProcessOfImage(path);
  found.id = process.id;
  found.created = process.created;
  return found;
}

}  // namespace exporter
